// The menu editor: two tabs over a working copy of the menus, one for the menus of the bar
// and their icons, one for the buttons of each sidebar.
#include "orderscreen/editMenu.h"
#include "orderscreen/screenobjects.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "device/widgets.h"
#include "dlgs/dialogs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace editMenu {

namespace {

constexpr const char* kTag = "MENU EDITOR";
constexpr dev::Ms kCloseDelay = 500;
// The most characters the rename dialog is asked to accept.
constexpr int kLabelLimit = 10;
constexpr double kIconWidth = 25;
constexpr double kIconHeight = 23;

// A row of the icon list is an index into this table, and the file name found there becomes the
// menu's image.
const char* const kIcons[] = {
    "ToolBarIcon1.png", "ToolBarIcon2.png", "ToolBarIcon3.png", "ToolBarIcon4.png", "ToolBarIcon5.png",
    "SignOnButtonIcon.png", "SignOffButtonIcon.png", "gear.png", "InfoButtonIcon.png", "CashButtonIcon.png",
    "SendToTableButtonIcon.png", "CancelButtonIcon.png", "OpenTableButtonIcon.png", "PrintBillButtonIcon.png",
    "MultiplyButtonIcon.png", "ToggleButtonIcon.png", "LineCorrectButtonIcon.png", "SubItemButtonIcon.png",
    "AddItemButtonIcon.png", "SetSeatButtonIcon.png", "DiscountAmountButtonIcon.png",
    "DiscountPercentButtonIcon.png", "CategoryShiftButtonIcon.png", "PresetMessageButtonIcon.png",
    "CurrentSeatButtonIcon.png", "PLUNumberButtonIcon.png", "tick.png",
};

std::string text(int n)
{
    return language::get(n);
}

// An icon that is empty or "BLANK" draws no picture.
struct RowData {
    std::string icon;
    std::string label;
};

// A list under a title, filled from its source; the selected row is drawn green.
struct TitledList {
    std::shared_ptr<dev::Group> group;
    std::shared_ptr<dev::Text> title;
    std::shared_ptr<dev::TableView> view;
    // Both callbacks read the editor's state whenever they are called, so the list keeps no copy
    // of the selection.
    std::function<std::vector<RowData>()> source;
    std::function<std::optional<std::size_t>()> selected;
    // What drawRow shows. A change of the menus appears only after fill(), while a change of the
    // selection needs no more than redraw().
    std::vector<RowData> rows;

    void UpdateTitle(const std::string& t) { title->setText(t); }
    // Takes the rows afresh from the source.
    void fill();
    void redraw() { view->reloadData(); }
};

// The state of one opening of the editor. The edits stay in here until saveExit hands them to the
// menu bar, so dropping the editor drops them.
struct Editor {
    std::vector<menubar::tMenuDef> menus;
    // The finalise keys taken out of every menu, saved with the menus.
    std::vector<int> removedKeys;
    // The numbers in a menu's order are positions in this list counted from 1: number 1 is
    // catalogue[0].
    std::vector<menubar::tButtonDef> catalogue;
    // rowSel counts the rows shown in the sidebar list, which need not be positions in the menu's
    // order; rowPositions translates.
    std::optional<std::size_t> menuSel, iconSel, buttonSel, rowSel;  // rows from 0
    std::size_t currentMenu = 0;                                     // from 0
    // Set by edits on the main-menu tab that make the sidebar tab out of date; showSubMenus then
    // rebuilds that tab.
    bool menusChanged = false;
    // Set once closing has begun. Buttons and lists then ignore presses until the timer removes
    // the editor.
    bool closing = false;
    // E is the height of the bars and of the strip drawn in a row, B the height of a list row and
    // the unit of the tab layout. init replaces both defaults.
    double E = 30;
    double B = 40;
    std::shared_ptr<dev::Group> root, mainTab, subTab, tabBar, bottomBar;
    std::shared_ptr<TitledList> menuList, iconList, subList, buttonList;
    // The order position of each row of the sidebar list.
    std::vector<std::size_t> rowPositions;
};

// Empty while no editor is open. Many helpers use it unchecked and rely on the press handlers,
// which test it before they act.
std::unique_ptr<Editor> g_editor;
// Counts the openings, so that a close timer of an earlier editor leaves a newer one alone.
unsigned g_generation = 0;
// Gives workingCopy something lasting to refer to when no editor is open.
const std::vector<menubar::tMenuDef> kNoMenus;

// The rows are replaced before the view is refilled because the renderer looks them up by index.
// For the sidebar list the source also rebuilds rowPositions, so an edit of an order has to be
// followed by fill().
void TitledList::fill()
{
    rows = source();
    view->deleteAllRows();
    const double B = g_editor ? g_editor->B : Globals.nToolbarButtonHeight;
    for (std::size_t i = 0; i < rows.size(); ++i)
        view->insertRow({ .height = B, .colors = { dev::Color::grey(0.8), dev::Color::grey(0.8) },
                          .lineColor = dev::Color::grey(0.9) });
    view->reloadData();
}

// An orientation with another name, or with none, is laid out as portrait.
bool landscape()
{
    const std::string& o = Globals.currentOrientation;
    return o == "landscapeLeft" || o == "landscapeRight";
}

void alertError(const std::string& message)
{
    lib::showAlert({ .title = text(65), .msg = message, .buttons = std::vector<std::string> { "OK" }, .handler = {} });
}

// UI text 233 with its two places filled: the label first, the number of entries second.
// One pass over the text, so that a label holding "%d" stays as it is.
std::string removeQuestion(const std::string& label, std::size_t entries)
{
    const std::string form = text(233);
    std::string out;
    // With the text "%s: %d", the label "A%d" and 4 entries the result is "A%d: 4": what has been
    // put in is not looked at again. A "%" at the very end is copied as it is.
    for (std::size_t i = 0; i < form.size(); ++i) {
        const char next = i + 1 < form.size() ? form[i + 1] : '\0';
        if (form[i] == '%' && (next == 's' || next == 'd')) {
            out += next == 's' ? label : std::to_string(entries);
            ++i;
        } else {
            out += form[i];
        }
    }
    return out;
}

void drawRow(const TitledList& list, const dev::RowRenderEvent& e)
{
    // The view may ask for a row after the editor has gone or the rows have become fewer; nothing
    // is drawn then.
    if (!g_editor || e.index >= list.rows.size())
        return;
    const double E = g_editor->E;
    const RowData& data = list.rows[e.index];
    // An empty selection equals no index, so without one no row is green.
    const bool selected = list.selected && list.selected() == e.index;
    auto strip = dev::Rectangle::create(lib::contentArea().width, E);
    strip->setFill(selected ? dev::Color { 0.2, 0.5, 0.2, 0.8 } : dev::Color { 0.2, 0.2, 0.2, 0.5 });
    strip->setStroke(dev::Color {}, 0);
    e.row.insert(strip);
    if (!data.icon.empty() && data.icon != "BLANK") {
        auto icon = menubar::loadButtonIcon(&e.row, data.icon);
        icon->setSize(kIconWidth, kIconHeight);
        // Centres the icon in the strip: with E at 30 it starts 3.5 points down.
        icon->setPosition(10, (E - kIconHeight) / 2);
    }
    auto label = dev::Text::create(data.label, { .family = "system", .size = Globals.nInfoAreaFontSize });
    label->setColor({ 1, 1, 1, 1 });
    label->setPosition(50, (E - label->height()) / 2);
    e.row.insert(label);
}

// Builds the title and the list inside place. onTouch receives the row counted from 0, and both
// source and selected must be usable at once, since the list is filled before it is returned.
std::shared_ptr<TitledList> createTitledButtonList(dev::Group& parent, const std::string& name, const std::string& title,
                                                   dev::Rect place, std::function<std::vector<RowData>()> source,
                                                   std::function<std::optional<std::size_t>()> selected,
                                                   std::function<void(std::size_t)> onTouch)
{
    lib::ScopedTrace trace("createTitledButtonList", kTag);
    auto list = std::make_shared<TitledList>();
    list->group = dev::Group::create();
    parent.insert(list->group);
    list->title = dev::Text::create(title, { .family = "system", .size = Globals.nInfoAreaFontSize, .bold = true });
    list->title->setColor({ 0, 0, 0, 1 });
    list->title->setPosition(place.x + 2, place.y + 2);
    list->group->insert(list->title);
    // The title's own 2 points are kept clear as well, so the list does not cut its letters.
    const double titleHeight = list->title->height() + 2;
    list->view = dev::TableView::create({ .width = place.width,
                                          .height = std::max(0.0, place.height - titleHeight),
                                          .background = dev::Color::grey(0.8) });
    list->view->setName(name);
    list->view->setPosition(place.x, place.y + titleHeight);
    list->group->insert(list->view);
    list->source = std::move(source);
    list->selected = std::move(selected);
    // The list owns the view and the view owns this renderer, so a shared pointer here would keep
    // all of them alive in a circle. Once the list is dropped its rows draw nothing.
    list->view->setRowRenderer([weak = std::weak_ptr<TitledList>(list)](const dev::RowRenderEvent& e) {
        if (auto held = weak.lock())
            drawRow(*held, e);
    });
    list->view->setRowListener([onTouch = std::move(onTouch)](const dev::RowEvent& e) {
        // Either phase counts as a touch, so onTouch must bear being called twice for the same
        // row.
        const bool touched = e.phase == dev::RowPhase::Tap || e.phase == dev::RowPhase::Release;
        if (touched && g_editor && !g_editor->closing)
            onTouch(e.index);
    });
    list->fill();
    return list;
}

// The press is acted on once the touch that made it ends on the button.
void onRelease(dev::Button& button, std::function<void()> act)
{
    // The editor is tested at the moment of the press, so act can rely on g_editor being there and
    // not closing.
    button.setOnRelease([act = std::move(act)](const dev::ButtonEvent&) {
        if (g_editor && !g_editor->closing)
            act();
    });
}

// A button of the tab bar or the bottom bar.
void barButton(dev::Group& bar, const std::string& label, const std::string& id, dev::Rect place, double size,
               std::function<void()> act)
{
    // The fill is the same pressed or not; only the label colour shows the press.
    const dev::Color fill = lib::toColor(Globals.toolbarButtonBackgroundColour);
    auto button = dev::Button::create({ .label = label,
                                        .width = place.width,
                                        .height = place.height,
                                        .font = { .family = "system", .size = size },
                                        .labelColor = { lib::toColor(Globals.unPressedColour),
                                                        lib::toColor(Globals.pressedColour) },
                                        .fillColor = { fill, fill },
                                        .strokeColor = dev::ColorPair { dev::Color::grey(0.5), dev::Color::grey(0.5) },
                                        .strokeWidth = 1 });
    button->setName(id);
    button->setPosition(place.x, place.y);
    onRelease(*button, std::move(act));
    bar.insert(button);
}

// The label also serves as the name of the button's display group.
struct ActionDef {
    std::string label;
    std::function<void()> act;
};

// A rounded action button between the two lists of a tab: the gradient lies beneath a
// clear button, which darkens it while pressed.
void createButton(dev::Group& parent, const ActionDef& def, dev::Rect place)
{
    auto group = dev::Group::create();
    group->setName(def.label);
    group->setPosition(place.x, place.y);
    // One point is left free so that neighbouring buttons do not touch, and the width never falls
    // below 1.
    const double width = std::max(1.0, place.width - 1);
    auto face = dev::RoundedRect::create(width, place.height, 5);
    face->setFill(dev::Gradient { dev::Color::grey(0.7), dev::Color { 1, 1, 1, 1 }, dev::GradientDirection::Down });
    group->insert(face);
    auto button = dev::Button::create({ .label = def.label,
                                        .width = width,
                                        .height = place.height,
                                        .cornerRadius = 5,
                                        .font = { .family = "system", .size = 14, .bold = true },
                                        .labelColor = { { 0, 0, 0, 1 }, { 0, 0, 0, 1 } },
                                        .fillColor = { dev::Color::transparent(), dev::Color::grey(0, 0.2) },
                                        .strokeColor = dev::ColorPair { dev::Color::grey(0.6), dev::Color::grey(0.6) },
                                        .strokeWidth = 1 });
    // A long word on a narrow portrait button is made smaller rather than cut.
    dev::Text& label = button->labelText();
    // Each step takes a tenth off: 14, 12.6, 11.3 and so on to about 7.4, where the limit of 8
    // ends the loop even if the word is still too wide.
    while (label.width() > width - 4 && label.font().size > 8)
        label.setFontSize(label.font().size * 0.9);
    onRelease(*button, def.act);
    group->insert(button);
    parent.insert(group);
}

// The places of the two lists and, in the order of the actions, of the buttons between them.
struct TabPlaces {
    dev::Rect first, second;
    std::vector<dev::Rect> buttons;
};

// Works out the places for n action buttons below the tab bar. It needs an open editor, whose B is
// the unit of the layout.
TabPlaces tabPlaces(std::size_t n)
{
    const dev::Rect safe = lib::safeArea();
    const double B = g_editor->B;
    const double top = safe.y + B;
    const double m = 0.05 * B;
    TabPlaces p;
    // At least 1, so that the divisions below hold for a tab without actions.
    const double count = static_cast<double>(std::max<std::size_t>(n, 1));
    if (!landscape()) {
        // Portrait stacks list, buttons and list. With a safe height of 480 and B at 40, L is 180:
        // the first list begins 40 down, the buttons 220 and the second list 260, which leaves the
        // last 40 for the bottom bar.
        const double L = (safe.height - B) / 2 - B;
        const double V = lib::contentArea().width - m;
        p.first = { safe.x, top, V, L };
        for (std::size_t i = 0; i < n; ++i)
            p.buttons.push_back({ safe.x + V / count * static_cast<double>(i), top + L, V / count, B });
        p.second = { safe.x, top + L + B, V, L };
    } else {
        // Landscape puts the buttons in a column 2 * B wide between the lists. With a safe width
        // of 480 and B at 40 the lists are 200 wide and the column runs from 200 to 280. Six
        // actions share the height L equally.
        const double V = safe.width / 2 - B;
        const double L = (safe.height - 2 * B) - m;
        p.first = { safe.x, top, V, L };
        for (std::size_t i = 0; i < n; ++i)
            p.buttons.push_back({ safe.x + V, top + L / count * static_cast<double>(i), 2 * B, L / count });
        p.second = { safe.x + safe.width - V, top, V, L };
    }
    return p;
}

std::shared_ptr<dev::Group> newTab(dev::Group& parent, const char* name)
{
    auto tab = dev::Group::create();
    tab->setName(name);
    parent.insert(tab);
    // Inserted first, so the background lies behind everything the tab receives later.
    newBackground({ .strokeWidth = 2 }, tab.get());
    return tab;
}

// ---- the main-menu tab ----

std::vector<RowData> menuRows()
{
    std::vector<RowData> rows;
    // The list shows the menu's text; its label appears in the questions and the rename dialog.
    for (const auto& m : g_editor->menus)
        rows.push_back({ m.image, m.text });
    return rows;
}

// To be called after the menus have been changed, because the list is refilled from them at once.
void menusEdited()
{
    g_editor->menuList->fill();
    g_editor->menusChanged = true;
}

// A finalise key the user takes out of the last menu that held it stays out: the bar would
// otherwise bring it back as soon as its totaliser is set.
void noteRemoved(Editor& ed, const std::vector<int>& indexes)
{
    // Has to run after the entries have left ed.menus, since menusHold looks at the menus as they
    // are now. A key still held elsewhere, or a button that is no finalise key (0), is passed
    // over.
    for (int index : indexes) {
        const int key = menubar::finaliseKeyOf(index);
        if (key == 0 || menubar::menusHold(ed.menus, index))
            continue;
        // Keeps the list sorted and free of duplicates: 3 added to {2, 5} gives {2, 3, 5}, and a
        // second 5 changes nothing.
        auto at = std::lower_bound(ed.removedKeys.begin(), ed.removedKeys.end(), key);
        if (at == ed.removedKeys.end() || *at != key)
            ed.removedKeys.insert(at, key);
    }
}

void selectIn(std::optional<std::size_t>& selection, TitledList& list, std::size_t row)
{
    // Touching the selected row again neither clears the selection nor redraws the list.
    if (selection == row)
        return;
    selection = row;
    list.redraw();
}

void removeMenu()
{
    lib::ScopedTrace trace("removeMenu", kTag);
    Editor& ed = *g_editor;
    // One menu has to remain, so the last one is refused before the selection is even looked at.
    if (ed.menus.size() <= 1) {
        alertError(text(234));
        return;
    }
    if (!ed.menuSel || *ed.menuSel >= ed.menus.size())
        return;
    const std::size_t at = *ed.menuSel;
    // The answer to the question comes later, when the editor may have been closed, reopened or
    // edited. The row and the generation are therefore captured by value and tested again before
    // anything is erased.
    auto remove = [at, generation = g_generation] {
        if (!g_editor || generation != g_generation || at >= g_editor->menus.size() || g_editor->menus.size() <= 1)
            return;
        // The entries are copied first because they vanish with the menu, and noteRemoved needs
        // them once the menu is gone.
        const std::vector<int> entries = g_editor->menus[at].order;
        g_editor->menus.erase(g_editor->menus.begin() + static_cast<long>(at));
        noteRemoved(*g_editor, entries);
        g_editor->menuSel.reset();
        menusEdited();
    };
    const auto& menu = ed.menus[at];
    // A menu without entries goes at once; the question would have nothing to count.
    if (menu.order.empty()) {
        remove();
        return;
    }
    lib::showAlert({ .title = std::string(),
                     .msg = removeQuestion(menu.label, menu.order.size()),
                     .buttons = std::vector<std::string> { text(33), text(34) },
                     .handler = [remove](const tAlertEvent& e) {
                         // The answer with index 1 removes the menu; every other answer leaves it.
                         if (e.index == 1)
                             remove();
                     } });
}

void addMenu()
{
    lib::ScopedTrace trace("addMenu", kTag);
    Editor& ed = *g_editor;
    // A setting of 0 or less still allows one menu.
    const auto limit = static_cast<std::size_t>(std::max(1, Globals.maxToolbarButtons));
    if (ed.menus.size() >= limit) {
        alertError(text(232) + std::to_string(limit));
        return;
    }
    // The new menu starts with a single entry, number 28 of the catalogue.
    menubar::tMenuDef added { "New", "New", text(220), "SignOnButtonIcon", { 28 }, false };
    // The new menu takes the place of the selected one and pushes it on: with A, B, C and B
    // selected the result is A, New, B, C. Without a selection it goes to the end.
    const std::size_t at = ed.menuSel ? std::min(*ed.menuSel, ed.menus.size()) : ed.menus.size();
    ed.menus.insert(ed.menus.begin() + static_cast<long>(at), std::move(added));
    ed.menuSel.reset();
    menusEdited();
}

void renameMenu()
{
    lib::ScopedTrace trace("renameMenu", kTag);
    Editor& ed = *g_editor;
    if (!ed.menuSel || *ed.menuSel >= ed.menus.size())
        return;
    const std::size_t at = *ed.menuSel;
    const std::string label = ed.menus[at].label;
    dlgs::tGetTextParams params;
    params.titleString = text(226) + label;
    params.maxLength = kLabelLimit;
    params.initialValue = label;
    params.forceOverlay = true;
    // The label is held as typed; the menu file is JSON and escapes what it needs itself.
    params.escapeAnswer = false;
    // Called when the dialog is answered, so the editor, its generation and the row are tested
    // again, as in removeMenu.
    params.returnDetails.functionToCall = [at, generation = g_generation](const lib::Value& result, const lib::Value&,
                                                                          const lib::Value&, const lib::Value&) {
        lib::ScopedTrace trace("renameAnswer", kTag);
        if (!g_editor || generation != g_generation || at >= g_editor->menus.size())
            return;
        auto& menu = g_editor->menus[at];
        // An answer that is no string falls back to the menu's present text. Whatever is chosen
        // goes into text, label and name alike.
        const std::string chosen = result.isString() ? result.asString() : menu.text;
        menu.text = menu.label = menu.name = chosen;
        menusEdited();
    };
    dlgs::GetText(params);
}

// Only the sign of step counts. The selection moves with the menu, so repeated presses carry the
// same menu on; at either end nothing happens.
void moveMenu(int step)
{
    lib::ScopedTrace trace("moveMenu", kTag);
    Editor& ed = *g_editor;
    if (!ed.menuSel || *ed.menuSel >= ed.menus.size())
        return;
    const std::size_t at = *ed.menuSel;
    if ((step < 0 && at == 0) || (step > 0 && at + 1 >= ed.menus.size()))
        return;
    const std::size_t to = step < 0 ? at - 1 : at + 1;
    std::swap(ed.menus[at], ed.menus[to]);
    ed.menuSel = to;
    menusEdited();
}

void iconTouched(std::size_t row)
{
    lib::ScopedTrace trace("iconTouched", kTag);
    Editor& ed = *g_editor;
    ed.iconSel = row;
    ed.iconList->redraw();
    // With a menu selected the touched icon becomes its image, and the selection is cleared so
    // that the next icon touched does not change that menu again. Without one the icon is only
    // marked. The sidebar tab shows no menu images, so menusChanged stays as it is.
    if (ed.menuSel && *ed.menuSel < ed.menus.size() && row < std::size(kIcons)) {
        ed.menus[*ed.menuSel].image = kIcons[row];
        ed.menuSel.reset();
        ed.menuList->fill();
    }
}

// ---- the sidebar tab ----

std::string subMenuTitle()
{
    const Editor& ed = *g_editor;
    // Without a menu at that position the title has an empty name.
    const std::string name = ed.currentMenu < ed.menus.size() ? ed.menus[ed.currentMenu].text : std::string();
    return name + " " + text(241);
}

// Fills rowPositions in step with the rows. With 10 buttons in the catalogue the order 5, 99, 7
// shows two rows, and their positions are 0 and 2.
std::vector<RowData> subMenuRows()
{
    Editor& ed = *g_editor;
    ed.rowPositions.clear();
    std::vector<RowData> rows;
    if (ed.currentMenu >= ed.menus.size())
        return rows;
    const auto& order = ed.menus[ed.currentMenu].order;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int index = order[i];
        // Numbers outside the catalogue get no row but stay in the menu's order, so saving keeps
        // them.
        if (index < 1 || static_cast<std::size_t>(index) > ed.catalogue.size())
            continue;
        const auto& entry = ed.catalogue[static_cast<std::size_t>(index) - 1];
        rows.push_back({ entry.image, entry.text });
        ed.rowPositions.push_back(i);
    }
    return rows;
}

std::vector<RowData> catalogueRows()
{
    std::vector<RowData> rows;
    for (const auto& entry : g_editor->catalogue)
        rows.push_back({ entry.image, entry.text });
    return rows;
}

// The pointer leads into ed.menus and holds only until a menu is added, removed or moved; callers
// fetch it afresh for each press.
std::vector<int>* currentOrder()
{
    Editor& ed = *g_editor;
    return ed.currentMenu < ed.menus.size() ? &ed.menus[ed.currentMenu].order : nullptr;
}

void stepMenu(int step)
{
    lib::ScopedTrace trace("stepMenu", kTag);
    Editor& ed = *g_editor;
    // The menus do not wrap round: at the first and the last one the press does nothing.
    if ((step < 0 && ed.currentMenu == 0) || (step > 0 && ed.currentMenu + 1 >= ed.menus.size()))
        return;
    ed.currentMenu = step < 0 ? ed.currentMenu - 1 : ed.currentMenu + 1;
    ed.subList->UpdateTitle(subMenuTitle());
    ed.subList->fill();
}

void addEntry()
{
    lib::ScopedTrace trace("addEntry", kTag);
    Editor& ed = *g_editor;
    std::vector<int>* order = currentOrder();
    if (!order || !ed.buttonSel || *ed.buttonSel >= ed.catalogue.size())
        return;
    // From the row, counted from 0, to the catalogue number, counted from 1.
    const int index = static_cast<int>(*ed.buttonSel) + 1;
    // The new entry goes before the selected row. With positions 0 and 2 and the second row
    // selected it is inserted at 2, after the hidden entry; without a selection it goes to the
    // end.
    const std::size_t at = ed.rowSel && *ed.rowSel < ed.rowPositions.size() ? ed.rowPositions[*ed.rowSel] : order->size();
    order->insert(order->begin() + static_cast<long>(at), index);
    // A finalise key put back into a menu no longer counts as removed. For other buttons the key
    // is 0, which noteRemoved does not store, so they take nothing out.
    std::erase(ed.removedKeys, menubar::finaliseKeyOf(index));
    ed.subList->fill();
}

void removeEntry()
{
    lib::ScopedTrace trace("removeEntry", kTag);
    Editor& ed = *g_editor;
    std::vector<int>* order = currentOrder();
    if (!order || !ed.rowSel || *ed.rowSel >= ed.rowPositions.size())
        return;
    const auto position = order->begin() + static_cast<long>(ed.rowPositions[*ed.rowSel]);
    // Read before the erase, which makes the iterator invalid.
    const int removed = *position;
    order->erase(position);
    noteRemoved(ed, { removed });
    // The row now belongs to the next entry, so keeping the selection would let a second press
    // remove that one too.
    ed.rowSel.reset();
    ed.subList->fill();
}

void moveEntry(int step)
{
    lib::ScopedTrace trace("moveEntry", kTag);
    Editor& ed = *g_editor;
    std::vector<int>* order = currentOrder();
    if (!order || !ed.rowSel || *ed.rowSel >= ed.rowPositions.size())
        return;
    const std::size_t row = *ed.rowSel;
    // The ends are those of the rows shown, not of the order, which may have hidden entries beyond
    // them.
    if ((step < 0 && row == 0) || (step > 0 && row + 1 >= ed.rowPositions.size()))
        return;
    const std::size_t other = step < 0 ? row - 1 : row + 1;
    // The neighbour is the next entry shown: positions that name no button stay where they are.
    std::swap((*order)[ed.rowPositions[row]], (*order)[ed.rowPositions[other]]);
    // The selection follows the entry, so it can be moved on with further presses.
    ed.rowSel = other;
    ed.subList->fill();
}

// ---- the bars ----

void bringBarsForward()
{
    // The tabs' backgrounds cover the whole visible area, so the bars have to lie in front to be
    // seen and pressed.
    g_editor->tabBar->toFront();
    g_editor->bottomBar->toFront();
}

void showMainMenus()
{
    lib::ScopedTrace trace("showMainMenus", kTag);
    g_editor->mainTab->setVisible(true);
    g_editor->subTab->setVisible(false);
    bringBarsForward();
}

void showSubMenus()
{
    lib::ScopedTrace trace("showSubMenus", kTag);
    Editor& ed = *g_editor;
    // The sidebar tab is rebuilt only when the menus have changed. It starts at the first menu,
    // because the one shown before may have moved or gone.
    if (ed.menusChanged) {
        ed.currentMenu = 0;
        // The list handles are let go before their display group is destroyed, so no list remains
        // that refers to a destroyed view.
        ed.subList.reset();
        ed.buttonList.reset();
        lib::destroyAndClear(ed.subTab);
        createSubMenuTab(*ed.root);
        ed.menusChanged = false;
    }
    ed.subTab->setVisible(true);
    ed.mainTab->setVisible(false);
    bringBarsForward();
}

void restoreDefault()
{
    lib::ScopedTrace trace("restoreDefault", kTag);
    // Replaces the working copy only; the menus in use change when the user saves.
    g_editor->menus = menubar::customFromLegacy();
    // The defaults offer every finalise key again.
    g_editor->removedKeys.clear();
    g_editor->menuSel.reset();
    menusEdited();
}

void closeSoon()
{
    lib::ScopedTrace trace("closeSoon", kTag);
    // The editor stays on the display for the delay but takes no more presses, so the working copy
    // cannot change after a save.
    g_editor->closing = true;
    Globals.isEditorShowing = false;
    dev::loop().setTimeout(kCloseDelay, [generation = g_generation] {
        // init and resetState both raise the generation, so a timer set for an earlier editor
        // finds another number and does nothing.
        if (generation == g_generation)
            destroyEditor();
    });
}

void cancelExit()
{
    lib::ScopedTrace trace("cancelExit", kTag);
    // Nothing has to be undone, since the edits were made in the working copy.
    closeSoon();
}

// Tells whether at least one menu offers the button named "Config"; saveExit refuses menus without
// it. A catalogue without such a button counts as not holding it.
bool holdsConfig(const Editor& ed)
{
    auto config = std::find_if(ed.catalogue.begin(), ed.catalogue.end(),
                               [](const menubar::tButtonDef& b) { return b.name == "Config"; });
    if (config == ed.catalogue.end())
        return false;
    // The orders hold numbers from 1, hence the added 1.
    const int index = static_cast<int>(config - ed.catalogue.begin()) + 1;
    return std::any_of(ed.menus.begin(), ed.menus.end(), [index](const menubar::tMenuDef& m) {
        return std::find(m.order.begin(), m.order.end(), index) != m.order.end();
    });
}

void saveExit()
{
    lib::ScopedTrace trace("saveExit", kTag);
    Editor& ed = *g_editor;
    if (!holdsConfig(ed)) {
        alertError(text(235));
        return;
    }
    // saveMenuFile is given no menus, so the edited ones are put in place before the call, and
    // these copies bring the old ones back if it fails.
    std::vector<menubar::tMenuDef> previous = menubar::customMenu;
    std::vector<int> previousRemoved = menubar::removedFinaliseKeys;
    menubar::customMenu = ed.menus;
    menubar::removedFinaliseKeys = ed.removedKeys;
    if (dev::Status st = menubar::saveMenuFile(); !st) {
        // The file still holds the old menus and the next build of the bar reads it, so the
        // menus in use stay with it; the edits stay in the editor for another try.
        menubar::customMenu = std::move(previous);
        menubar::removedFinaliseKeys = std::move(previousRemoved);
        alertError("The menus could not be saved (" + Globals.customMenuFile + "): " + st.error());
        return;
    }
    // Reached only after a successful save, so a failed one does not ask for new sidebars.
    Globals.bSideBarsNeedRedrawing = true;
    closeSoon();
}

void createTabBar(dev::Group& root)
{
    lib::ScopedTrace trace("createTabBar", kTag);
    Editor& ed = *g_editor;
    const dev::Rect safe = lib::safeArea();
    const dev::Rect visible = lib::visibleArea();
    ed.tabBar = dev::Group::create();
    ed.tabBar->setName("tabBar");
    root.insert(ed.tabBar);
    // The background also fills the strip above the safe area: with the safe area 20 below the
    // visible top and E at 30 it is 50 high.
    auto back = dev::Rectangle::create(visible.width, (safe.y - visible.y) + ed.E);
    back->setPosition(visible.x, visible.y);
    back->setFill(lib::toColor(Globals.toolbarButtonBackgroundColour));
    ed.tabBar->insert(back);
    // Rounded so that the seam between the two buttons falls on a whole point: a width of 375
    // gives 188.
    const double w = std::round(safe.width / 2);
    barButton(*ed.tabBar, text(236), "MainMenu", { safe.x, safe.y, w, ed.E }, 13, showMainMenus);
    barButton(*ed.tabBar, text(237), "SubMenus", { safe.x + w, safe.y, w, ed.E }, 13, showSubMenus);
}

void createBottomBar(dev::Group& root)
{
    lib::ScopedTrace trace("createBottomBar", kTag);
    Editor& ed = *g_editor;
    const dev::Rect safe = lib::safeArea();
    const dev::Rect visible = lib::visibleArea();
    ed.bottomBar = dev::Group::create();
    ed.bottomBar->setName("bottomBar");
    root.insert(ed.bottomBar);
    const double top = safe.bottom() - ed.E;
    // The whole difference between visible and safe height is added, which is enough to reach the
    // lower edge however it is divided between top and bottom. With 812 visible, 734 safe and E at
    // 30 the bar is 108 high.
    auto back = dev::Rectangle::create(visible.width, ed.E + (visible.height - safe.height));
    back->setPosition(visible.x, top);
    back->setFill(lib::toColor(Globals.toolbarButtonBackgroundColour));
    back->setStroke(dev::Color::grey(0.5), 1);
    ed.bottomBar->insert(back);
    const double w = safe.width / 3;
    barButton(*ed.bottomBar, text(238), "RestoreDefault", { safe.x, top, w, ed.E }, 10, restoreDefault);
    barButton(*ed.bottomBar, text(239), "CancelExit", { safe.x + w, top, w, ed.E }, 10, cancelExit);
    barButton(*ed.bottomBar, text(240), "SaveExit", { safe.x + 2 * w, top, w, ed.E }, 10, saveExit);
}

void createButtonToolBar(dev::Group& tab, const std::vector<ActionDef>& actions, const std::vector<dev::Rect>& places)
{
    // An action without a place, or a place without an action, is left out.
    for (std::size_t i = 0; i < actions.size() && i < places.size(); ++i)
        createButton(tab, actions[i], places[i]);
}

// The two lists of a tab and the action buttons between them.
void layTab(dev::Group& tab, const std::vector<ActionDef>& actions, const std::function<void(dev::Rect)>& first,
            const std::function<void(dev::Rect)>& second)
{
    // The places are worked out for the number of actions given, so every action finds one. The
    // callbacks run before this returns, which lets them refer to the caller's local variables.
    const TabPlaces places = tabPlaces(actions.size());
    first(places.first);
    createButtonToolBar(tab, actions, places.buttons);
    second(places.second);
}

} // namespace

// Drops the state without removing the editor's display group; destroyEditor does both.
void resetState()
{
    g_editor.reset();
    // The generation goes on counting: a callback of the editor dropped here stays stale.
    ++g_generation;
}

// Covers the whole visible area, beyond the safe area as well. Without a parent the rectangle is
// only returned, and the caller has to insert it.
std::shared_ptr<dev::Rectangle> newBackground(const tBackgroundOptions& options, dev::Group* parent)
{
    lib::ScopedTrace trace("newBackground", kTag);
    const dev::Rect visible = lib::visibleArea();
    auto rect = dev::Rectangle::create(visible.width, visible.height);
    rect->setName("Scene Background");
    rect->setPosition(visible.x, visible.y);
    rect->setFill(options.colour);
    if (options.strokeWidth)
        rect->setStroke(options.strokeColor, *options.strokeWidth);
    // Both listeners answer true, so the background claims the touches and taps that land on it.
    rect->addTouchListener([](const dev::TouchEvent&) { return true; });
    rect->addTapListener([](const dev::TapEvent&) { return true; });
    if (parent)
        parent->insert(rect);
    return rect;
}

// Needs g_editor and sets its mainTab, menuList and iconList.
void createMainMenuTab(dev::Group& parent)
{
    lib::ScopedTrace trace("createMainMenuTab", kTag);
    Editor& ed = *g_editor;
    ed.mainTab = newTab(parent, "mainMenuTab");
    dev::Group& tab = *ed.mainTab;
    const std::vector<ActionDef> actions = {
        { text(242), removeMenu }, { text(243), addMenu }, { text(244), renameMenu },
        { text(246), [] { moveMenu(-1); } }, { text(247), [] { moveMenu(1); } },
    };
    layTab(
        tab, actions,
        [&](dev::Rect place) {
            // The outer callback uses local references, as it runs at once. The callbacks kept by
            // the list read g_editor when they are called, because they outlive this function.
            ed.menuList = createTitledButtonList(
                tab, "MAINMENU", text(245), place, menuRows, [] { return g_editor->menuSel; },
                [](std::size_t row) { selectIn(g_editor->menuSel, *g_editor->menuList, row); });
        },
        [&](dev::Rect place) {
            ed.iconList = createTitledButtonList(
                tab, "ICONS", text(248), place,
                [] {
                    std::vector<RowData> rows;
                    for (const char* icon : kIcons)
                        rows.push_back({ icon, "" });
                    return rows;
                },
                [] { return g_editor->iconSel; }, iconTouched);
        });
}

// Also called by showSubMenus to build the tab anew, so it must not rely on being run only once
// per editor.
void createSubMenuTab(dev::Group& parent)
{
    lib::ScopedTrace trace("createSubMenuTab", kTag);
    Editor& ed = *g_editor;
    ed.subTab = newTab(parent, "subMenuTab");
    // Behind the main-menu tab, which is the one shown first, and in front of the background.
    if (ed.mainTab && ed.mainTab->parent() == &parent)
        if (auto at = parent.indexOf(*ed.mainTab))
            parent.insert(*at, ed.subTab);
    dev::Group& tab = *ed.subTab;
    const std::vector<ActionDef> actions = {
        { "\u25C4 \u2630", [] { stepMenu(-1); } }, { text(242), removeEntry }, { text(243), addEntry },
        { text(246), [] { moveEntry(-1); } },      { text(247), [] { moveEntry(1); } },
        { "\u2630 \u25BA", [] { stepMenu(1); } },
    };
    layTab(
        tab, actions,
        [&](dev::Rect place) {
            // subMenuRows fills rowPositions while the list is being built, so the actions can use
            // it from the first press.
            ed.subList = createTitledButtonList(
                tab, "SUBMENU", subMenuTitle(), place, subMenuRows, [] { return g_editor->rowSel; },
                [](std::size_t row) { selectIn(g_editor->rowSel, *g_editor->subList, row); });
        },
        [&](dev::Rect place) {
            ed.buttonList = createTitledButtonList(
                tab, "ALLBUTTONS", text(249), place, catalogueRows, [] { return g_editor->buttonSel; },
                [](std::size_t row) { selectIn(g_editor->buttonSel, *g_editor->buttonList, row); });
        });
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
}

void init()
{
    lib::ScopedTrace trace("init", kTag);
    dev::Group* stage = lib::stage();
    // Without a stage nothing is opened, and an editor already there is left alone.
    if (!stage)
        return;
    if (g_editor)
        destroyEditor();
    // Raised before any callback is made, so whatever the new editor captures carries its own
    // number.
    ++g_generation;
    g_editor = std::make_unique<Editor>();
    Editor& ed = *g_editor;
    const double B = Globals.nToolbarButtonHeight;
    ed.B = B;
    // An eighth of the safe height is the most: with B at 40 a height of 480 keeps E at 40, while
    // 240 brings it down to 30. A toolbar height of 0 or less counts as 30 here.
    ed.E = std::min(B > 0 ? B : 30.0, lib::safeArea().height / 8);
    // Copies, so that cancelling leaves the menus in use as they were.
    ed.menus = menubar::customMenu;
    ed.removedKeys = menubar::removedFinaliseKeys;
    ed.catalogue = menubar::getAllButtons();
    ed.root = dev::Group::create();
    ed.root->setName("menuEditor");
    stage->insert(ed.root);
    newBackground({}, ed.root.get());
    // The main-menu tab has to come first, because createSubMenuTab places its own tab behind it.
    createMainMenuTab(*ed.root);
    createSubMenuTab(*ed.root);
    createTabBar(*ed.root);
    createBottomBar(*ed.root);
    ed.subTab->setVisible(false);
    ed.mainTab->toFront();
    // The main tab has just gone to the front and would cover the bars.
    bringBarsForward();
    ed.root->toFront();
    Globals.isEditorShowing = true;
    g_tOrderScreen.menuEditorGroup = ed.root;
}

// May be called with no editor open: the transitions are cancelled if there is a platform, and the
// order screen's handle is let go in either case.
void destroyEditor()
{
    lib::ScopedTrace trace("destroyEditor", kTag);
    if (dev::hasPlatform())
        dev::platform().screen().transitions().cancelAll();
    if (g_editor) {
        // The lists' renderers read the editor, so the display goes before the state.
        g_editor->menuList.reset();
        g_editor->iconList.reset();
        g_editor->subList.reset();
        g_editor->buttonList.reset();
        lib::destroyAndClear(g_editor->root);
        g_editor.reset();
    }
    g_tOrderScreen.menuEditorGroup.reset();
}

// The reference leads into the open editor and must not be kept beyond its closing.
const std::vector<menubar::tMenuDef>& workingCopy()
{
    return g_editor ? g_editor->menus : kNoMenus;
}

} // namespace editMenu
