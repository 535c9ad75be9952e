// The comm-state flags, clerk sign-on and the automatic sign-off, and the price levels.
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/sale/salerecords.h"
#include "sale/clerks.h"

#include "comms/comms_test_support.h"
#include "core/lib/journal.h"
#include "dlgs/dialogs.h"
#include "support/param_names.h"
#include "support/test_platform.h"

#include <gtest/gtest.h>

using namespace commstest;
using testing_support::TestPlatform;

namespace {

// Builds a clerk who signs on with the given code. Without a level the clerk has no default price
// level, and the operation flags are filled in only for a clerk who starts on the floor plan.
tClerk clerk(const std::string& name, double signOn, std::optional<int> level = std::nullopt, bool toFloorplan = false)
{
    tClerk c;
    c.Name = name;
    c.SignOn = signOn;
    c.PriceLevel = level;
    if (toFloorplan) {
        tClerkOperationFlags f;
        f.defaultToFloorplan = true;
        c.flags.operation = f;
    }
    return c;
}

struct ClerkTest : ::testing::Test {
    TestPlatform platform;
    Console console;
    void SetUp() override
    {
        freshApp();
        g_tCurrentSale = {};
        g_tOldCheckItems = {};
        // Bo and Dee share code 22 on purpose, to show that the lower number, 2, wins over 7. Bo
        // alone has a default price level and Flo alone starts on the floor plan.
        g_tClerks = tClerkTable { { 1, clerk("Ada", 11) }, { 2, clerk("Bo", 22, 3) }, { 5, clerk("Cy", 55) }, { 7, clerk("Dee", 22) },
                                  { 9, clerk("Flo", 99, std::nullopt, true) } };
    }
    std::string lastJournal() const
    {
        // Gives an empty string when nothing is pending, so a search in it fails the check instead
        // of reading past the end.
        const auto& lines = journal::pendingLines();
        return lines.empty() ? std::string() : lines.back();
    }
};

// ---- comm-state flags ----

using CommState = ClerkTest;

// A flag not named in the record keeps its value. Clearing the printer flag leaves three set, so
// the terminal still counts as in comms until those are cleared too.
TEST_F(CommState, ARecordChangesOnlyTheFlagsItNames)
{
    Globals.inComms = true;
    Globals.inBackgroundComms = true;
    Globals.inEFTComms = true;
    Globals.inPrinterComms = true;
    SetCommState({ .inPrinterComms = false });
    EXPECT_TRUE(Globals.inComms);
    EXPECT_TRUE(Globals.inBackgroundComms);
    EXPECT_TRUE(Globals.inEFTComms);
    EXPECT_FALSE(Globals.inPrinterComms);
    EXPECT_TRUE(AreWeInComms());
    SetCommState({ .inComms = false, .inBackgroundComms = false, .inEFTComms = false });
    EXPECT_FALSE(AreWeInComms());
}

TEST_F(CommState, TheOfflineDemonstrationNeverSetsOrReportsAFlag)
{
    // Set directly and before the demonstration switch, so the last check shows that the switch
    // masks a flag that is really set.
    Globals.inBackgroundComms = true;
    Globals.demoModeNoComms = true;
    SetCommState({ .inComms = true });
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(AreWeInComms()) << "even a flag set before the switch reads as clear";
}

// ---- sign-on ----

using SignOn = ClerkTest;

TEST_F(SignOn, TheLowestClerkNumberWithTheCodeSignsOn)
{
    Globals.idleTimer = 40;
    SignOnClerk(22);
    EXPECT_EQ(Globals.nCurrentClerk, 2);
    EXPECT_EQ(g_tCurrentSale.nPriceLevel, 3) << "the clerk's default level sets the sale's level";
    EXPECT_EQ(Globals.nCurrentPriceLevel, 1) << "and not the terminal's";
    EXPECT_EQ(Globals.idleTimer, 0);
    EXPECT_NE(lastJournal().find("Bo"), std::string::npos);
    EXPECT_NE(lastJournal().find("|Signon|"), std::string::npos);
    // A second sign-on replaces the clerk directly; no sign-off is needed in between.
    SignOnClerk(55);
    EXPECT_EQ(Globals.nCurrentClerk, 5);
}

TEST_F(SignOn, AnUnknownOrZeroCodeAlertsAndDropsTheWaitingWork)
{
    for (double code : { 0.0, 12345.0 }) {
        bool ran = false;
        // The lambda refers to a local of this pass, so the failed sign-on must drop it and not
        // leave it for a later one to run.
        Globals.SignOnCallBack = [&] { ran = true; };
        SignOnClerk(code);
        EXPECT_FALSE(ran);
        EXPECT_FALSE(Globals.SignOnCallBack);
        EXPECT_EQ(Globals.nCurrentClerk, 0);
        ASSERT_FALSE(alertMessages().empty());
        EXPECT_EQ(alertMessages().back(), "Clerk not found");
    }
}

// A clerk table that is absent and one that is empty must give the same advice, in place of the
// "Clerk not found" shown when clerks exist.
TEST_F(SignOn, BeforeTheFirstSyncAnyCodeSaysHowToFetchTheProgramming)
{
    const std::string howToSync = "The till's programming has not been fetched yet. Open the Config menu and press Sync Till.";
    for (bool emptyTable : { false, true }) {
        if (emptyTable)
            g_tClerks = tClerkTable {};
        else
            g_tClerks.reset();
        SignOnClerk(1111);
        EXPECT_EQ(Globals.nCurrentClerk, 0);
        ASSERT_FALSE(alertMessages().empty());
        EXPECT_EQ(alertMessages().back(), howToSync) << (emptyTable ? "an empty clerk table" : "no clerk table");
    }
}

TEST_F(SignOn, ACancelDropsTheWaitingWorkQuietly)
{
    bool ran = false;
    Globals.SignOnCallBack = [&] { ran = true; };
    // A code of -1 is a cancelled entry: the waiting work goes as with a wrong code, but no alert
    // is shown.
    SignOnClerk(-1);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(Globals.SignOnCallBack);
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(SignOn, TheWaitingWorkRunsOnceAfterAGoodSignOn)
{
    int ran = 0;
    Globals.SignOnCallBack = [&] { ++ran; };
    SignOnClerk(11);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(Globals.SignOnCallBack);
    // The same clerk signs on again to show that the work was removed when it ran; the count stays
    // at 1.
    SignOnClerk(11);
    EXPECT_EQ(ran, 1);
}

// The floor plan takes the place of the waiting work, so the product is not added although the
// sign-on succeeded. The plan is recognised by its console output.
TEST_F(SignOn, AClerkWhoStartsOnTheFloorPlanReplacesTheWaitingWork)
{
    bool productAdded = false;
    Globals.SignOnCallBack = [&] { productAdded = true; };
    SignOnClerk(99);
    EXPECT_EQ(Globals.nCurrentClerk, 9);
    EXPECT_FALSE(productAdded);
    EXPECT_TRUE(console.anyContains("openTableButtonAction"));
}

// ---- the automatic sign-off ----

struct HoldCase {
    const char* label;
    // Run after the clerk and the idle count are set, it puts one single reason in place for
    // keeping the clerk signed on.
    std::function<void()> arrange;
};

void PrintTo(const HoldCase& c, std::ostream* os)
{
    *os << c.label;
}

class SignOffHeld : public ClerkTest, public ::testing::WithParamInterface<HoldCase> {};

// A sign-off that is held back sets the idle count from 120 to 0, so a full idle period has to
// pass again.
TEST_P(SignOffHeld, KeepsTheClerkAndRestartsTheCount)
{
    Globals.nCurrentClerk = 1;
    Globals.idleTimer = 120;
    GetParam().arrange();
    signOffClerk();
    EXPECT_EQ(Globals.nCurrentClerk, 1) << GetParam().label;
    EXPECT_EQ(Globals.idleTimer, 0);
}

// Each case stands alone: an open dialog, a line in the sale, lines of a reopened check with none
// in the sale, or an open table with no lines.
INSTANTIATE_TEST_SUITE_P(Holds, SignOffHeld,
                         ::testing::Values(HoldCase { "dialog", [] { dlgs::ShowMessage("t", "m", false); } },
                                           HoldCase { "sale line", [] { g_tCurrentSale.nNumOfLines = 1; } },
                                           HoldCase { "reopened check line", [] { g_tOldCheckItems.nNumOfLines = 2; } },
                                           HoldCase { "open table", [] { g_tCurrentSale.nTableNumber = "12A"; } }),
                         testing_support::ByLabel());

TEST_F(ClerkTest, SignOffWaitsForAForegroundExchangeWithoutRestartingTheCount)
{
    Globals.nCurrentClerk = 1;
    Globals.idleTimer = 130;
    Globals.inComms = true;
    signOffClerk();
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    // Unlike the holds above, a running exchange leaves the count at 130, so the idle time already
    // passed is not lost.
    EXPECT_EQ(Globals.idleTimer, 130);
}

TEST_F(ClerkTest, SignOffReturnsTheSaleToTheTerminalsLevel)
{
    Globals.nCurrentPriceLevel = 2;
    SignOnClerk(22);
    ASSERT_EQ(g_tCurrentSale.nPriceLevel, 3);
    // Table "0" means no table is open, so unlike "12A" it does not hold the sign-off back.
    g_tCurrentSale.nTableNumber = "0";
    signOffClerk();
    EXPECT_EQ(Globals.nCurrentClerk, 0);
    // The sale goes from Bo's level 3 back to 2, the terminal's own level, and not to a fixed
    // default.
    EXPECT_EQ(g_tCurrentSale.nPriceLevel, 2);
    EXPECT_NE(lastJournal().find("|Signoff|"), std::string::npos);
}

// ---- price levels ----

struct LevelCase {
    // The first four numbers and the force flag are the starting state and the call; the last
    // three fields say what both levels should be afterwards and whether a journal entry is
    // written.
    const char* label;
    int terminal;
    int sale;
    int lines;
    int level;
    bool force;
    int terminalAfter;
    int saleAfter;
    bool journal;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.label;
}

class PriceLevels : public ClerkTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(PriceLevels, TheSaleFollowsTheTerminalWhileEmptyOrWhenForced)
{
    const auto& c = GetParam();
    Globals.nCurrentPriceLevel = c.terminal;
    g_tCurrentSale.nPriceLevel = c.sale;
    g_tCurrentSale.nNumOfLines = c.lines;
    // Puts a known line last in the journal, so that a call which writes nothing can be told from
    // one which does.
    journal::addEntry("marker");
    ChangePriceLevel(c.level, c.force);
    EXPECT_EQ(Globals.nCurrentPriceLevel, c.terminalAfter) << c.label;
    EXPECT_EQ(g_tCurrentSale.nPriceLevel, c.saleAfter) << c.label;
    if (c.journal) {
        EXPECT_NE(lastJournal().find("|priceLevel|" + std::to_string(c.level) + "|"), std::string::npos) << lastJournal();
    } else {
        // Searching backwards from position 0 matches only at the start, so this checks that the
        // marker is still the last line.
        EXPECT_EQ(lastJournal().rfind("marker", 0), 0u) << c.label << ": no journal entry";
    }
}

// The terminal takes any level but 0; the sale follows if it has no lines or the change is forced.
// With 2 lines, level 3 moves the terminal to 3 and leaves the sale at 1. Asking for the
// terminal's current level does nothing unless it is forced and the sale stands at another: 2 and
// 3 become 2 and 2. In these cases the journal is written exactly when the sale's level changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriceLevels,
    ::testing::Values(LevelCase { "empty sale follows", 1, 1, 0, 4, false, 4, 4, true },
                      LevelCase { "sale with lines keeps its level", 1, 1, 2, 3, false, 3, 1, false },
                      LevelCase { "forced", 1, 1, 2, 3, true, 3, 3, true },
                      LevelCase { "level 0 is nothing", 2, 2, 0, 0, true, 2, 2, false },
                      LevelCase { "the current level unforced leaves the sale at its own", 2, 3, 0, 2, false, 2, 3, false },
                      LevelCase { "the current level forced puts the sale at it", 2, 3, 0, 2, true, 2, 2, true },
                      LevelCase { "forced to the level both already have is nothing", 2, 2, 0, 2, true, 2, 2, false }),
    testing_support::ByLabel());

} // namespace
