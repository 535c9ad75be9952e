/*
 * Shows the sale as a scrolling list with a totals bar under it, and turns taps, swipes and double
 * touches into selections and line actions. Rows count from 1 through the reopened check's lines
 * and then the new ones; lineForRow does that mapping for both drawing and touch. After load, an
 * added line reaches AddItem and a change of the lines rebuilds the list through DrawSaleWindow,
 * while ContentChanged keeps the list if its row count still fits. The renderer drawRow works from
 * shared measures, colours and Globals.nSelectedItem, so these must be up to date before rows are
 * drawn or reloaded.
 */
#include "orderscreen/salewindow.h"

#include "core/sale/salechanges.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/programming/programming.h"
#include "core/sale/money.h"
#include "core/text/language.h"
#include "device/display.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "orderscreen/screenobjects.h"
#include "sale/sale.h"
#include "sale/setmenus.h"

#include <algorithm>
#include <cmath>

namespace salewindow {

// Refilled by setColours at load and at each full draw, so a change of style shows only after one
// of these.
tColours Colours;

namespace {

constexpr const char* kTag = "SALEWINDOW";

std::shared_ptr<dev::TableView> g_list;
std::shared_ptr<dev::Group> g_totals;
// True while the order toolbar is visible: the list then reaches down to that toolbar instead of
// the keyboard, and the right-hand texts keep clear of the sidebar.
bool g_big = false;
double g_margin = 5;         // L: 5 plus the left inset
// A width in screen units, not a quantity; it can push the names further right.
double g_widestQty = 0;
// The row last painted as selected, one less than the matching Globals.nSelectedItem, which counts
// from 1.
std::optional<std::size_t> g_rememberedRow;  // 0-based

dev::Font saleFont()
{
    return { Globals.szSaleFont, Globals.nSaleFontSize, false };
}

double rowHeight()
{
    return Globals.nSaleFontSize + 5;
}

int rowsWanted()
{
    return g_tOldCheckItems.nNumOfLines + g_tCurrentSale.nNumOfLines;
}

bool bigWanted()
{
    return g_tOrderScreen.orderToolBar && g_tOrderScreen.orderToolBar->isVisible();
}

// The values are matched to the fields of tColours by position, so reordering that struct changes
// colours here without an error.
void setColours(bool modern)
{
    const auto& c = Globals.colours;
    if (modern)
        Colours = { lib::toColor(c.newstyleSaleWindowBg), lib::toColor(c.newstyleSaleWindowSelected), { 1, 1, 1, 1 },
                    { 1, 1, 1, 1 }, lib::toColor(c.newstyleSaleWindowTotalBg), lib::toColor(c.newstyleSaleWindowTotalBg) };
    else
        Colours = { { 1, 1, 1, 1 }, { 1, 1, 1, 1 }, { 0, 0, 0, 1 }, { 1, 0, 0, 1 }, { 0.9, 0.9, 0.9, 1 }, { 0, 0, 0, 1 } };
}

// Only the first colour of the pair depends on the selection; the second is the selected
// background in both cases.
dev::ColorPair rowColours(bool selected)
{
    const dev::Color bg = selected ? Colours.saleWindowBgSelected : Colours.saleWindowBg;
    return { bg, Colours.saleWindowBgSelected };
}

// Every row's colours from the selection as it stands.
void colourRows()
{
    if (!g_list)
        return;
    const int selected = Globals.nSelectedItem;
    for (std::size_t i = 0; i < g_list->rowCount(); ++i)
        g_list->setRowColors(i, rowColours(static_cast<int>(i) + 1 == selected));
}

// Fixed point, at least two characters wide ("%2.2f"), and never a negative zero: a
// discount of nothing reads "0.00", not "-0.00".
std::string padded(double value, int decimals)
{
    std::string text = lib::fixedText(value, decimals);
    // With no decimals a count of 5 becomes " 5", while "12" stays as it is.
    if (text.size() < 2)
        text.insert(0, 2 - text.size(), ' ');
    return text;
}

// Keeps the dialogs in front of what was just raised.
void dialogsToFront()
{
    for (const auto& dialog : Globals.currentDialogs)
        if (dialog)
            dialog->toFront();
}

// Gives the text for the name column. An empty result makes drawRow leave the name out altogether.
std::string displayName(const tSaleItem& line)
{
    std::string name = line.name;
    if (line.file == tLineKind::PLU && line.priceShift) {
        // When no name is found for the price shift, the line's own name stays.
        if (auto shifted = PluNameAtPriceName(line.number, line.priceShift))
            name = *shifted;
    }
    if (line.file == tLineKind::Defer || line.file == tLineKind::Substitute) {
        std::optional<std::string> listName;
        if (line.fromSetMenu && line.setMenuItemNumber)
            if (const tSetMenu* menu = findSetMenu(*line.fromSetMenu)) {
                // Set menu items count from 1, so the range is checked before 1 is taken off for
                // the vector.
                const int item = *line.setMenuItemNumber;
                if (item >= 1 && static_cast<std::size_t>(item) <= menu->items.size())
                    if (const tListPLU* list = findListPLU(menu->items[static_cast<std::size_t>(item) - 1].number))
                        listName = list->name;
            }
        // The list's name is added in brackets, as in "Side(Potatoes)". If the menu, the item or
        // the list can't be found, the name becomes empty.
        name = listName ? name + "(" + *listName + ")" : std::string();
    }
    // Three spaces set a condiment in under its item. An empty name gets none, or drawRow would
    // take the spaces for a name.
    if (line.isCondiment() && !name.empty())
        name = "   " + name;
    return name;
}

lib::Value allergenOptions(const tSaleItem& line)
{
    lib::Value options = lib::Value::table();
    if (!line.allergens)
        return options;
    int i = 1;
    for (int n : line.allergens->numbers()) {
        // The texts follow on from 329, so allergen 1 uses text 330; the ID keeps the plain
        // number.
        lib::Value option = lib::Value::record({ { "text", language::get(329 + n) }, { "ID", n } });
        // Allergens beyond our images show no picture.
        if (n >= 1 && static_cast<std::size_t>(n) <= Globals.allergenImage.size())
            option.set("image", Globals.allergenImage[static_cast<std::size_t>(n) - 1]);
        options.set(i++, option);
    }
    return options;
}

// Finds the line when the mark is touched, not when the row was drawn, so a row that has gone
// since shows nothing.
void showLineAllergens(int row)
{
    const tSaleItem* line = lineForRow(row);
    if (!line)
        return;
    lib::Value options = allergenOptions(*line);
    if (options.length() == 0)
        return;
    returnDetails details;
    details.functionToCall = [](const lib::Value& answer, const lib::Value&, const lib::Value&, const lib::Value&) {
        HandleAllergenPrompt(answer, lib::Value(), "show");
    };
    // Entry 1 is sure to exist here, because an empty table has already returned.
    dlgs::GetListOption(details, language::get(365), options, false, lib::Value::record({ { "showSingleItem", true } }),
                        options.get(1).get("ID"));
}

} // namespace

// Puts the file's variables back to their starting values. It only lets go of the list and the
// totals group, and the listener registered by load stays.
void resetState()
{
    Colours = tColours {};
    g_list.reset();
    g_totals.reset();
    g_big = false;
    g_margin = 5;
    g_widestQty = 0;
    g_rememberedRow.reset();
}

// The pointer is borrowed: it is null before the first draw, and the next DrawSaleWindow replaces
// the list, so don't keep it.
dev::TableView* list()
{
    return g_list.get();
}

DisplayRef totalsBar()
{
    return g_totals;
}

bool isBig()
{
    return g_big;
}

// With 3 reopened and 2 new lines, row 3 is lines[2], row 4 is tItems[0] and row 6 is null. Both
// the line count and the vector's size are checked, since they are separate values. The result
// points into the sale's own vector, so it must not be held across a change of the lines.
const tSaleItem* lineForRow(int row)
{
    const int old = g_tOldCheckItems.nNumOfLines;
    if (row >= 1 && row <= old && static_cast<std::size_t>(row) <= g_tOldCheckItems.lines.size())
        return &g_tOldCheckItems.lines[static_cast<std::size_t>(row) - 1];
    const int i = row - old;
    if (row > old && i <= g_tCurrentSale.nNumOfLines && static_cast<std::size_t>(i) <= g_tCurrentSale.tItems.size())
        return &g_tCurrentSale.tItems[static_cast<std::size_t>(i) - 1];
    return nullptr;
}

// Takes main currency units: with two decimals 3.5 reads "3.50" after the currency sign. The clamp
// keeps an odd setting within 0 to 9 decimals.
std::string priceText(double value)
{
    return g_szCurrency + padded(value, std::clamp(Globals.currencyDP, 0, 9));
}

// Prepares the window without drawing it; the list appears with the first change announced or a
// direct call of DrawSaleWindow.
void load()
{
    lib::ScopedTrace trace("load", kTag);
    g_list.reset();
    g_totals.reset();
    g_rememberedRow.reset();
    setColours(Globals.bEnableModernUI);
    // The window redraws on what the sale announces; a second load replaces the listener.
    static dev::ListenerId listener = 0;
    salechanges::stopListening(listener);
    listener = salechanges::listen([](tSaleChangeKind kind) {
        if (kind == tSaleChangeKind::LineAdded)
            AddItem();
        else if (kind == tSaleChangeKind::Lines)
            DrawSaleWindow();
    });
}

namespace {

// A shade along the window's top while lines lie above those in view; it stays put as
// the lines scroll, and touches pass through it to the lines.
void addMoreAboveShade(dev::TableView& view)
{
    lib::ScopedTrace trace("addMoreAboveShade", kTag);
    auto shade = dev::Rectangle::create(view.width(), 12);
    shade->setName("moreAbove");
    shade->setAnchor(0, 0);
    shade->setPosition(0, 0);
    const dev::Color dark = Globals.bEnableModernUI ? dev::Color { 0, 0, 0, 0.85 } : dev::Color { 0.25, 0.25, 0.25, 0.7 };
    shade->setFill(dev::Gradient { dark, dark.withAlpha(0), dev::GradientDirection::Down });
    view.insert(shade);
    // The weak pointer lets the listener notice that the shade has gone without keeping it alive.
    // The plain view pointer relies on the listener being held by that same view.
    std::weak_ptr<dev::Rectangle> weakShade = shade;
    dev::TableView* self = &view;
    auto update = [weakShade, self] {
        if (auto s = weakShade.lock())
            s->setVisible(self->scrollOffset().y > 0.5);
    };
    view.setScrollListener(update);
    // Run once by hand, so the shade has the right state before the first scroll.
    update();
}

} // namespace

DisplayRef DrawSaleWindow()
{
    lib::ScopedTrace trace("DrawSaleWindow", kTag);
    setColours(Globals.bEnableModernUI);
    if (g_list) {
        // Transitions stop before the old list is destroyed, so none goes on moving an object that
        // is gone. This cancels those of the whole screen, not just the list's.
        if (dev::hasPlatform())
            dev::platform().screen().transitions().cancelAll();
        lib::destroyDisplayObject(g_list);
        g_list.reset();
    }
    g_rememberedRow.reset();
    dev::Group* stage = lib::stage();
    if (!stage) {
        return nullptr;
    }
    // These three are set before any row goes in, because drawRow places its columns by them.
    g_widestQty = widestQtyWidth();
    g_margin = 5 + kb::leftInset();
    g_big = bigWanted();
    const auto& g = Globals;
    const dev::Rect safe = lib::safeArea();
    const dev::Rect visible = lib::visibleArea();
    // With the keyboard's top at 600, a top bar of 40 and a totals bar of 30, the small list is
    // 530 high. The big one takes the toolbar and both bars off the safe height.
    const double height = g_big ? safe.height - g.nToolbarButtonHeight - g.topBarHeight - g.totalBarHeight
                                : g.nTopOfKeyboard - (g.topBarHeight + g.totalBarHeight);
    dev::TableViewOptions options;
    options.width = visible.width;
    options.height = std::max(0.0, height);
    options.background = Colours.saleWindowBg;
    // Lines never show cut in half under the info strip.
    options.wholeRowsAtEnd = true;
    auto view = dev::TableView::create(options);
    view->setName("saleWindow");
    view->setPosition(visible.x, safe.y + g.topBarHeight);
    view->setRowRenderer(drawRow);
    view->setRowListener(itemTouch);
    view->addTouchListener(saleWindowItemTouch);
    addMoreAboveShade(*view);
    // Without a reopened check this is 0, which no row number equals, so no separator is drawn.
    const int old = g_tOldCheckItems.nNumOfLines;
    const int rows = rowsWanted();
    for (int r = 1; r <= rows; ++r) {
        dev::RowOptions row;
        row.height = rowHeight();
        row.colors = rowColours(r == g.nSelectedItem);
        // Only under the reopened check's last line does a separator show, parting it from
        // the new lines.
        if (r == old)
            row.lineColor = Colours.saleWindowDivider;
        view->insertRow(row);
    }
    dlgs::insertBelowDialogs(view);
    g_list = view;
    // Rows that fill or overflow the view show their newest line: 20 rows of 21 make 420, enough
    // to scroll a view 400 high.
    if (rows * rowHeight() >= view->height())
        view->scrollToBottom();
    redrawTotal();
    // What is raised later lies in front, so the order from here is list, totals, menu bar,
    // sidebar and finally the dialogs.
    dlgs::toFront(view);
    if (g_totals)
        dlgs::toFront(g_totals);
    g_tOrderScreen.saleWindow = view;
    if (g_tOrderScreen.menuBarGroup)
        dlgs::toFront(g_tOrderScreen.menuBarGroup);
    // Sidebars count from 1; 0 or a number past the last raises nothing.
    if (g.nCurrentSideBar >= 1 && static_cast<std::size_t>(g.nCurrentSideBar) <= g_tToolBars.size())
        if (const auto& sidebar = g_tToolBars[static_cast<std::size_t>(g.nCurrentSideBar) - 1])
            dlgs::toFront(sidebar);
    dialogsToFront();
    return view;
}

// Expects the sale to hold the new line already and adds a single row for it. Without a list the
// full draw is enough, as it counts that line too.
void AddItem()
{
    lib::ScopedTrace trace("AddItem", kTag);
    if (!g_list) {
        DrawSaleWindow();
        return;
    }
    unselectLastRow();
    dev::RowOptions row;
    row.height = rowHeight();
    row.colors = rowColours(true);
    g_list->insertRow(row);
    const std::size_t n = g_list->rowCount();
    // The row count after the insert is also the 1-based number of the new row, so the new line
    // becomes the selection.
    Globals.nSelectedItem = static_cast<int>(n);
    colourRows();
    if (static_cast<double>(n) * rowHeight() >= g_list->height())
        g_list->scrollToBottom(400);
    g_widestQty = widestQtyWidth();
    // Every row is drawn again, not just the new one: a larger quantity can shift the name column,
    // and the previously selected row needs its normal text colour back.
    g_list->reloadData();
    g_rememberedRow = n - 1;
    redrawTotal();
}

// For changes that may leave the number of rows alone, such as a new quantity or selection. Rows
// are then redrawn in place, which spares the list from being rebuilt; a differing count means the
// list no longer matches the sale and it is built anew.
void ContentChanged()
{
    lib::ScopedTrace trace("ContentChanged", kTag);
    if (g_list && static_cast<int>(g_list->rowCount()) == rowsWanted()) {
        colourRows();
        g_widestQty = widestQtyWidth();
        g_list->reloadData();
    } else {
        unselectLastRow();
        DrawSaleWindow();
    }
    redrawTotal();
}

// Measures the largest quantity behind a "W" that serves as spare room: 2 and 12 give the width of
// "W12". Starting from 0, negative quantities don't count.
double widestQtyWidth()
{
    double widest = 0;
    for (const tSaleItem& line : g_tCurrentSale.tItems)
        widest = std::max(widest, line.qty);
    for (const tSaleItem& line : g_tOldCheckItems.lines)
        widest = std::max(widest, line.qty);
    return dev::fontMetrics().advance(saleFont(), "W" + lib::numberText(widest));
}

void redrawTotal()
{
    dev::Group* stage = lib::stage();
    if (!stage)
        return;
    g_big = bigWanted();
    // The group is kept between calls and only emptied, so it holds its place among the other
    // objects; a new one is made when it is missing or was removed from the screen.
    if (!g_totals || g_totals->isRemoved()) {
        g_totals = dev::newGroup();
        dlgs::insertBelowDialogs(g_totals);
        g_totals->setName("totalsBar");
    }
    g_totals->removeAll();
    const auto& g = Globals;
    const dev::Rect safe = lib::safeArea();
    const dev::Rect visible = lib::visibleArea();
    const double h = g.totalBarHeight;
    // In the big layout a safe area ending at 1000, a toolbar of 60 and a bar of 30 put the top at
    // 910. Otherwise the bar's lower edge meets the top of the keyboard.
    const double top = g_big ? safe.bottom() - (g.nToolbarButtonHeight + h) : safe.y + g.nTopOfKeyboard - h;
    g_totals->setPosition(visible.x, top);
    const double w = visible.width;
    if (g.bEnableModernUI) {
        dev::newRect(g_totals.get(), 0, 0, w, h)->setFill(lib::toColor(g.colours.keyboardBackground));
        dev::newRoundedRect(g_totals.get(), 0, 0, w, h, 6)->setFill(Colours.saleWindowTotalBg);
        // Squares off the upper half of the rounded bar, so only the bottom corners look round and
        // the bar joins the list without a gap.
        dev::newRect(g_totals.get(), 0, 0, w, h / 2)->setFill(Colours.saleWindowTotalBg);
    } else {
        dev::newRect(g_totals.get(), 0, 0, w, h)->setFill(Colours.saleWindowTotalBg);
    }
    auto text = [&](const std::string& s) {
        auto t = dev::newText(g_totals.get(), { .text = s, .font = saleFont(), .color = Colours.regItemTextColour });
        // The text itself is the default name; the count and the total get fixed names below, as
        // their text changes.
        t->setName(s);
        t->setY((h - t->height()) / 2);
        return t;
    };
    const double L = g_margin;
    auto itemsLabel = text(language::get(191));
    itemsLabel->setX(L);
    const double items = g_tCurrentSale.nNumberOfItems + g_tOldCheckItems.nNumberOfItems;
    auto count = text(padded(items, 0));
    count->setName("itemCount");
    // One margin before the label and one after it: a margin of 5 and a label 40 wide put the
    // count at 50.
    count->setX(2 * L + itemsLabel->width());
    // The reopened check brings its tax and service charge as separate amounts, so they are added
    // to its price here.
    const double total = g_tCurrentSale.nTotalPrice + g_tOldCheckItems.nTotalPrice + g_tOldCheckItems.nTaxAmount
        + g_tOldCheckItems.nServiceCharge;
    auto totalText = text(priceText(total));
    totalText->setName("total");
    const double right = g_big ? safe.width - g.nSidebarButtonWidth - 2 : w - L;
    // Set from the right edge leftwards: the total's width decides its start, and the label then
    // ends 5 before it.
    totalText->setX(right - totalText->width());
    auto totalLabel = text(language::get(192));
    totalLabel->setX(totalText->x() - 5 - totalLabel->width());
}

void toFront()
{
    if (g_list)
        dlgs::toFront(g_list);
    if (g_totals)
        dlgs::toFront(g_totals);
}

} // namespace salewindow

using namespace salewindow;

void drawRow(const dev::RowRenderEvent& event)
{
    const int rowNumber = static_cast<int>(event.index) + 1;
    const tSaleItem* line = lineForRow(rowNumber);
    // The list can briefly hold more rows than the sale has lines; such a row stays blank and is
    // logged.
    if (!line) {
        lib::print("ERROR: trying to draw something in the sale window that does not exist! (item at row "
                   + std::to_string(rowNumber) + ")");
        return;
    }
    const auto& g = Globals;
    const double F = g.nSaleFontSize;
    const dev::Font font = saleFont();
    const bool selected = rowNumber == g.nSelectedItem;
    const dev::Color bg = selected ? Colours.saleWindowBgSelected : Colours.saleWindowBg;
    const dev::Color ink = selected ? Colours.regItemTextColourSelected : Colours.regItemTextColour;
    const double L = g_margin;
    // Start of the name column: 40 at font size 16 and 60 at 24, plus the left inset, or more when
    // the widest quantity needs it.
    const double N = std::max(40 * F / 16 + kb::leftInset(), g_widestQty);
    const double R = g_big ? event.width - g.nSidebarButtonWidth - L : event.width - L;
    dev::Group& row = event.row;
    auto text = [&](const std::string& s) {
        auto t = dev::newText(&row, { .text = s, .font = font, .color = ink });
        return t;
    };

    const bool priced = line->file != tLineKind::Message && line->file != tLineKind::PresetMessage
        && line->file != tLineKind::Defer && line->file != tLineKind::CategoryShift;
    const bool condiment = line->isCondiment();
    // A condiment without a price of its own shows none, while an ordinary item at zero still
    // shows its zero.
    const bool showPrice = priced && !(condiment && line->unitPrice == 0);
    std::shared_ptr<dev::Text> price;
    if (showPrice) {
        // Made without a parent, because its width is needed for the layout now while it must go
        // into the row after its backing.
        price = dev::Text::create(priceText(line->unitPrice * line->qty), font);
        price->setColor(ink);
        price->setName("price");
        price->setPosition(R - price->width(), 0);
    }
    const bool showSeat = line->file == tLineKind::PLU && !condiment && line->seat != 0;
    const double priceWidth = price ? price->width() : 0;
    // The seat stands at least 60 left of the right edge and moves further for wide prices: a
    // price of 45 leaves it at 60, one of 70 moves it to 80.
    const double seatX = R - std::max(60.0, priceWidth + 10);

    // A name that would run under the seat or the price (whose backing hides what lies
    // beneath) ends with an ellipsis before them; the allergen mark keeps its room after it.
    std::string name = displayName(*line);
    // Stays at the column's start when there is no name, so the allergen mark still has a
    // position.
    double nameEnd = N;
    if (!name.empty()) {
        // With R 300, a margin of 5 and a price 45 wide, the name may reach 250; a seat at 240
        // cuts that to 235 and the mark at font size 16 to 211. Starting at 40, the name has room
        // for 171.
        double nameRight = price ? price->x() - L : R;
        if (showSeat)
            nameRight = std::min(nameRight, seatX - L);
        if (line->file == tLineKind::PLU && g.showAllergenWarningIconItem && line->allergens && line->allergens->hasAllergens)
            nameRight -= 1.5 * F;
        const double room = nameRight - N;
        if (room > 0)
            name = lib::fitOneLine(name, font, room, font.size).text;
        auto t = text(name);
        t->setName("name");
        t->setPosition(N, 0);
        nameEnd = N + t->width();
    }
    if (showSeat) {
        auto seat = text(std::to_string(line->seat));
        seat->setName("seat");
        seat->setPosition(seatX, 0);
    }
    if (price) {
        // Adds back what R left out, so the backing runs to the row's right edge.
        const double right = R + L + (g_big ? g.nSidebarButtonWidth : 0);
        auto backing = dev::newRect(&row, price->x() - L, 0, right - (price->x() - L), std::max(0.0, price->height() - 2));
        backing->setFill(bg);
        // Inserted after the backing, otherwise the backing would cover the price.
        row.insert(price);
    }
    if (line->file == tLineKind::PLU && !condiment) {
        auto qty = text(lib::numberText(line->qty));
        qty->setName("qty");
        qty->setPosition(L, 0);
    }
    if (line->file == tLineKind::PLU && g.showAllergenWarningIconItem && line->allergens && line->allergens->hasAllergens) {
        // Half a font size of gap and one of image make up the 1.5 kept free when the name was
        // fitted.
        auto mark = dev::newImage(&row, g.allergenWarningImage, nameEnd + F / 2, 0, F, F);
        mark->setName("allergenMark");
        mark->addTouchListener([rowNumber](const dev::TouchEvent& e) {
            if (e.phase == dev::TouchPhase::Ended)
                showLineAllergens(rowNumber);
            return true;
        });
    }
}

// Takes the highlight off the remembered row but leaves Globals.nSelectedItem alone. The index is
// checked because the list may have been replaced by a shorter one.
void unselectLastRow()
{
    if (g_rememberedRow && g_list && *g_rememberedRow < g_list->rowCount())
        g_list->setRowColors(*g_rememberedRow, rowColours(false));
    g_rememberedRow.reset();
}

void itemTouch(const dev::RowEvent& event)
{
    if (Globals.inComms)
        return;
    const int rowNumber = static_cast<int>(event.index) + 1;
    const tSaleItem* line = lineForRow(rowNumber);
    if (!line)
        return;
    switch (event.phase) {
    case dev::RowPhase::Tap:
    case dev::RowPhase::Press:
        // A used defer line of the reopened check can't be picked by tap or press; the selection
        // stays where it was.
        if (rowNumber <= g_tOldCheckItems.nNumOfLines && line->file == tLineKind::UsedDefer)
            return;
        Globals.nSelectedItem = rowNumber;
        unselectLastRow();
        // Must follow unselectLastRow, which clears the remembered row.
        g_rememberedRow = event.index;
        colourRows();
        // The row colours alone are not enough: the text and the price backing take their colours
        // from the selection inside drawRow.
        if (g_list)
            g_list->reloadData();
        break;
    case dev::RowPhase::SwipeLeft:
    case dev::RowPhase::SwipeRight: {
        // Set before the menu actions below are called, since they work on the selected line.
        Globals.nSelectedItem = rowNumber;
        const bool left = event.phase == dev::RowPhase::SwipeLeft;
        // The line listeners act on a completed lift, so the swipe hands them a made-up released
        // touch.
        const dev::TouchEvent released = MA::releasedTouch();
        // Setting 1 takes one off on a left swipe and adds one on a right swipe; setting 2 toggles
        // with the direction. With other values the swipe just moves the selection.
        if (Globals.swipeAction == 1) {
            if (left)
                MA::subItemButtonTouch(released);
            else
                MA::addItemButtonTouch(released);
        } else if (Globals.swipeAction == 2) {
            MA::toggleButtonTouch(released, left);
        }
        break;
    }
    default:
        break;
    }
}

// Watches for two lifts close together. It returns false on every path, so the touch is left for
// the rows to handle as well.
bool saleWindowItemTouch(const dev::TouchEvent& event)
{
    if (Globals.inComms || event.phase != dev::TouchPhase::Ended)
        return false;
    const double now = static_cast<double>(dev::loop().now());
    const double last = Globals.timeOfLastTouch;
    if (last > 0 && now - last < Globals.doubleclickTime) {
        // A finished pair starts from nothing: with a limit of 300, lifts at 1000 and 1200 make a
        // pair, and one at 1300 begins a new one.
        Globals.timeOfLastTouch = 0;
        int marked = 0;
        // The search runs to the end, so when several menus are marked the last one is taken; its
        // number counts from 1 and 0 means none.
        for (std::size_t i = 0; i < menubar::customMenu.size(); ++i)
            if (menubar::customMenu[i].openBigSaleWindow)
                marked = static_cast<int>(i) + 1;
        // The sidebar redraws this very list; that waits until the touch is done with it.
        if (marked > 0)
            dev::loop().post([marked] { MA::setCurrentSidebar(marked); });
    } else {
        // 0 means no touch is waiting for its pair, so a touch at the very start counts as 1.
        Globals.timeOfLastTouch = std::max(now, 1.0);
    }
    return false;
}
