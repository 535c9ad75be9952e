// The floor plan on the screen harness, in both looks and both orientations: the table
// shapes and their colours for each state, the modern state icons and counts, selection
// with the info box, the navigation buttons' layout, the fixed level, and showing, hiding
// and rebuilding the plan with the dialog count kept balanced.
#include "plan_support.h"

#include "comms/communications.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "device/coroutine.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace plantest;
using ostest::caseName;
using ostest::kAllCases;
using ostest::ScreenCase;
using ostest::Shape;
using testing_support::testName;

// Table 5 is open, busy and the signed-on clerk's; table 7 is another clerk's with its bill
// printed; the others are empty.
const char* kOpenTables = "<TABLE><NUMBER>5</NUMBER><ITEMS>3</ITEMS><TOTAL>14.50</TOTAL><CLERK>1</CLERK>"
                          "<COVERS>3</COVERS><TEXT>Birthday</TEXT><BUSY/></TABLE>"
                          "<TABLE><NUMBER>7</NUMBER><ITEMS>6</ITEMS><TOTAL>40.00</TOTAL><CLERK>2</CLERK>"
                          "<COVERS>-</COVERS><TEXT>Round</TEXT><BILLPRINTED/></TABLE>";

// Runs each test once per look and orientation. The Plan member brings up the order screen with
// the sample layout; a test may then replace the layout or the check list, and must do so before
// show() if the first drawing is to use it. Later list changes reach the tables through
// DrawTablesAfterSyncFinished. Expected values that depend on the look branch on modern().
class PlanLooks : public ::testing::TestWithParam<ScreenCase> {
protected:
    // GetParam() may be used this early because googletest sets the parameter before it constructs
    // the fixture.
    PlanLooks() : p(GetParam().shape, GetParam().modern) {}
    bool modern() const { return GetParam().modern; }
    Plan p;
};

TEST_P(PlanLooks, TablesAreDrawnWhereTheTillPlacesThemInTheirShape)
{
    p.show();
    ASSERT_TRUE(floorplan::IsShowing());
    // The braces build the parameter info that caseName expects, so the picture carries the look
    // and orientation in its name.
    p.s.snapshot("floorplan-" + caseName({ GetParam(), 0 }));

    // A square table is a rounded rectangle; the modern look draws it a little larger.
    auto* square = p.table("3");
    ASSERT_NE(square, nullptr);
    auto* rect = dynamic_cast<dev::RoundedRect*>(square->shape.get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->radius(), 5);
    EXPECT_EQ(rect->stroke().width, 3);
    // Table 3 is 60 points wide in the layout: the classic look draws 60 - 4 = 56, the modern one
    // 60 - 1 = 59.
    const double grow = modern() ? 3 : 0;  // drawn width - 1 instead of width - 4
    EXPECT_DOUBLE_EQ(rect->width(), 56 + grow);
    // Shapes stand on their centre. The box starts at 180 and half its width is 30, so the centre
    // is 210; the modern look moves it to 209 and the classic look to 211.5.
    EXPECT_DOUBLE_EQ(square->shape->x(), modern() ? 180 + 30 - 1 : 180 + 30 + 1.5);
    EXPECT_DOUBLE_EQ(square->shape->y(), modern() ? 20 + 30 - 1 : 20 + 30 + 1.5);

    // A round table is the ellipse polygon in both looks.
    auto* round = p.table("4");
    ASSERT_NE(round, nullptr);
    auto* polygon = dynamic_cast<dev::Polygon*>(round->shape.get());
    ASSERT_NE(polygon, nullptr);
    // A full turn is about 6.283 radians; steps of 0.02 from 0 to 6.28 give 314 steps and so 315
    // vertices.
    EXPECT_EQ(polygon->vertices().size(), 315u);
    // The vertices need not fall exactly on the widest points of the ellipse, so the width of 70 -
    // 4 is met only within a small tolerance.
    EXPECT_NEAR(polygon->width(), 66, 1e-3) << "vertices 0.02 radians apart";
    EXPECT_DOUBLE_EQ(round->shape->x(), 260 + 35 + 1.5);

    // The merged table 12 is no table of its own; table 11 spans both boxes.
    EXPECT_EQ(p.table("12"), nullptr);
    ASSERT_NE(p.table("11"), nullptr);
    // The width is widened in the plan's own parameters for the table, which is where the drawing
    // takes it from.
    EXPECT_DOUBLE_EQ(p.table("11")->tParams.width, 120);

    // Only the level shown is visible, and the plan covers what lies beneath.
    EXPECT_TRUE(floorplan::plan().layoutGroups.at(1).group->isVisible());
    EXPECT_FALSE(floorplan::plan().layoutGroups.at(2).group->isVisible());
    EXPECT_EQ(Globals.maxfloorPlanLevel, 2);
}

TEST_P(PlanLooks, EachStateHasItsPaletteColour)
{
    // The list is set before the plan is shown, so the first drawing already uses the states and
    // no refresh is needed.
    p.useList(kOpenTables);
    p.show();
    p.s.snapshot("floorplan-states-" + caseName({ GetParam(), 0 }));
    const auto& c = Globals.colours;
    auto* empty = p.table("3");
    auto* occupied = p.table("5");
    auto* billed = p.table("7");
    if (modern()) {
        EXPECT_TRUE(sameColour(fillOf(*empty), c.tableZhushEmptyTableColor));
        EXPECT_TRUE(sameColour(empty->shape->stroke().color, c.tableZhushEmptyTableColor));
        EXPECT_TRUE(sameColour(fillOf(*occupied), c.tableZhushOccupiedTableColor));
        EXPECT_TRUE(sameColour(occupied->shape->stroke().color, c.tableZhushOccupiedTableColor));
        // In the modern look an open table and a billed one share fill and outline, so the type is
        // checked as well; only it and the icon tell them apart.
        EXPECT_TRUE(sameColour(fillOf(*billed), c.tableZhushOccupiedTableColor)) << "told apart by the icon only";
        EXPECT_EQ(billed->type, "BillPrinted");
    } else {
        EXPECT_TRUE(sameColour(fillOf(*empty), c.tableZhushEmptyTableColor));
        EXPECT_TRUE(sameColour(fillOf(*occupied), { 112 / 255.0, 30 / 255.0, 0 })) << "the green part doubled";
        EXPECT_TRUE(sameColour(fillOf(*billed), c.tableBillPrintedColor));
        // In the classic look the outline does not depend on the state. It has the colour that a
        // selected table takes as its fill.
        for (auto* t : { empty, occupied, billed })
            EXPECT_TRUE(sameColour(t->shape->stroke().color, c.tableSelectedFillColor));
    }
    // The time comes from the stamp that useList gives its list, not from the clock.
    EXPECT_EQ(floorplan::plan().lastUpdateText->text(), language::get(78) + kStamp);
}

TEST_P(PlanLooks, ATouchedTableIsSelectedWithItsInfoBox)
{
    p.useList(kOpenTables);
    p.show();
    p.tapTable("5");
    p.s.snapshot("floorplan-selected-" + caseName({ GetParam(), 0 }));
    EXPECT_EQ(Globals.nSelectedTable, "5");
    const auto& c = Globals.colours;
    auto* five = p.table("5");
    if (modern()) {
        // The modern look marks a selection by the outline alone, so the fill can go on showing
        // the state.
        EXPECT_TRUE(sameColour(five->shape->stroke().color, c.tableZhushSelectedTableColor));
    } else {
        // The classic look exchanges the two: the fill takes the colour that outlines unselected
        // tables, and the outline takes the fill of an empty table.
        EXPECT_TRUE(sameColour(fillOf(*five), c.tableSelectedFillColor));
        EXPECT_TRUE(sameColour(five->shape->stroke().color, c.tableZhushEmptyTableColor));
    }
    auto rows = p.infoRows();
    // The rows are read by index below, so a wrong number must end the test here.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]->text(), "Mara Quill");
    EXPECT_TRUE(rows[0]->font().bold);
    // Text 390 stands between the number and the label because table 5 is busy; the label is the
    // TEXT of the check list entry.
    EXPECT_EQ(rows[1]->text(), language::get(80) + "5 " + language::get(390) + " - Birthday");
    EXPECT_EQ(rows[2]->text(), language::get(81) + "3, " + language::get(82) + g_szCurrency + "14.50");
    // The last text depends on the printed bill: 34 for table 5, which has none, and 33 for table
    // 7 further down.
    EXPECT_EQ(rows[3]->text(), language::get(83) + "3.  " + language::get(84) + language::get(34));
    if (modern())
        EXPECT_TRUE(sameColour(rows[0]->color(), c.black));
    else
        EXPECT_TRUE(sameColour(rows[0]->color(), c.green)) << "the signed-on clerk's own table";

    // Another clerk's table: that clerk's name, red in the classic look.
    p.tapTable("7");
    // The rows are bare pointers to children of the box, so they are collected again after each
    // touch and not kept across it.
    rows = p.infoRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]->text(), "Tobias Fenn");
    EXPECT_EQ(rows[3]->text(), language::get(83) + "-.  " + language::get(84) + language::get(33));
    if (!modern()) {
        EXPECT_TRUE(sameColour(rows[0]->color(), c.red));
        EXPECT_TRUE(sameColour(fillOf(*five), { 112 / 255.0, 30 / 255.0, 0 })) << "the highlight moved off";
    }

    // An empty table is highlighted without a box.
    p.tapTable("3");
    EXPECT_EQ(Globals.nSelectedTable, "3");
    EXPECT_TRUE(p.infoRows().empty());
    // infoRows is empty both when no box object exists and when it has no texts. This shows that
    // the second is the case here.
    ASSERT_TRUE(floorplan::plan().tableInfoBox);

    // With nobody signed on, every owner is another clerk.
    Globals.nCurrentClerk = 0;
    p.tapTable("5");
    rows = p.infoRows();
    ASSERT_EQ(rows.size(), 4u);
    if (!modern()) {
        EXPECT_TRUE(sameColour(rows[0]->color(), c.red));
    }
}

TEST_P(PlanLooks, ARefreshSelectsTheSelectedTableAgainWithItsNewFigures)
{
    p.useList(kOpenTables);
    p.show();
    p.tapTable("5");
    p.useList("<TABLE><NUMBER>5</NUMBER><ITEMS>4</ITEMS><TOTAL>19.00</TOTAL><CLERK>1</CLERK><COVERS>3</COVERS></TABLE>");
    // Stands in for the end of a refresh: the new list is already current, and this call repaints
    // the tables and selects the marked one again.
    floorplan::DrawTablesAfterSyncFinished();
    auto rows = p.infoRows();
    ASSERT_EQ(rows.size(), 4u);
    // Items and total went from 3 and 14.50 to 4 and 19.00, so old rows left in place would be
    // noticed.
    EXPECT_EQ(rows[2]->text(), language::get(81) + "4, " + language::get(82) + g_szCurrency + "19.00");
    EXPECT_EQ(rows[1]->text(), language::get(80) + "5") << "no longer busy, no text";

    // Closed on the till meanwhile: still highlighted, no box.
    p.useList("");
    floorplan::DrawTablesAfterSyncFinished();
    EXPECT_EQ(Globals.nSelectedTable, "5");
    EXPECT_TRUE(p.infoRows().empty());
    if (!modern())
        EXPECT_TRUE(sameColour(fillOf(*p.table("5")), Globals.colours.tableSelectedFillColor));
    else
        EXPECT_TRUE(sameColour(p.table("5")->shape->stroke().color, Globals.colours.tableZhushSelectedTableColor));
}

TEST_P(PlanLooks, ADragThatEndsOnAnotherTableSelectsThatTableAndLeavesThePlan)
{
    p.show();
    auto* view = floorplan::floorPlanView();
    ASSERT_NE(view, nullptr);
    // Taken before the drag, because the view would follow the finger if the touch had begun
    // beside a table.
    const dev::Point before = view->position();
    p.s.h.drag(p.centreOf("1"), p.centreOf("2"));
    p.s.h.advance(5);
    // The table under the finger at its release counts, not table 1 where the touch began.
    EXPECT_EQ(Globals.nSelectedTable, "2");
    EXPECT_EQ(view->position(), before) << "a touch that begins on a table does not move the plan";
}

TEST_P(PlanLooks, TheNavigationButtonsStandWhereTheLookPutsThem)
{
    p.show();
    const dev::Rect safe = lib::safeArea();
    const double h = floorplan::navButtonHeight();
    if (modern()) {
        // The bottom row of five, a fifth of the width each; the level buttons on the top bar.
        const char* row[] = { "cancel", "sync", "reset", "number", "open" };
        for (int i = 0; i < 5; ++i) {
            auto* b = p.navButton(row[i]);
            ASSERT_NE(b, nullptr) << row[i];
            // Button i starts at i fifths of the safe width, so "number", with i = 3, starts at 60
            // percent of it.
            EXPECT_NEAR(b->x(), safe.x + i * 0.2 * safe.width, 1e-6) << row[i];
            EXPECT_NEAR(b->y(), safe.y + safe.height - h, 1e-6) << row[i];
        }
        auto* bar = p.navButton("topBar");
        ASSERT_NE(bar, nullptr);
        // The bar is half as high as the smaller of a button's width and height, and is shorter
        // than the safe width by the same amount. With a width of 320 and a button height of 60
        // this gives min(64, 60) / 2 = 30 and a bar of 290.
        const double s = std::min(0.2 * safe.width, h) / 2;
        EXPECT_NEAR(bar->height(), s, 1e-6);
        EXPECT_NEAR(bar->width(), safe.width - s, 1e-6);
        EXPECT_NE(p.navButton("level-down"), nullptr);
        EXPECT_NE(p.navButton("level-up"), nullptr);
        EXPECT_EQ(floorplan::plan().levelText->text(), language::get(86) + "1");
    } else {
        // The column at the right edge, from the bottom: cancel, sync, reset, down, up,
        // number, open.
        const char* column[] = { "cancel", "sync", "reset", "level-down", "level-up", "number", "open" };
        for (int i = 0; i < 7; ++i) {
            auto* b = p.navButton(column[i]);
            ASSERT_NE(b, nullptr) << column[i];
            // A button's y is its top edge, hence i + 1: cancel starts one height above the bottom
            // and open seven.
            EXPECT_NEAR(b->y(), safe.y + safe.height - (i + 1) * h, 1e-6) << column[i];
            // Adding the button's width gives its right edge, which may be up to a point away from
            // the edge of the safe area.
            EXPECT_NEAR(b->x() + Globals.floorPlanButtonSize, safe.x + safe.width, 1) << column[i];
        }
    }
}

TEST_P(PlanLooks, LevelButtonsShowOneLevelAtATimeWithinTheLayout)
{
    p.show();
    // The sample layout has two levels, so a single step reaches the top and a second one must
    // have no effect.
    auto& levels = floorplan::plan().layoutGroups;
    if (modern()) {
        p.s.tap(*p.navButton("level-up"));
    } else {
        p.tapNav("level-up");
    }
    EXPECT_EQ(Globals.floorPlanLevel, 2);
    EXPECT_FALSE(levels.at(1).group->isVisible());
    EXPECT_TRUE(levels.at(2).group->isVisible());
    EXPECT_EQ(floorplan::plan().levelText->text(), language::get(86) + "2");
    p.tapNav("level-up");
    EXPECT_EQ(Globals.floorPlanLevel, 2) << "the highest level stays";
    p.tapNav("level-down");
    // The first touch goes from 2 to 1, the second would leave the layout and is ignored.
    p.tapNav("level-down");
    EXPECT_EQ(Globals.floorPlanLevel, 1) << "level 1 stays";
    EXPECT_TRUE(levels.at(1).group->isVisible());
}

// Texts longer than a table or the info box: the classic table keeps its number clear and
// its texts on one line inside it; the info box wraps a long row and grows to hold it.
TEST_P(PlanLooks, LongTextsStayOnTheirTablesAndInsideTheInfoBox)
{
    // Table 1 has a short preset text, 5 a long one and a long live text, 7 is round, and 30 has
    // only a live text. The layout is replaced before show(), which builds the tables from it.
    g_tTables = tablesFromReply(*ostest::parseXml(
        "<TABLES>"
        "<TABLE number=\"1\" tablenumber=\"1\" level=\"1\" shape=\"square\" left=\"20\" top=\"20\" width=\"60\" "
        "height=\"60\" text=\"Window\" seats=\"2\"/>"
        "<TABLE number=\"5\" tablenumber=\"5\" level=\"1\" shape=\"square\" left=\"100\" top=\"20\" width=\"60\" "
        "height=\"60\" text=\"Birthday party\" seats=\"4\"/>"
        "<TABLE number=\"7\" tablenumber=\"7\" level=\"1\" shape=\"circle\" left=\"180\" top=\"20\" width=\"90\" "
        "height=\"90\" text=\"Round\" seats=\"8\"/>"
        "<TABLE number=\"30\" tablenumber=\"30\" level=\"1\" shape=\"square\" left=\"20\" top=\"120\" width=\"60\" "
        "height=\"60\"/>"
        "</TABLES>"));
    // Longer than a table and longer than a row of the box, so the same text tests the cut on the
    // table and the wrap in the box.
    const std::string guest = "Hendry party, 8 guests - is this the right table?";
    p.useList("<TABLE><NUMBER>5</NUMBER><ITEMS>3</ITEMS><TOTAL>14.50</TOTAL><CLERK>1</CLERK><COVERS>8</COVERS><TEXT>" + guest
              + "</TEXT></TABLE><TABLE><NUMBER>30</NUMBER><TEXT>Smith</TEXT></TABLE>");
    p.show();
    p.tapTable("5");

    // Only the classic look is held to these text positions; the info box further down is checked
    // in both looks.
    if (!modern()) {
        for (const char* number : { "1", "5", "7", "30" }) {
            SCOPED_TRACE(number);
            auto* t = p.table(number);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->numberText->font().size, Globals.floorplanTableNumberSize) << "the number keeps its size";
            // In the level's own points: every object here stands on its centre.
            const double numberTop = t->numberText->y() - t->numberText->height() / 2;
            // The top of the text plus the font's ascent is the line on which the digits stand.
            const double baseline = numberTop + t->numberText->layout().metrics.ascent;
            // Digits are taken to be three quarters of the font size high: at size 20 their top
            // lies 15 points above the baseline. This is tighter than the text's own box, which
            // has empty space over the digits.
            const double digitsTop = baseline - 0.75 * Globals.floorplanTableNumberSize;
            const double shapeTop = t->centre.y - t->drawnHeight / 2, shapeBottom = t->centre.y + t->drawnHeight / 2;
            for (dev::Text* text : { t->presetText.get(), t->tableText.get() }) {
                // A single blank stands for no text, so there is nothing to measure.
                if (text->text() == " ")
                    continue;
                const double top = text->y() - text->height() / 2, bottom = text->y() + text->height() / 2;
                EXPECT_TRUE(text->isVisible()) << text->text();
                EXPECT_EQ(text->layout().lines.size(), 1u) << text->text();
                // A text may take up four fifths of the drawn width: 44.8 points on a table drawn
                // 56 wide.
                EXPECT_LE(text->width(), 0.8 * t->drawnWidth + 1e-6) << text->text();
                EXPECT_GE(top, shapeTop) << text->text();
                EXPECT_LE(bottom, shapeBottom) << text->text();
                // The preset text belongs under the number and the till's live text over it, so
                // each is held to its own side of the digits.
                if (text == t->presetText.get())
                    EXPECT_GE(top, baseline) << "below the digits: " << text->text();
                else
                    EXPECT_LE(bottom, digitsTop) << "above the digits: " << text->text();
            }
        }
        EXPECT_EQ(p.table("1")->presetText->text(), "Window") << "a short text shrinks rather than being cut";
        // The three UTF-8 bytes of the ellipsis character. size() counts bytes, so cutting
        // ellipsis.size() from the end removes exactly this one character.
        const std::string ellipsis = "\xE2\x80\xA6";
        const std::string& party = p.table("5")->presetText->text();
        EXPECT_TRUE(party.size() > ellipsis.size() && party.ends_with(ellipsis)) << party;
        // What is left before the ellipsis must be an unchanged beginning of the layout's text.
        EXPECT_TRUE(std::string("Birthday party").starts_with(party.substr(0, party.size() - ellipsis.size())));
        EXPECT_TRUE(p.table("5")->tableText->text().ends_with(ellipsis)) << p.table("5")->tableText->text();
        EXPECT_EQ(p.table("5")->liveLabel, guest) << "the table keeps the whole text";
        EXPECT_EQ(p.table("30")->tableText->text(), "Smith");
    }

    // The box holds every row, wrapped to its width, one under the other.
    auto rows = p.infoRows();
    ASSERT_EQ(rows.size(), 4u);
    // Unlike the entry in kOpenTables this one has no BUSY element, so the dash follows the number
    // directly.
    EXPECT_EQ(rows[1]->text(), language::get(80) + "5 - " + guest) << "the box shows the text whole";
    auto& infoBox = floorplan::plan().tableInfoBox;
    ASSERT_TRUE(infoBox);
    // The first child gives the outline of the box; the texts lie over it.
    const dev::Rect box = infoBox->child(0)->contentBounds();
    // Holds the bottom of the row before, so that each row is checked to start at or below it; the
    // first one is held to the top of the box.
    double above = box.y;
    for (dev::Text* row : rows) {
        const dev::Rect r = row->contentBounds();
        EXPECT_GE(r.x, box.x) << row->text();
        EXPECT_LE(r.right(), box.right()) << row->text();
        EXPECT_GE(r.y, above - 1e-6) << row->text();
        EXPECT_LE(r.bottom(), box.bottom()) << row->text();
        above = r.bottom();
    }
    EXPECT_GT(rows[1]->layout().lines.size(), 1u) << "the long row wraps";
    EXPECT_GT(box.height, 60) << "and the box grows for it";
    p.s.snapshot("floorplan-long-texts-" + caseName({ GetParam(), 0 }));
    // The same plan at full size, to read the tables.
    auto* view = floorplan::floorPlanView();
    ASSERT_NE(view, nullptr);
    // The view is rescaled only after all positions have been checked, so the second picture
    // cannot change a result.
    view->setScale(1);
    view->setPosition(lib::safeArea().x + 20, lib::safeArea().y + 110);
    p.s.snapshot("floorplan-long-texts-zoomed-" + caseName({ GetParam(), 0 }));
}

// Before any refresh there is no time to show; after one, the time stands on one line
// inside the screen.
TEST_P(PlanLooks, TheLastUpdateLineWaitsForATimeThenFitsOnOneLine)
{
    p.show();
    // A reference to the plan's own member, so the checks after the refresh look at the line the
    // plan holds then.
    auto& line = floorplan::plan().lastUpdateText;
    ASSERT_TRUE(line);
    // A list that was never refreshed has the timestamp "0", which must not be shown as if it were
    // a time.
    EXPECT_EQ(line->text(), "") << "not \"" << language::get(78) << "0\"";
    p.useList(kOpenTables);
    floorplan::DrawTablesAfterSyncFinished();
    EXPECT_EQ(line->text(), language::get(78) + kStamp);
    EXPECT_EQ(line->layout().lines.size(), 1u);
    const dev::Rect r = line->contentBounds();
    const dev::Rect safe = lib::safeArea();
    EXPECT_GE(r.y, safe.y + 2) << "clear of the top edge";
    EXPECT_LE(r.right(), safe.right());
    EXPECT_GE(r.x, safe.x);
    if (!modern()) {
        // The classic line ends 5 points inside the right edge, with its middle 10 points below
        // the top of the safe area.
        EXPECT_NEAR(r.right(), safe.right() - 5, 1e-6);
        EXPECT_NEAR(r.centre().y, safe.y + 10, 1e-6);
    }
}

// Every case in kAllCases runs all the PlanLooks tests, named by caseName.
INSTANTIATE_TEST_SUITE_P(Looks, PlanLooks, ::testing::ValuesIn(kAllCases), caseName);

// ---- the modern states ----

struct StateCase {
    const char* label;
    const char* seats;   // the layout's seats attribute, "" for none
    const char* entry;   // the check list's entry for the table, "" when not listed
    const char* icon;    // the icon shown
    const char* count;   // the count shown, "" when hidden
    // True when the icon makes room for a count beside it; otherwise it stands on the centre of
    // the table.
    bool iconMovedLeft;
};
// googletest finds this by the argument's type and prints the label in a failure instead of the
// raw bytes of the struct.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.label; }

class ModernStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(ModernStates, ShowTheirIconAndCount)
{
    const StateCase& c = GetParam();
    Plan p(Shape::Portrait, true);
    // The first character tells whether there is a text. Without one the attribute is left out
    // entirely, which is not the same input as an empty seats attribute.
    const std::string seats = *c.seats ? std::string(" seats=\"") + c.seats + "\"" : "";
    g_tTables = tablesFromReply(*ostest::parseXml(
        "<TABLES><TABLE number=\"1\" tablenumber=\"1\" level=\"1\" shape=\"square\" left=\"0\" top=\"0\" "
        "width=\"100\" height=\"100\"" + seats + "/></TABLES>"));
    // An empty entry leaves the table off the list altogether, and that is what makes it free.
    p.useList(*c.entry ? std::string("<TABLE><NUMBER>1</NUMBER>") + c.entry + "</TABLE>" : "");
    p.show();
    auto* t = p.table("1");
    ASSERT_NE(t, nullptr);
    const std::pair<const char*, dev::Image*> icons[] = {
        { "chair", t->chairIcon.get() }, { "occupied", t->occupiedIcon.get() }, { "bill", t->billIcon.get() }
    };
    // An icon that was not made is a null pointer and counts as hidden, so exactly the icon named
    // by the case may be visible.
    for (const auto& [name, image] : icons) {
        // An icon whose state was never shown is not made at all.
        EXPECT_EQ(image && image->isVisible(), std::string(name) == c.icon) << name;
        if (image && std::string(name) == c.icon) {
            // The shift is 18 percent of the drawn width. A table 100 wide is drawn 99 wide in the
            // modern look, so its icon moves left by 17.82 points.
            EXPECT_NEAR(image->x(), c.iconMovedLeft ? t->centre.x - 0.18 * t->drawnWidth : t->centre.x, 1e-6);
        }
    }
    // A case with an empty count expects the text to be hidden, not to be visible with nothing in
    // it.
    EXPECT_EQ(t->tableSeatCountText->isVisible(), *c.count != 0);
    if (*c.count) {
        EXPECT_EQ(t->tableSeatCountText->text(), c.count);
    }
}

// The count is COVERS if that is a number above zero, otherwise the layout's seats; with neither
// it is hidden. Covers of "-", 0 or -2 therefore fall back, and with 4 seats show 4. Both sources
// stop at 9999, so 1e20 shows as that.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModernStates,
    ::testing::Values(StateCase { "empty without seats", "", "", "chair", "", false },
                      StateCase { "empty with seats", "4", "", "chair", "4", true },
                      StateCase { "covers not a number take the seats", "4", "<COVERS>-</COVERS>", "occupied", "4", true },
                      StateCase { "covers given", "4", "<COVERS>3</COVERS>", "occupied", "3", true },
                      StateCase { "no covers and no seats", "", "<COVERS>0</COVERS>", "occupied", "", false },
                      StateCase { "bill printed", "2", "<COVERS>5</COVERS><BILLPRINTED/>", "bill", "5", true },
                      StateCase { "negative covers take the seats", "4", "<COVERS>-2</COVERS>", "occupied", "4", true },
                      StateCase { "covers beyond any table", "", "<COVERS>1e20</COVERS>", "occupied", "9999", true },
                      StateCase { "seats beyond any table", "1e20", "", "chair", "9999", true }),
    testing_support::ByLabel {});

TEST(ModernStateChanges, ARepeatDoesNothingAndAnotherStateSwapsTheIcon)
{
    Plan p(Shape::Portrait, true);
    p.useList("<TABLE><NUMBER>3</NUMBER><COVERS>2</COVERS></TABLE>");
    p.show();
    auto* t = p.table("3");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->type, "Occupied");
    // A repeat with the same count leaves the shape as it is, even a count changed by hand.
    t->tableSeatCountText->setText("x");
    // State and count equal the present ones, so the call must return without writing; the "x" set
    // by hand would be overwritten otherwise.
    t->setOccupied("2");
    EXPECT_EQ(t->tableSeatCountText->text(), "x");
    // A new count in the same state is no repeat and has to be written.
    t->setOccupied("3");
    EXPECT_EQ(t->tableSeatCountText->text(), "3");
    t->setBillPrinted("3");
    EXPECT_EQ(t->type, "BillPrinted");
    EXPECT_TRUE(t->billIcon->isVisible());
    EXPECT_FALSE(t->occupiedIcon->isVisible());
    // An icon moved left for a count keeps its place when a later state hides the count.
    const double left = t->billIcon->x();
    // Without this the layout's seats could take the place of the zero covers below, and the count
    // would stay visible.
    t->tParams.seats.reset();
    t->setBillPrinted("0");
    EXPECT_FALSE(t->tableSeatCountText->isVisible());
    // A change of state does not centre the icon again, which a table made without a count would
    // have.
    EXPECT_DOUBLE_EQ(t->billIcon->x(), left);
}

TEST(ModernStateChanges, OldColoursPaintOpenTablesTheOlderWay)
{
    Plan p(Shape::Portrait, true);
    // Set before show(), because the tables take their colours when they are drawn.
    Globals.useOldColours = true;
    p.useList(kOpenTables);
    p.show();
    EXPECT_TRUE(sameColour(fillOf(*p.table("5")), Globals.colours.tableOpenFillColor));
    // With the old colours a printed bill changes the fill and the outline, whereas the newer ones
    // leave both as for an open table.
    EXPECT_TRUE(sameColour(fillOf(*p.table("7")), Globals.colours.tableZhushPrintedTableColor));
    EXPECT_TRUE(sameColour(p.table("7")->shape->stroke().color, Globals.colours.tableZhushPrintedTableColor));
}

// The state marks as a waiter sees them, at the smallest, the usual and the largest scale
// of the plan and with either set of colours: every copy of a mark looks alike, and the
// free, occupied and bill-printed marks differ in colour, not only in a few pixels.
TEST(ModernStateMarks, TellTheStatesApartAtEveryScaleOfThePlan)
{
    // The test compares rendered pixels, so it is skipped, not failed, where nothing can render.
    if (!dev::sceneRenderer())
        GTEST_SKIP() << "no renderer in this build";
    for (bool oldColours : { false, true }) {
        Plan p(Shape::Portrait, true);
        Globals.useOldColours = oldColours;
        // 5 and 7 open, 7 with its bill printed; the others free.
        p.useList(kOpenTables);
        p.show();
        auto* view = floorplan::floorPlanView();
        ASSERT_NE(view, nullptr);
        // The scales run from marks only a few pixels across to marks that may be larger than the
        // picture.
        for (double scale : { 0.2, 0.4, 1.0, 3.5 }) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (oldColours ? ", old colours" : ""));
            view->setScale(scale);
            // Pixels for each point, used both for the rendering and for turning the icon's bounds
            // into pixel indexes.
            const double pixels = 2;
            const dev::Rect visible = lib::visibleArea();
            // The mean colour of a mark, rendered with the plan moved to put it mid-screen.
            auto meanOver = [&](const dev::DisplayObject& icon) {
                const dev::Point at = icon.contentBounds().centre();
                const dev::Point mid = lib::contentArea().centre();
                // Moves the view by the distance between the mark and the middle of the screen.
                // The added fractions keep the mark off whole points, so its edges are sampled
                // between pixels.
                view->setPosition(view->x() + mid.x - at.x + 0.37, view->y() + mid.y - at.y + 0.29);
                auto img = p.s.h.render(pixels);
                EXPECT_TRUE(img);
                // The lambda returns a colour, so ASSERT cannot be used in it; the failure is
                // noted above and black is returned to let the test go on.
                if (!img)
                    return dev::Color {};
                // The bounds are read again because the move above has changed them.
                const dev::Rect r = icon.contentBounds();
                double sum[3] = { 0, 0, 0 };
                int n = 0;
                // Only pixels lying wholly inside the mark are counted. If it reaches from 10.4 to
                // 20.4 in pixels, rows 11 to 19 are taken, and the half-covered ones at the edges
                // cannot tint the mean.
                for (int y = static_cast<int>(std::ceil((r.y - visible.y) * pixels)); y < (r.bottom() - visible.y) * pixels - 1; ++y)
                    for (int x = static_cast<int>(std::ceil((r.x - visible.x) * pixels)); x < (r.right() - visible.x) * pixels - 1; ++x) {
                        // A mark that is larger than the screen reaches beyond the picture, and
                        // those pixels do not exist.
                        if (x < 0 || y < 0 || x >= img->width || y >= img->height)
                            continue;
                        const dev::Color c = img->at(x, y);
                        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
                        ++n;
                    }
                EXPECT_GT(n, 0);
                // With no pixel counted the divisor becomes 1, so the failure reported above is
                // not joined by a division by zero.
                return dev::Color { sum[0] / std::max(n, 1), sum[1] / std::max(n, 1), sum[2] / std::max(n, 1), 1 };
            };
            auto distance = [](const dev::Color& a, const dev::Color& b) {
                // The straight distance between two colours in the unit range: 0 for equal ones
                // and about 1.73 between black and white.
                return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
            };
            // Icons are made only when their state is first shown, so all three are checked before
            // they are dereferenced.
            ASSERT_TRUE(p.table("1")->chairIcon && p.table("5")->occupiedIcon && p.table("7")->billIcon);
            // Each call moves the plan and renders it anew, so the marks are measured one after
            // the other, each at the same place on the screen.
            const dev::Color chair = meanOver(*p.table("1")->chairIcon);
            const dev::Color occupied = meanOver(*p.table("5")->occupiedIcon);
            const dev::Color bill = meanOver(*p.table("7")->billIcon);
            // Told apart by hue: the free mark is the table's slate grey and white, the
            // occupied one clearly red, the bill-printed one clearly bluer than the free.
            const double chairBlue = chair.b - chair.r;
            EXPECT_LT(std::abs(chairBlue), 0.12) << "the free mark is white on the table's grey";
            EXPECT_GT(occupied.r - occupied.b, 0.12) << "the occupied mark is red";
            EXPECT_GT(bill.b - bill.r, chairBlue + 0.12) << "the bill-printed mark is blue";
            EXPECT_GT(distance(bill, occupied), 0.25);
            // Two free tables of one size, at different places: their marks look alike.
            ASSERT_TRUE(p.table("2")->chairIcon);
            // Far below the 0.25 demanded between two states, so a difference between copies
            // cannot be taken for a change of state.
            EXPECT_LT(distance(meanOver(*p.table("2")->chairIcon), chair), 0.04);
        }
        // At full size, to see the marks.
        view->setScale(1);
        view->setPosition(lib::safeArea().x - 10, lib::safeArea().y + 80);
        p.s.snapshot(std::string("floorplan-marks-") + (oldColours ? "old-colours-" : "") + "PortraitModern");
        // The palette switch is global and would otherwise stay on after the last round.
        Globals.useOldColours = false;
    }
}

// ---- texts on the tables ----

TEST(TableTexts, ClassicTablesShowSeatsPresetAndLiveTextOnce)
{
    Plan p(Shape::Portrait, false);
    // Table 1 has every kind of text the layout can give and table 2 has none, so each serves as
    // the contrast to the other.
    g_tTables = tablesFromReply(*ostest::parseXml(
        "<TABLES><TABLE number=\"1\" tablenumber=\"1\" level=\"1\" shape=\"square\" left=\"0\" top=\"0\" "
        "width=\"80\" height=\"80\" text=\"Window\" seats=\"2\"/>"
        "<TABLE number=\"2\" tablenumber=\"2\" level=\"1\" shape=\"square\" left=\"100\" top=\"0\" "
        "width=\"80\" height=\"80\"/></TABLES>"));
    // The live text of table 1 equals its preset text on purpose, to show that it is not drawn
    // twice.
    p.useList("<TABLE><NUMBER>1</NUMBER><TEXT>Window</TEXT></TABLE><TABLE><NUMBER>2</NUMBER><TEXT>Smith</TEXT></TABLE>");
    p.show();
    auto* window = p.table("1");
    auto* plain = p.table("2");
    ASSERT_TRUE(window && plain);
    // The seat text exists only for a table with seats, so the pointer is tested before its text
    // is read.
    ASSERT_TRUE(window->seatText);
    EXPECT_EQ(window->seatText->text(), "2");
    EXPECT_FALSE(plain->seatText) << "no seats, no count";
    EXPECT_EQ(window->presetText->text(), "Window");
    EXPECT_EQ(window->tableText->text(), " ") << "the till's text repeats the preset text";
    EXPECT_EQ(plain->presetText->text(), " ");
    EXPECT_EQ(plain->tableText->text(), "Smith");
    // The drawn table gets a single blank as its preset text, but the layout entry must stay
    // unset, or a rebuild would take the blank for a text from the till.
    EXPECT_FALSE(g_tTables->level(1)[1].presetText) << "the blank stays on the plan, not in the layout";
    EXPECT_EQ(window->numberText->font().size, Globals.floorplanTableNumberSize);
}

TEST(TableTexts, AModernNumberTooTallForItsTableShrinksToFit)
{
    Plan p(Shape::Portrait, true);
    g_tTables = tablesFromReply(*ostest::parseXml(
        "<TABLES><TABLE number=\"1\" tablenumber=\"1\" level=\"1\" shape=\"square\" left=\"0\" top=\"0\" "
        "width=\"40\" height=\"30\"/></TABLES>"));
    p.show();
    auto* t = p.table("1");
    ASSERT_NE(t, nullptr);
    // The scaled height comes to 40 percent of the drawn height: 11.6 points on a table drawn 29
    // high.
    EXPECT_NEAR(t->numberText->height() * t->numberText->yScale(), 0.4 * t->drawnHeight, 1e-6);
    // Equal factors keep the digits in proportion; the number gets smaller, not flatter.
    EXPECT_EQ(t->numberText->xScale(), t->numberText->yScale());
}

// ---- the till's geometry ----

struct GeometryCase {
    const char* label;
    const char* attributes;
    // False when the table must be left out because its geometry cannot be read.
    bool drawn;
    // Read only for a table that is drawn; the cases that are left out hold 0 here.
    double width;  // the layout's width as the plan uses it
};
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.label; }

class TillGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(TillGeometry, IsCheckedBeforeItIsDrawn)
{
    const GeometryCase& c = GetParam();
    Plan p(Shape::Portrait, false);
    // Table 2 has plain geometry and comes after the doubtful one, so it also shows that a bad
    // entry does not end the drawing.
    g_tTables = tablesFromReply(*ostest::parseXml(std::string("<TABLES><TABLE number=\"1\" tablenumber=\"1\" level=\"1\" ")
                                                  + c.attributes + "/><TABLE number=\"2\" tablenumber=\"2\" level=\"1\" "
                                                  "left=\"0\" top=\"0\" width=\"50\" height=\"50\"/></TABLES>"));
    p.show();
    ASSERT_NE(p.table("2"), nullptr) << "the other tables are drawn";
    auto* t = p.table("1");
    // Stops on a mismatch in either direction, so the checks below run only for a table that is
    // both expected and present.
    ASSERT_EQ(t != nullptr, c.drawn);
    if (t) {
        EXPECT_EQ(t->tParams.width, c.width);
        // The classic look draws 4 points less than the layout gives, so a width of 2 would come
        // out as -2; the drawn size must stop at 1.
        EXPECT_GE(t->drawnWidth, 1);
        EXPECT_GE(t->drawnHeight, 1);
        EXPECT_TRUE(std::isfinite(t->shape->contentBounds().x));
    }
}

// A number that is too small is kept or raised to 1, and a missing one also becomes 1, but a word
// in place of a number removes the table: -30 gives a width of 1, "wide" gives no table.
INSTANTIATE_TEST_SUITE_P(
    Cases, TillGeometry,
    ::testing::Values(GeometryCase { "narrow", "left=\"10\" top=\"10\" width=\"2\" height=\"0\"", true, 2 },
                      GeometryCase { "negative", "left=\"10\" top=\"10\" width=\"-30\" height=\"20\"", true, 1 },
                      GeometryCase { "missing", "", true, 1 },
                      GeometryCase { "text", "left=\"ten\" top=\"10\" width=\"20\" height=\"20\"", false, 0 },
                      GeometryCase { "text size", "left=\"10\" top=\"10\" width=\"wide\" height=\"20\"", false, 0 }),
    testing_support::ByLabel {});

// ---- the fixed level ----

TEST(FixedLevel, OutOfRangeIsLoggedAndIgnoredForTheRun)
{
    Plan p(Shape::Portrait, false);
    Globals.fixFloorplanToLevel = true;
    // The sample layout ends at level 2, so 3 cannot be shown.
    Globals.floorplanFixedLevel = 3;
    p.show();
    EXPECT_EQ(Globals.floorPlanLevel, 1);
    // consoleIndexOf gives the position of the line in the log, so 0 or more means that it was
    // written.
    EXPECT_GE(p.s.consoleIndexOf("WARNING: floorplan is fixed to something silly, ignoring that"), 0);
    EXPECT_EQ(p.navButton("level-up"), nullptr) << "the bar was made before the test";
    p.tapNav("cancel");
    // Ignoring the level must not change the stored choice, which might fit a later layout.
    EXPECT_TRUE(Globals.fixFloorplanToLevel) << "the setting the clerk made is kept, also in the file";
    EXPECT_NE(p.s.readDoc("GlobalSettings.xml").find("<FIXFLOORPLANTOLEVEL>true</FIXFLOORPLANTOLEVEL>"),
              std::string::npos);
    // Without this flag show() would bring back the plan already built, whose bar has no level
    // buttons.
    Globals.rebuildFloorplan = true;
    p.show();
    ASSERT_NE(p.navButton("level-up"), nullptr) << "the next build has them";
    p.tapNav("level-up");
    EXPECT_EQ(Globals.floorPlanLevel, 2) << "and they work";
}

TEST(FixedLevel, InRangeShowsThatLevelAndTheLevelButtonsDoNothing)
{
    for (bool modern : { false, true }) {
        SCOPED_TRACE(modern ? "modern" : "classic");
        Plan p(Shape::Portrait, modern);
        Globals.fixFloorplanToLevel = true;
        // Level 2 is not the one shown by default, so the checks can tell that the setting took
        // effect.
        Globals.floorplanFixedLevel = 2;
        p.show();
        EXPECT_EQ(Globals.floorPlanLevel, 2);
        EXPECT_TRUE(floorplan::plan().layoutGroups.at(2).group->isVisible());
        if (modern) {
            // The modern top bar keeps its level buttons when the level is fixed, so here the
            // touch itself must be without effect.
            p.tapNav("level-down");
            EXPECT_EQ(Globals.floorPlanLevel, 2);
        } else {
            EXPECT_EQ(p.navButton("level-down"), nullptr) << "the classic column leaves them out";
            EXPECT_NE(p.navButton("cancel"), nullptr);
        }
    }
}

// ---- button height ----

struct HeightCase {
    const char* label;
    Shape shape;
    double buttonHeight;
    // A seventh of the excess is taken from each button. Landscape at 60 needs 60 * 1.0625 * 7 =
    // 446.25 in a room of 302; the excess of 144.25 takes off about 20.61 and leaves 39.39.
    // Portrait at 70 needs 520.625 in 456 and ends at about 60.77. Portrait at 60 needs 446.25 and
    // stays as it is.
    double expected;
};
void PrintTo(const HeightCase& c, std::ostream* os) { *os << c.label; }

class ButtonHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(ButtonHeight, FitsSevenButtonsBetweenTheTopBarAndTheBottom)
{
    const HeightCase& c = GetParam();
    Plan p(c.shape, false);
    // Changed before show(), because the column is laid out when the plan is built.
    Globals.floorPlanButtonHeight = c.buttonHeight;
    p.show();
    EXPECT_NEAR(floorplan::navButtonHeight(), c.expected, 1e-9);
    auto* cancel = p.navButton("cancel");
    auto* open = p.navButton("open");
    ASSERT_TRUE(cancel && open);
    // Cancel is the lowest button and open the seventh, so six heights lie between their tops. The
    // gap of a sixteenth counts for the fit but not for the placing.
    EXPECT_NEAR(cancel->y() - open->y(), 6 * c.expected, 1e-6) << "placed exactly one height apart";
    EXPECT_GE(open->y(), lib::safeArea().y + Globals.topBarHeight - 1e-6);
}

// The room is the safe height less the top bar, and 6 more points when upright; seven
// buttons need seven heights and gaps of a sixteenth.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonHeight,
    ::testing::Values(HeightCase { "portrait fits", Shape::Portrait, 60, 60 },
                      HeightCase { "landscape fits", Shape::Landscape, 40, 40 },
                      HeightCase { "landscape shrinks", Shape::Landscape, 60, 60 - (60 * 1.0625 * 7 - (320 - 18)) / 7 },
                      HeightCase { "portrait shrinks", Shape::Portrait, 70, 70 - (70 * 1.0625 * 7 - (480 - 18 - 6)) / 7 }),
    testing_support::ByLabel {});

// ---- showing, hiding and the dialog count ----

// A refresh that stays alive until the test lets it end, as one waiting for a slow till.
class PendingRefresh {
public:
    PendingRefresh()
    {
        tableStatusThread = dev::Coroutine<lib::Value>::create([](auto& ctx) -> dev::CoBody { co_await ctx.yield(); });
        // The first resume runs the body up to its yield; from then on the global thread counts as
        // a refresh that has not ended.
        tableStatusThread->resume({});
    }
    // Also covers a test that leaves early on a failed assertion, so no half-run coroutine stays
    // behind in the global.
    ~PendingRefresh() { finish(); }
    void finish()
    {
        // A test may call finish() itself before the destructor does, so an absent or ended
        // coroutine is not resumed again.
        if (tableStatusThread && !tableStatusThread->isDead())
            tableStatusThread->resume({});
        tableStatusThread.reset();
    }
};

class PlanLifecycle : public ::testing::Test {
protected:
    // Built anew for each test, always upright and in the modern look, since these tests turn on
    // the order of events and not on the look.
    Plan p { Shape::Portrait, true };
};

TEST_F(PlanLifecycle, ShowingCountsOnceAndHidingGivesTheCountBack)
{
    p.show();
    // Showing a plan that is already up must not count a second time, or a single hide would leave
    // the count at 1.
    p.show();
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);
    EXPECT_TRUE(dev::platform().screen().multitouch());
    p.tapNav("cancel");
    EXPECT_FALSE(floorplan::IsShowing());
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    // Multitouch is on only while the plan shows and is given back together with the count.
    EXPECT_FALSE(dev::platform().screen().multitouch());
    p.show();
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);
}

TEST_F(PlanLifecycle, AResizeWhileShowingRebuildsThePlanStillShowing)
{
    p.show();
    // A copy, not a reference, so it still names the old scene after the rebuild.
    auto before = floorplan::plan().floorPlanScene;
    p.s.turn(Shape::Landscape);
    EXPECT_TRUE(floorplan::IsShowing());
    EXPECT_NE(floorplan::plan().floorPlanScene, before);
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);
    // The flag is cleared by the rebuild; left set, it would make the next show build the plan
    // once more.
    EXPECT_FALSE(Globals.rebuildFloorplan);
}

TEST_F(PlanLifecycle, CancelDuringARefreshAbortsItAndHidesWithinSixWaits)
{
    p.show();
    // Created after the plan is shown and, as a local, ended before the fixture's Plan is
    // destroyed.
    PendingRefresh refresh;
    p.tapNav("cancel");
    EXPECT_TRUE(floorplan::IsShowing()) << "the hide waits for the refresh first";
    EXPECT_TRUE(comms::isAbortRequested());
    p.s.h.advance(550);
    EXPECT_TRUE(floorplan::IsShowing());
    // The hide is still pending after 550 ms and done after 650, so the last of the six waits runs
    // out between the two.
    p.s.h.advance(100);
    EXPECT_FALSE(floorplan::IsShowing()) << "after six waits the hide goes on";
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    comms::Abort(false);
}

// The plan removed while its hide waits for a refresh: by a resize, or by a show with a
// rebuild flagged. Its count comes back, and the waiting hide does nothing to the new plan.
TEST_F(PlanLifecycle, APlanRemovedWhileItsHideWaitsGivesItsCountBack)
{
    // The two ways share one Plan, so the second round also shows that the first left nothing
    // behind.
    for (bool byResize : { true, false }) {
        SCOPED_TRACE(byResize ? "resize" : "show with a rebuild");
        p.show();
        ASSERT_EQ(Globals.nDialogsOnScreen, 1);
        PendingRefresh refresh;
        // With the refresh alive this only starts the waiting: the plan stays up and keeps its
        // place in the count for now.
        floorplan::HideFloorPlan();
        if (byResize) {
            auto before = floorplan::plan().floorPlanScene;
            p.s.turn(Shape::Landscape);
            EXPECT_EQ(floorplan::plan().floorPlanScene, before) << "a plan on its way out is not built and shown again";
            EXPECT_TRUE(Globals.rebuildFloorplan);
            // Longer than all six waits together, so the hide has run its course by the time of
            // the check.
            p.s.h.advance(1000);
            EXPECT_FALSE(floorplan::IsShowing()) << "the waiting hide went on";
            EXPECT_EQ(Globals.nDialogsOnScreen, 0);
        } else {
            Globals.rebuildFloorplan = true;
            // The rebuild removes the waiting plan and shows a new one: 1 - 1 + 1 leaves the count
            // at 1. If the old plan kept its place it would be 2.
            p.show();
            EXPECT_TRUE(floorplan::IsShowing());
            EXPECT_EQ(Globals.nDialogsOnScreen, 1) << "the old plan's count came back, the new one's went up";
            p.s.h.advance(1000);
            EXPECT_TRUE(floorplan::IsShowing()) << "the old plan's waiting hide leaves the new plan alone";
            EXPECT_EQ(Globals.nDialogsOnScreen, 1);
            // Once the refresh has ended, the hide below has nothing to wait for and takes effect
            // within the call.
            refresh.finish();
            floorplan::HideFloorPlan();
            EXPECT_EQ(Globals.nDialogsOnScreen, 0);
        }
        refresh.finish();
        comms::Abort(false);
        // Both ways end in the same check: a plan built afresh must show, stay up and hide with
        // the count in balance.
        Globals.rebuildFloorplan = true;
        p.show();
        EXPECT_EQ(Globals.nDialogsOnScreen, 1);
        // Gives any timer left over from the earlier hide the time to fire while the new plan is
        // up.
        p.s.h.advance(1000);
        EXPECT_TRUE(floorplan::IsShowing());
        floorplan::HideFloorPlan();
        EXPECT_EQ(Globals.nDialogsOnScreen, 0);
        // The second round needs the upright screen to start from.
        p.s.turn(Shape::Portrait);
    }
}

TEST_F(PlanLifecycle, DestroyingAbortsTheRefreshAndHidesAtOnce)
{
    p.show();
    PendingRefresh refresh;
    // Unlike a hide, this does not wait for the running refresh: the checks follow with no time
    // passing in between.
    floorplan::destroyAll();
    EXPECT_TRUE(comms::isAbortRequested());
    EXPECT_FALSE(floorplan::IsShowing());
    EXPECT_FALSE(floorplan::floorPlan);
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_FALSE(dev::platform().screen().multitouch());
    comms::Abort(false);
}

TEST_F(PlanLifecycle, NothingBeneathThePlanCanBeTouched)
{
    p.show();
    const auto& scene = floorplan::plan().floorPlanScene;
    const dev::Rect content = lib::contentArea();
    // Nine points, in the corners, along the edges and in the middle, each 2 percent in from the
    // border so that it lies on the content.
    for (double fx : { 0.02, 0.5, 0.98 })
        for (double fy : { 0.02, 0.5, 0.98 }) {
            const dev::Point at { content.x + fx * content.width, content.y + fy * content.height };
            const auto chain = p.s.h.screen().hitChain(at);
            ASSERT_FALSE(chain.empty());
            bool inPlan = false;
            // Climbs from the object that is hit first through its parents; meeting the plan's
            // scene on the way proves that the plan receives the touch.
            for (const dev::DisplayObject* o = chain.front().get(); o; o = o->parent())
                inPlan = inPlan || o == scene.get();
            EXPECT_TRUE(inPlan) << "a touch at " << at.x << ", " << at.y << " reaches what lies beneath";
        }
}

TEST_F(PlanLifecycle, ALevelNoLongerOnTheTillShowsNoTablesUntilALevelButtonBringsItBack)
{
    // The layout has two levels, as if the till had dropped the one last shown.
    Globals.floorPlanLevel = 5;
    p.show();
    for (const auto& [level, layout] : floorplan::plan().layoutGroups)
        EXPECT_FALSE(layout.group->isVisible()) << level;
    p.tapNav("level-down");
    // The step down from 5 lands on the highest level that exists, not on 4.
    EXPECT_EQ(Globals.floorPlanLevel, 2);
    EXPECT_TRUE(floorplan::plan().layoutGroups.at(2).group->isVisible());
}

TEST_F(PlanLifecycle, WithASecondDialogOverThePlanTheButtonsDoNothing)
{
    p.show();
    // The alert counts as a dialog too, which brings the count to 2 with the plan beneath it.
    lib::showAlert({ .title = std::nullopt, .msg = "over the plan", .buttons = std::nullopt, .handler = {} });
    p.s.h.advance(5);
    ASSERT_EQ(Globals.nDialogsOnScreen, 2);
    // The action is called directly, because a touch would have to get past the alert.
    performNavButtonAction("cancel");
    performNavButtonAction("level-up");
    EXPECT_TRUE(floorplan::IsShowing());
    EXPECT_EQ(Globals.floorPlanLevel, 1);
}

TEST_F(PlanLifecycle, PokeToOpenRunsTheOpenActionAndARecolouringNever)
{
    Globals.floorplanPokeToOpen = true;
    p.show();
    // The selection is set without a touch, so that only the repainting below could trigger an
    // open.
    Globals.nSelectedTable = "3";
    floorplan::DrawTablesAfterSyncFinished();
    EXPECT_TRUE(floorplan::IsShowing()) << "a recolouring selects again without opening";
    // A foreground exchange holds the link: the open is refused with the till-busy alert and
    // the plan leaves, which shows the touch ran the open action.
    Globals.inComms = true;
    p.tapTable("5");
    // The selection is made before the open is tried, so it stands even though the open is
    // refused.
    EXPECT_EQ(Globals.nSelectedTable, "5");
    EXPECT_FALSE(floorplan::IsShowing());
    EXPECT_TRUE(p.infoRows().empty());
    // The flag is global and would make later tests find the link taken.
    Globals.inComms = false;
}

} // namespace
