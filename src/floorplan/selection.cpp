// The colouring passes that paint every table by its state on the till, and the selection
// of a table with its info box, in the classic and the modern look.
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/programming/programming.h"
#include "core/text/language.h"

#include <algorithm>

namespace floorplan {

namespace {

// Paints tables from their check list entries and gives the selected one a highlight and an info
// box. Colouring and selection call each other: a colouring pass re-selects the selected table
// after painting it, and a selection by touch repaints the tables before it highlights its own.
// Two flags end that circle, bCalledFromTableSelection for the pass and fromColouring for the
// selection. Both looks go through beginSelection and buildInfoBox, and share plan() and
// Globals.nSelectedTable.
constexpr const char* kTag = "FLOORPLAN";
constexpr double kOutline = 3;
constexpr double kBoxHeight = 60;
constexpr double kBoxRadius = 10;
constexpr double kClassicBoxWidth = 170;
constexpr double kClassicBoxRight = 180;
constexpr double kClassicBoxTop = 40;
constexpr double kRowInset = 7;
constexpr double kFirstRow = 6;
constexpr double kRowStep = 12;
constexpr double kRowFont = 10;

enum class TableState { Empty, Occupied, BillPrinted };

// A null entry means the check list has no such table, which counts as empty. A missing
// BILLPRINTED counts as not printed, so a listed table is at least occupied.
TableState stateOf(const tCheckListEntry* entry)
{
    if (!entry)
        return TableState::Empty;
    return entry->BILLPRINTED.value_or(false) ? TableState::BillPrinted : TableState::Occupied;
}

void paint(tTableShape& table, const tColour& fill, const tColour& outline)
{
    table.shape->setFill(lib::toColor(fill));
    table.shape->setStroke(lib::toColor(outline), kOutline);
}

// The live text of a classic table: the till's text of the open table, unless it repeats
// the preset text.
std::string liveTextOf(const tTableShape& table)
{
    const lib::Value text = propertyLookup(table.tableNumber, "text");
    // A single blank stands for no text. The classic builder starts liveLabel with the same blank,
    // so a table without text compares equal in the colouring pass and is not fitted again.
    if (!text.isString() || text.asString().empty() || text.asString() == table.presetLabel)
        return " ";
    return text.asString();
}

bool isSelected(const tTableShape& table)
{
    const auto& selected = Globals.nSelectedTable;
    return selected && !selected->empty() && *selected != "0" && *selected == table.tableNumber;
}

void updateLastUpdate()
{
    if (plan().lastUpdateText)
        plan().lastUpdateText->setText(lastUpdateLabel());
}

std::string orDash(const std::optional<std::string>& value)
{
    return value.value_or("-");
}

struct ClerkRow {
    std::string text;
    std::optional<tColour> classicColour;  // none: white
};

// An entry without an owner, or a missing clerk list, gives a dash and no colour. An owner that is
// not found gives text 79 in place of a name, still coloured: green for the current clerk's own
// number, red otherwise. A current clerk of 0 never matches, so an owner of 0 is not shown as
// one's own.
ClerkRow clerkRow(const tCheckListEntry& entry)
{
    if (entry.CLERK.isNil() || !g_tClerks)
        return { "-", std::nullopt };
    const tClerk* clerk = entry.CLERK.isNumber() ? findClerk(static_cast<long long>(entry.CLERK.asNumber())) : nullptr;
    const bool mine = entry.CLERK.isNumber() && Globals.nCurrentClerk != 0
        && entry.CLERK.asNumber() == static_cast<double>(Globals.nCurrentClerk);
    const tColour colour = mine ? Globals.colours.green : Globals.colours.red;
    if (!clerk)
        return { language::get(79), colour };
    return { clerk->Name, colour };
}

// The info box of the selected table, fixed on the screen above the moving plan; empty for
// a table the till does not list.
void buildInfoBox(const tTableShape& table)
{
    lib::ScopedTrace trace("buildInfoBox", kTag);
    auto& state = plan();
    if (!state.floorPlanScene)
        return;
    state.tableInfoBox = dev::newGroup(state.floorPlanScene.get());
    state.tableInfoBox->setName("tableInfoBox");
    const tCheckListEntry* entry = GetOpenTableDetails(table.tableNumber);
    if (!entry)
        return;
    const dev::Rect safe = lib::safeArea();
    const dev::Rect content = lib::contentArea();
    const bool modern = modernStyle();
    const double width = modern ? safe.width / 2 : kClassicBoxWidth;
    // The box is placed by its right edge, and the left follows from it. With a safe area 1000
    // wide from x 0 and toolbar buttons 60 wide, the modern box is 500 wide, ends at 750 - 60 =
    // 690 and starts at 190; the classic box runs from 10 to 180.
    const double right = modern ? safe.x + 0.75 * safe.width - Globals.nToolbarButtonWidth : safe.x + kClassicBoxRight;
    const double top = modern ? safe.y + Globals.topBarHeight + 0.75 * Globals.nToolbarButtonWidth
                              : content.y + kClassicBoxTop;
    const double left = right - width;

    auto box = dev::RoundedRect::create(width, kBoxHeight, kBoxRadius);
    box->setAnchor(0, 0);
    box->setPosition(left, top);
    box->setFill(lib::toColor(modern ? Globals.colours.tableZhushSelectedTableColor : state.emptyColour));
    state.tableInfoBox->insert(box);

    const ClerkRow clerk = clerkRow(*entry);
    std::string row2 = language::get(80) + table.tableNumber;
    if (entry->BUSY.value_or(false))
        row2 += " " + language::get(390);
    if (entry->TEXT && !entry->TEXT->empty())
        row2 += " - " + *entry->TEXT;
    const std::string row3 = language::get(81) + orDash(entry->ITEMS) + ", " + language::get(82) + g_szCurrency
        + orDash(entry->TOTAL);
    const std::string row4 = language::get(83) + orDash(entry->COVERS) + ".  " + language::get(84)
        + language::get(entry->BILLPRINTED.value_or(false) ? 33 : 34);

    const dev::Color textColour = modern ? dev::Color { 0, 0, 0, 1 } : dev::Color { 1, 1, 1, 1 };
    const dev::Color clerkColour = !modern && clerk.classicColour ? lib::toColor(*clerk.classicColour) : textColour;
    const std::string rows[] = { clerk.text, row2, row3, row4 };
    // A row too long for the box (a long text of the till's, a long name) wraps inside it,
    // the rows below move down, and the box grows to hold them all.
    const double wrap = std::max(1.0, width - 2 * kRowInset);
    double rowTop = top + kFirstRow;
    double bottom = rowTop;
    for (int i = 0; i < 4; ++i) {
        auto text = dev::Text::create(rows[i], dev::Font { .family = "system", .size = kRowFont, .bold = i == 0 }, wrap);
        text->setAnchor(0, 0);
        text->setPosition(left + kRowInset, rowTop);
        text->setColor(i == 0 ? clerkColour : textColour);
        text->setName("infoRow" + std::to_string(i + 1));
        state.tableInfoBox->insert(text);
        bottom = rowTop + text->height();
        // Counting at least one line keeps the next row a full step down even if the layout
        // reports none. Each wrapped line adds one line height: three lines with a line height of
        // 12 move the next row by 12 + 2 * 12 = 36.
        const double lines = static_cast<double>(std::max<std::size_t>(1, text->layout().lines.size()));
        rowTop += kRowStep + (lines - 1) * text->layout().metrics.lineHeight;
    }
    // The inset above the first row is repeated below the last. Four single-line rows put the last
    // one 6 + 3 * 12 = 42 below the top; with a text height of 12 that needs 42 + 12 + 6 = 60, so
    // the box just keeps its height.
    const double needed = bottom + kFirstRow - top;
    if (needed > kBoxHeight)
        box->setSize(width, needed);
}

// The selection's first steps, common to both looks; false when poke-to-open took over.
bool beginSelection(tTableShape& table, bool fromColouring)
{
    // The number is stored first because the open action in performNavButtonAction takes its table
    // from Globals.nSelectedTable.
    Globals.nSelectedTable = table.tableNumber;
    removeInfoBox();
    // A colouring pass re-selects the table without any touch, so poke-to-open is left out there;
    // otherwise a mere repaint would open the table.
    if (Globals.floorplanPokeToOpen && !fromColouring) {
        handleNavButtonEvent("open", dev::TouchPhase::Ended);
        return false;
    }
    return true;
}

} // namespace

std::string lastUpdateLabel()
{
    lib::ScopedTrace trace("lastUpdateLabel", kTag);
    // Until a refresh has brought a check list the model's timestamp is a bare "0", which
    // reads as a time: the line stays empty until there is one to show.
    if (checkList().timestamp == tCheckList {}.timestamp)
        return std::string();
    return language::get(78) + checkList().timestamp;
}

void removeInfoBox()
{
    lib::ScopedTrace trace("removeInfoBox", kTag);
    lib::destroyAndClear(plan().tableInfoBox);
}

void colorAllTablesClassic(bool bCalledFromTableSelection)
{
    lib::ScopedTrace trace("colorAllTablesClassic", kTag);
    auto& state = plan();
    updateLastUpdate();
    // The selection may rebuild the info box, never the levels: a copy keeps the loop safe.
    const auto levels = state.layoutGroups;
    for (const auto& [level, layout] : levels) {
        for (const TableShapeRef& table : layout.tables) {
            if (table->tableText) {
                const std::string live = liveTextOf(*table);
                if (table->liveLabel != live)
                    setClassicLiveText(*table, live);
            }
            switch (stateOf(GetOpenTableDetails(table->tableNumber))) {
            case TableState::BillPrinted:
                paint(*table, Globals.colours.tableBillPrintedColor, Globals.colours.tableSelectedFillColor);
                break;
            case TableState::Occupied: {
                // The doubling works on a copy, since it would otherwise pile up in the shared
                // colour with each occupied table.
                tColour occupied = Globals.colours.tableOpenFillColor;
                occupied.g *= 2;
                paint(*table, occupied, Globals.colours.tableSelectedFillColor);
                break;
            }
            case TableState::Empty:
                paint(*table, state.emptyColour, Globals.colours.tableSelectedFillColor);
                break;
            }
            // This comes after the table's own paint, which would wipe the highlight. Passing true
            // keeps the selection from starting another pass, and a pass that a selection started
            // skips this step because that selection highlights its table itself.
            if (!bCalledFromTableSelection && isSelected(*table))
                tableSelection(*table, true);
        }
    }
}

void colorAllTablesZhush(bool bCalledFromTableSelection, int nLevel)
{
    lib::ScopedTrace trace("colorAllTablesZhush", kTag, lib::Value(nLevel));
    auto& state = plan();
    const auto& c = Globals.colours;
    state.emptyColour = c.tableZhushEmptyTableColor;
    state.selectedColour = c.tableZhushSelectedTableColor;
    state.occupiedColour = c.tableZhushOccupiedTableColor;
    state.billPrintedColour = c.tableZhushPrintedTableColor;
    const tColour occupied = Globals.useOldColours ? c.tableOpenFillColor : state.occupiedColour;
    updateLastUpdate();
    const auto levels = state.layoutGroups;
    for (const auto& [level, layout] : levels) {
        if (!layout.group)
            continue;
        for (const TableShapeRef& table : layout.tables) {
            const tCheckListEntry* entry = GetOpenTableDetails(table->tableNumber);
            switch (stateOf(entry)) {
            case TableState::BillPrinted: {
                // Without the old colours a printed table has the same fill and outline as an
                // occupied one, and the icon tells them apart.
                const tColour& colour = Globals.useOldColours ? c.tableZhushPrintedTableColor : occupied;
                paint(*table, colour, colour);
                table->setBillPrinted(entry->COVERS);
                break;
            }
            case TableState::Occupied:
                paint(*table, occupied, occupied);
                table->setOccupied(entry->COVERS);
                break;
            case TableState::Empty:
                // setEmpty returns early for a table that is already empty and touches only the
                // icon and the seat count, so the paint is done outside it on each pass, which
                // also clears an old selection outline.
                table->setEmpty();
                paint(*table, c.tableZhushEmptyTableColor, c.tableZhushEmptyTableColor);
                break;
            }
            if (!bCalledFromTableSelection && isSelected(*table))
                tableSelection(*table, true);
        }
    }
}

void colorAllTables(bool bCalledFromTableSelection)
{
    lib::ScopedTrace trace("colorAllTables", kTag);
    if (modernStyle())
        colorAllTablesZhush(bCalledFromTableSelection, Globals.floorPlanLevel);
    else
        colorAllTablesClassic(bCalledFromTableSelection);
}

bool onTableTouch(const std::shared_ptr<tTableShape>& table, const dev::TouchEvent& event)
{
    lib::ScopedTrace trace("onTableTouch", kTag);
    switch (event.phase) {
    case dev::TouchPhase::Began:
        return true;
    case dev::TouchPhase::Ended:
        // The touch listener holds the table weakly, so this is null when the table ceased to
        // exist before the finger was lifted.
        if (table)
            tableSelection(*table, false);
        return false;
    default:
        return false;
    }
}

} // namespace floorplan

void tableSelection(floorplan::tTableShape& table, bool fromColouring)
{
    lib::ScopedTrace trace("tableSelection", "FLOORPLAN");
    using namespace floorplan;
    if (modernStyle()) {
        tableSelectionZhush(table, fromColouring);
        return;
    }
    // A second owner for the shape, so that it lives until this function returns, whatever the
    // steps below set off.
    auto keep = table.shape;
    if (!beginSelection(table, fromColouring))
        return;
    if (!fromColouring)
        colorAllTablesClassic(true);
    // The selected table shows an empty table's colours swapped: its fill is the colour the pass
    // uses for outlines, and its outline is the empty colour.
    table.shape->setFill(lib::toColor(Globals.colours.tableSelectedFillColor));
    table.shape->setStroke(lib::toColor(plan().emptyColour), kOutline);
    buildInfoBox(table);
}

void tableSelectionZhush(floorplan::tTableShape& table, bool fromColouring)
{
    lib::ScopedTrace trace("tableSelectionZhush", "FLOORPLAN");
    using namespace floorplan;
    if (!beginSelection(table, fromColouring))
        return;
    auto& state = plan();
    if (!fromColouring) {
        colorAllTablesZhush(true, Globals.floorPlanLevel);
    } else if (auto prev = state.prevSelectedTable.lock(); prev && prev->shape && !prev->shape->isRemoved()) {
        // On a repaint prev is often this very table. Its outline is then set here and overwritten
        // just below, so the two steps must stay in this order.
        prev->shape->setStroke(lib::toColor(Globals.colours.newstyleDialogBg), kOutline);
    }
    table.shape->setStroke(lib::toColor(Globals.colours.tableZhushSelectedTableColor), kOutline);
    // prevSelectedTable is weak and needs a shared pointer to be set from, so the layouts are
    // searched for the one that owns this table. If none does, the earlier value stays.
    for (const auto& [level, layout] : state.layoutGroups)
        for (const TableShapeRef& candidate : layout.tables)
            if (candidate.get() == &table)
                state.prevSelectedTable = candidate;
    buildInfoBox(table);
}
