// The floor plan against the sample till: when its status refresh asks the till for the
// list of open tables, what it does with the answer and with a till that fails, and a
// table sale made through the plan with the terminal's default settings.
//
// The terminal runs on virtual time; before each tick the test waits (in real time,
// bounded) for the till's next bytes on the connection the terminal is reading.
#include "screen_till.h"
#include "virtual_pump.h"

#include "core/text/language.h"
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"
#include "floorplan/planview.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Puts the floor plan on top of the screen-and-till fixture. Cases act by taps on the plan, let
// the pump carry the exchange with the sample till, then read the plan's state, the globals and
// the till's own record of requests. ASSERT in a void helper leaves just that helper, so the test
// body carries on after it fails.
class PlanOnTill : public tilltest::ScreenOnTill {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the plan is loaded and destroyed
        // while the screen and till still exist.
        ScreenOnTill::SetUp();
        floorplan::load();
        useSampleTables(1);
        Globals.useFloorplan = true;
        Globals.floorPlanReason = "Open";
    }
    void TearDown() override
    {
        floorplan::destroyAll();
        ScreenOnTill::TearDown();
    }

    void show()
    {
        floorplan::ShowFloorPlan();
        ASSERT_TRUE(floorplan::IsShowing());
    }
    void tableButton(const std::string& name)
    {
        s.tapBar(3);
        s.tapButton(name);
        s.h.advance(5);
    }
    // Searches the plan's own navigation bar, so a button of the same name elsewhere on the screen
    // can't be tapped by mistake.
    void tapNav(const std::string& name)
    {
        auto& bar = floorplan::plan().floorPlanNavBar;
        ASSERT_TRUE(bar);
        dev::DisplayObject* button = bar->findByName(name);
        ASSERT_NE(button, nullptr) << name;
        s.tap(*button);
    }
    // Looks through the layouts in order and returns the first match, or null if no table has the
    // number. The layout keeps ownership, so fetch the table again after the plan is shown anew
    // instead of holding the pointer.
    floorplan::tTableShape* table(const std::string& number) const
    {
        for (const auto& [level, layout] : floorplan::plan().layoutGroups)
            for (const auto& t : layout.tables)
                if (t->tableNumber == number)
                    return t.get();
        return nullptr;
    }
    void tapTable(const std::string& number)
    {
        auto* t = table(number);
        ASSERT_NE(t, nullptr) << number;
        s.tap(t->shape->contentBounds().centre());
    }
    // Counts requests that begin with the tag, since rfind at position 0 is a starts-with test.
    // The count runs over the whole test and isn't reset, so a second refresh is expected to give
    // 2, not 1.
    int checkListRequests() const
    {
        const auto all = tilltest::requestsOf(*till);
        return static_cast<int>(std::count_if(all.begin(), all.end(), [](const std::string& r) {
            return r.rfind("<GETCHECKLIST>", 0) == 0;
        }));
    }
    bool refreshing() const { return floorplan::statusRefreshRunning(); }
    // Until the refresh running now has ended and its redraw has run.
    void finishRefresh()
    {
        ASSERT_TRUE(pump.until([this] { return !refreshing(); }));
        s.h.advance(20);
    }

    // Bound to the base fixture's harness, which exists before this member is constructed.
    tilltest::VirtualPump pump { s.h, 3.0 };
};

// One setting and the virtual milliseconds from showing the plan to the start of its refresh.
struct DelayCase {
    const char* label;
    bool waitForFloorplan;
    dev::Ms delay;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages
// instead of the struct's raw bytes.
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.label; }

class RefreshAfterShow : public PlanOnTill, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(RefreshAfterShow, AsksTheTillOnceTheDelayHasPassed)
{
    // Set before show(), so the setting is in place when the plan arranges its refresh.
    Globals.waitForFloorplan = GetParam().waitForFloorplan;
    show();
    // Tests both sides of the boundary: with a delay of 1000 nothing runs at 999 ms, and one more
    // millisecond starts the refresh.
    s.h.advance(GetParam().delay - 1);
    EXPECT_FALSE(refreshing());
    EXPECT_FALSE(Globals.inBackgroundComms);
    s.h.advance(1);
    EXPECT_TRUE(refreshing());
    EXPECT_TRUE(Globals.inBackgroundComms) << "the refresh is a background exchange";
    finishRefresh();
    EXPECT_EQ(checkListRequests(), 1);
    EXPECT_TRUE(floorplan::bTableStatusCurrent);
    EXPECT_FALSE(Globals.inBackgroundComms);
    EXPECT_NE(floorplan::checkList().timestamp, "0");
    EXPECT_EQ(floorplan::plan().lastUpdateText->text(), language::get(78) + floorplan::checkList().timestamp);
}

// Waiting for the plan brings the first refresh forward from 1000 ms to 100 ms.
INSTANTIATE_TEST_SUITE_P(Cases, RefreshAfterShow,
                         ::testing::Values(DelayCase { "by default", false, 1000 },
                                           DelayCase { "waiting for the plan", true, 100 }),
                         testing_support::ByLabel {});

TEST_F(PlanOnTill, BelowProtocol22NothingIsAskedAndWaitingRefusesTheOpen)
{
    Globals.nProtocolInUse = 2.1;
    Globals.waitForFloorplan = true;
    show();
    // Long enough to pass either refresh delay, 100 ms or 1000 ms, so a count of zero isn't just a
    // matter of looking too early.
    s.h.advance(2500);
    EXPECT_EQ(checkListRequests(), 0);
    EXPECT_FALSE(refreshing());
    EXPECT_GE(s.consoleIndexOf("protocol"), 0) << "the log tells the protocol";
    ASSERT_NE(table("5"), nullptr);
    EXPECT_EQ(table("5")->type, "Empty");
    tapTable("5");
    tapNav("open");
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->message, language::get(296));
    EXPECT_TRUE(floorplan::IsShowing()) << "the plan stays";
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
}

TEST_F(PlanOnTill, SyncPressesWithinTwoSecondsGiveOneRequest)
{
    // With the automatic refresh off, the requests counted below come from the sync presses alone.
    Globals.autoSyncFloorplan = false;
    show();
    tapNav("sync");
    s.h.advance(10);
    ASSERT_TRUE(refreshing());
    tapNav("sync");  // while it runs: the link is busy
    s.h.advance(10);
    finishRefresh();
    tapNav("sync");  // just after it: too soon
    s.h.advance(10);
    EXPECT_FALSE(refreshing());
    EXPECT_EQ(checkListRequests(), 1);
    // Added to the 20 ms in finishRefresh() and the 10 ms after the refused press, this puts the
    // next press about 2030 ms after the refresh ended, past the two-second gap.
    s.h.advance(2000);
    tapNav("sync");
    s.h.advance(10);
    EXPECT_TRUE(refreshing());
    finishRefresh();
    EXPECT_EQ(checkListRequests(), 2);
}

TEST_F(PlanOnTill, ATillThatClosesTheConnectionChangesNothingAndShowsNoAlert)
{
    command("always GETCHECKLIST drop");
    // Seeds a known list with table 5 in use and a fixed stamp. If the failed refresh cleared or
    // replaced it, the stamp and the table's type checked below would change.
    auto list = floorplan::checkListFromText("<RESPONSE><TABLE><NUMBER>5</NUMBER><COVERS>2</COVERS></TABLE></RESPONSE>",
                                             "09:00:00 27/12/26");
    ASSERT_TRUE(list);
    floorplan::setCheckList(*list);
    show();
    s.h.advance(1000);
    ASSERT_TRUE(refreshing());
    finishRefresh();
    EXPECT_EQ(checkListRequests(), 1);
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_FALSE(Globals.inBackgroundComms);
    EXPECT_FALSE(floorplan::bTableStatusCurrent);
    EXPECT_EQ(floorplan::checkList().timestamp, "09:00:00 27/12/26");
    EXPECT_EQ(table("5")->type, "Occupied");
    // The plan itself counts as one dialog, so 1 means that no alert was added to it.
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);
    // The hide does not wait for a refresh that has ended.
    tapNav("cancel");
    EXPECT_FALSE(floorplan::IsShowing());
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
}

TEST_F(PlanOnTill, InDemonstrationModeHidesAndActionsDoNotWait)
{
    Globals.demoModeNoComms = true;
    show();
    s.h.advance(1000);
    EXPECT_FALSE(refreshing());
    EXPECT_FALSE(Globals.inBackgroundComms);
    tapNav("cancel");
    EXPECT_FALSE(floorplan::IsShowing()) << "no refresh left alive to wait for";
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    show();
    // Past both the automatic refresh and the two-second gap between refreshes, so neither
    // explains why the sync press sends nothing.
    s.h.advance(2500);
    tapNav("sync");
    s.h.advance(20);
    EXPECT_FALSE(refreshing());
    EXPECT_EQ(checkListRequests(), 0);
}

TEST_F(PlanOnTill, OpeningWhileARefreshRunsAbortsItAndGoesOn)
{
    // The delayed answer keeps the refresh in flight while the table is tapped and opened.
    command("next GETCHECKLIST delay 30");
    show();
    s.h.advance(1000);
    ASSERT_TRUE(refreshing());
    tapTable("5");
    tapNav("open");
    // Checked before the pump runs: the tap has just asked for the abort, and the refresh still
    // has to end before the open goes on. By the end of the test the flag must be down again, or
    // it would still stand at the next exchange.
    EXPECT_TRUE(comms::isAbortRequested());
    ASSERT_TRUE(pump.until([] { return g_tCurrentSale.nTableNumber == "5"; }));
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_FALSE(refreshing());
    EXPECT_FALSE(floorplan::IsShowing());
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_EQ(dlgs::topAlert(), nullptr) << "the aborted refresh ends silently";
    EXPECT_FALSE(comms::isAbortRequested());
}

// With the terminal's default settings: Open Table shows the plan, table 5 is opened from
// it, a line is added and sent, and the plan shown again has table 5 occupied.
class PlanSale : public PlanOnTill, public ::testing::WithParamInterface<bool> {};

TEST_P(PlanSale, ATableOpenedFromThePlanShowsOccupiedAfterItsSale)
{
    const bool modern = GetParam();
    // Chosen before the plan is first shown, because the look decides how a table's state appears:
    // by type and fill in the modern look, by fill alone in the checks for the classic one.
    Globals.bEnableModernUI = modern;
    const std::string look = modern ? "modern" : "classic";
    tableButton("Open Table");
    ASSERT_TRUE(floorplan::IsShowing());
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);
    s.h.advance(1000);
    finishRefresh();
    ASSERT_NE(table("5"), nullptr);
    if (modern) {
        EXPECT_EQ(table("5")->type, "Empty");
    }
    tapTable("5");
    EXPECT_EQ(Globals.nSelectedTable, "5");
    tapNav("open");
    ASSERT_TRUE(pump.untilIdle());
    s.h.advance(50);
    EXPECT_FALSE(floorplan::IsShowing());
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "5");

    s.tapKey("Draught");
    s.tapKey("Wrenfield Pale");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    tableButton("Send To Table");
    ASSERT_TRUE(pump.untilIdle());
    s.h.advance(50);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    // Asks the till's own service for the check, so the send is proved at the till and not just by
    // the emptied sale on screen.
    ASSERT_TRUE(till->service().openCheck("5", false));

    // Refreshes are two seconds apart at least; the clerk comes back later than that.
    s.h.advance(2000);
    tableButton("Open Table");
    ASSERT_TRUE(floorplan::IsShowing());
    s.h.advance(1000);
    // Without this, finishRefresh() could return at once on a refresh that never started, and the
    // checks below would read the old list.
    ASSERT_TRUE(refreshing());
    finishRefresh();
    auto* five = table("5");
    ASSERT_NE(five, nullptr);
    ASSERT_TRUE(floorplan::checkTableDetails("5"));
    // std::get throws if the fill holds something other than a plain colour, which fails the test.
    const dev::Color fill = std::get<dev::Color>(five->shape->fill());
    if (modern) {
        EXPECT_EQ(five->type, "Occupied");
        EXPECT_NEAR(fill.r, Globals.colours.tableZhushOccupiedTableColor.r, 1e-6);
    } else {
        EXPECT_NEAR(fill.r, Globals.colours.tableOpenFillColor.r, 1e-6);
        // The classic look keeps the red of the open-table colour and doubles its green: a setting
        // of 0.3 is expected to be drawn as 0.6.
        EXPECT_NEAR(fill.g, 2 * Globals.colours.tableOpenFillColor.g, 1e-6);
    }
    tapTable("5");
    s.snapshot("floorplan-table-sale-" + look);
    ASSERT_NE(s.h.findText(language::get(80) + "5"), nullptr) << "the info box names the table";
}

INSTANTIATE_TEST_SUITE_P(Looks, PlanSale, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Modern" : "Classic"; });

} // namespace
