// The stock poll and the check list against the sample till.
#include "till_fixture.h"

#include "comms/communications.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "floorplan/checklist.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tillit;

namespace {

using StockPoll = TillFixture;

// Checks two fetches of live state from the sample till: the out-of-stock list, which fills a
// global table, and the check list, which is stored as a cache file and reported to a waiting
// coroutine or to the floor plan's callback. A test sets the till's behaviour by command, starts
// the fetch, pumps the app until it ends and then reads the globals or the file. The stock poll
// gives no callback, so its end is read from two signs together: the background flag is down and
// no receive is running.
bool pollEnded()
{
    return !Globals.inBackgroundComms && !comms::isReceiving();
}

TEST_F(StockPoll, ReplacesTheStockTableAndClearsTheBackgroundFlag)
{
    command("stock 101 inhibit");
    command("stock 102 error");
    // Product 555 is not in the till's reply, so it disappears only if the table is replaced and
    // not merged.
    g_tOutOfStockProducts = { { 555, tStockInfo {} } };
    comms::GetOutOfStockFromTill();
    EXPECT_TRUE(Globals.inBackgroundComms);
    EXPECT_FALSE(app.platform().activityIndicator()) << "a poll in the background leaves the screen free";
    ASSERT_TRUE(app.pump(pollEnded));
    EXPECT_EQ(requests().back(), "<GETOUTOFSTOCKITEMS Group=\"all\" Listplu=\"all\"/>");
    ASSERT_TRUE(findStock(101));
    EXPECT_TRUE(findStock(101)->inhibit);
    ASSERT_TRUE(findStock(102));
    EXPECT_TRUE(findStock(102)->error);
    EXPECT_FALSE(findStock(555)) << "the table is replaced whole";
    EXPECT_GT(Globals.lastStockUpdate, 0);
}

struct StockFault {
    const char* label;
    const char* rule;
};

void PrintTo(const StockFault& c, std::ostream* os)
{
    *os << c.label << ": " << c.rule;
}

class StockPollFault : public TillFixture, public ::testing::WithParamInterface<StockFault> {};

TEST_P(StockPollFault, LeavesTheStockAsItWasAndEndsTheExchange)
{
    Globals.nGetDataTimeout = 0.4;
    g_tOutOfStockProducts = { { 555, tStockInfo { false, true, 0, 0 } } };
    command(GetParam().rule);
    comms::GetOutOfStockFromTill();
    ASSERT_TRUE(app.pump(pollEnded));
    EXPECT_TRUE(findStock(555)) << GetParam().label;
    EXPECT_FALSE(Globals.inBackgroundComms);
    // The time is set even when the poll fails, so it cannot be read as the age of the table.
    EXPECT_GT(Globals.lastStockUpdate, 0);
    EXPECT_TRUE(Globals.currentDialogs.empty()) << "the poll shows nothing";
}

// The question case is well-formed, but a background poll has nobody to put it to, so it has to
// end like the other faults.
INSTANTIATE_TEST_SUITE_P(Faults, StockPollFault,
                         ::testing::Values(StockFault { "refused", "next GETOUTOFSTOCKITEMS failederror \"Stock offline\"" },
                                           StockFault { "malformed", "next GETOUTOFSTOCKITEMS malformed" },
                                           StockFault { "dropped", "next GETOUTOFSTOCKITEMS drop" },
                                           StockFault { "silent", "next GETOUTOFSTOCKITEMS silent" },
                                           StockFault { "question", "next GETOUTOFSTOCKITEMS reply \"<GETTEXT>Why?</GETTEXT>\"" }),
                         testing_support::ByLabel());

TEST_F(StockPoll, KeepAlivesAreWaitedThrough)
{
    // Three keep-alives 0.3 seconds apart take about 0.9 seconds, longer than the limit of 0.5.
    // The poll succeeds only if each one restarts the wait, and the gap has to stay below the
    // limit.
    Globals.nGetDataTimeout = 0.5;
    command("stock 103 inhibit");
    command("next GETOUTOFSTOCKITEMS keepalive 3 0.3");
    comms::GetOutOfStockFromTill();
    ASSERT_TRUE(app.pump(pollEnded));
    EXPECT_TRUE(findStock(103));
}

// ---- the check list ----

struct CheckList : TillFixture {
    // Holds nil after a successful fetch and the error text after a failed one. A test that runs
    // several refreshes has to clear it between them.
    std::vector<lib::Value> resumedWith;

    // The floor plan's status refresh: fetch, then wait for exactly one resume.
    void startStatusRefresh(std::optional<bool> useCache)
    {
        // The body asks for the list and yields once; the value it is resumed with is the outcome.
        // It then ends, which is what resumed() looks for. It captures this, so the fixture has to
        // outlive it.
        tableStatusThread = dev::Coroutine<lib::Value>::create([this, useCache](auto& ctx) -> dev::CoBody {
            comms::GetCheckList(useCache);
            lib::Value v = co_await ctx.yield();
            resumedWith.push_back(v);
        });
        // This first resume runs the body as far as its yield, so the fetch has been asked for
        // when the method returns.
        tableStatusThread->resume({});
    }
    bool resumed() const { return tableStatusThread && tableStatusThread->isDead(); }
};

TEST_F(CheckList, TheReplyLineIsStoredAsReceivedAndTheRefreshResumedWithNone)
{
    startStatusRefresh(false);
    ASSERT_TRUE(app.pump([this] { return resumed(); }));
    ASSERT_EQ(resumedWith.size(), 1u);
    EXPECT_TRUE(resumedWith[0].isNil());
    const std::string request = "<GETCHECKLIST><FLOORPLAN>ALL</FLOORPLAN></GETCHECKLIST>";
    EXPECT_EQ(requests().back(), request);
    EXPECT_EQ(app.cached("GetCheckList.xml"), tillReply(request));
}

TEST_F(CheckList, KeepAlivesRearmTheWaitAndAreNotStored)
{
    Globals.nGetDataTimeout = 0.5;
    command("next GETCHECKLIST keepalive 3 0.3");
    startStatusRefresh(false);
    ASSERT_TRUE(app.pump([this] { return resumed(); }));
    EXPECT_TRUE(resumedWith.at(0).isNil());
    EXPECT_EQ(app.cached("GetCheckList.xml"), tillReply("<GETCHECKLIST><FLOORPLAN>ALL</FLOORPLAN></GETCHECKLIST>"));
}

TEST_F(CheckList, AFailedFetchKeepsTheStoredListAndSaysWhy)
{
    ASSERT_TRUE(app.files().write(dev::Folder::Caches, "GetCheckList.xml", "<RESPONSE></RESPONSE>"));
    Globals.nGetDataTimeout = 0.4;
    // The limit of 1 MiB ends the endless reply by its size and agrees with the "1 MB" in the
    // expected text.
    commstest::ReplyLineLimit limit(1024 * 1024);
    // In the trickle case data comes every 0.02 seconds, well inside the limit of 0.4, and must
    // still time out: pieces of an unfinished line do not extend the wait as keep-alives do.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "next GETCHECKLIST drop", "Connection closed unexpectedly" },
        { "next GETCHECKLIST half", "Timeout communicating with till" },
        { "next GETCHECKLIST endless", "Reply from till too large: more than 1 MB in one line" },
        { "next GETCHECKLIST trickle 0.02", "Timeout communicating with till" },
        { "next GETCHECKLIST malformed", "Malformed reply from till" },
        { "next GETCHECKLIST failederror \"Till busy\" EBUSY", "Till busy" },
        { "next GETCHECKLIST reply \"<ITEMS></ITEMS>\"", "Unknown Error" },
    };
    for (const auto& [rule, error] : cases) {
        resumedWith.clear();
        command(rule);
        startStatusRefresh(false);
        ASSERT_TRUE(app.pump([this] { return resumed(); })) << rule;
        ASSERT_EQ(resumedWith.size(), 1u);
        ASSERT_TRUE(resumedWith[0].isString()) << rule;
        EXPECT_EQ(resumedWith[0].asString().rfind(error, 0), 0u) << resumedWith[0].asString();
        EXPECT_EQ(app.cached("GetCheckList.xml"), "<RESPONSE></RESPONSE>") << rule;
    }
}

TEST_F(CheckList, TheStoredListIsForTheOwnerOnly)
{
    startStatusRefresh(false);
    ASSERT_TRUE(app.pump([this] { return resumed(); }));
    struct stat st {};
    ASSERT_EQ(::stat(app.files().pathFor(dev::Folder::Caches, "GetCheckList.xml")->c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions; 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the list holds guests' names";
}

TEST_F(CheckList, ARefreshReplacesTheFloorPlansListAndMarksItCurrent)
{
    std::vector<bool> ended;
    // The callback gets true when the list was replaced and false when the old one was kept. It
    // holds a reference to ended, so the test waits for each call before going on.
    ASSERT_TRUE(floorplan::refreshCheckList([&ended](bool updated) { ended.push_back(updated); }));
    EXPECT_TRUE(Globals.inBackgroundComms);
    EXPECT_FALSE(floorplan::refreshCheckList()) << "one refresh at a time";
    ASSERT_TRUE(app.pump([&ended] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<bool> { true });
    EXPECT_FALSE(Globals.inBackgroundComms);
    EXPECT_TRUE(floorplan::bTableStatusCurrent);
    EXPECT_TRUE(floorplan::IsBusy("4")) << "the sample till's table 4 is open at the till";
    EXPECT_EQ(floorplan::propertyLookup("7", "COVERS"), lib::Value("8"));
    // A lookup that finds no entry answers -1, not nil.
    EXPECT_EQ(floorplan::propertyLookup("1001", "CLERK"), lib::Value(-1)) << "the plan's list holds tables only";

    // A refused list leaves the one held.
    ended.clear();
    command("next GETCHECKLIST failederror \"Till busy\"");
    ASSERT_TRUE(floorplan::refreshCheckList([&ended](bool updated) { ended.push_back(updated); }));
    ASSERT_TRUE(app.pump([&ended] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<bool> { false });
    EXPECT_TRUE(floorplan::IsBusy("4"));
}

TEST_F(CheckList, TheStoredListIsReusedWithoutAConnection)
{
    ASSERT_TRUE(app.files().write(dev::Folder::Caches, "GetCheckList.xml", "<RESPONSE></RESPONSE>"));
    // A flag that is not given acts like true and uses the stored file; an explicit false goes to
    // the till.
    for (std::optional<bool> flag : { std::optional<bool>(true), std::optional<bool>() }) {
        resumedWith.clear();
        startStatusRefresh(flag);
        ASSERT_TRUE(app.pump([this] { return resumed(); }));
        EXPECT_TRUE(resumedWith.at(0).isNil());
    }
    EXPECT_EQ(connections(), 0u);
}

TEST_F(CheckList, AnAbortEndsTheWaitUnlessTheLineArrivesInTheSameTick)
{
    command("next GETCHECKLIST silent");
    startStatusRefresh(false);
    // The abort is requested before the app is pumped, so it is already pending when the wait
    // begins. The silent till makes sure no line can arrive in the same tick and win.
    comms::Abort();
    ASSERT_TRUE(app.pump([this] { return resumed(); }));
    EXPECT_EQ(resumedWith.at(0).asString(), "Comms Aborted");
    EXPECT_FALSE(comms::isAbortRequested()) << "the read consumes the abort";
}

} // namespace
