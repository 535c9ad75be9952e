// The 1 s idle tick in virtual time: the automatic sign-off and the timing of the stock poll.
#include "app/idletimer.h"

#include "comms/comms_test_support.h"
#include "core/programming/programming.h"
#include "core/sale/salerecords.h"
#include "sale/clerks.h"
#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace commstest;
using testing_support::TestPlatform;

namespace {

// Runs the idle tick on the loop's virtual clock, so a test steps through minutes without waiting.
// Clerk state is read from Globals. Stock polls are counted from the function trace on the
// console, so a poll that is deferred or fails to connect still counts once it has been entered.
struct IdleTimer : ::testing::Test {
    TestPlatform platform;
    Console console;

    void SetUp() override
    {
        freshApp();
        g_tCurrentSale = {};
        g_tOldCheckItems = {};
        tClerk ada;
        ada.Name = "Ada";
        ada.SignOn = 11;
        // The table key 1 is the clerk's number and SignOn 11 is the code to type, so signing on
        // with 11 must leave nCurrentClerk at 1.
        g_tClerks = tClerkTable { { 1, ada } };
        // The interval starts here, so the first tick falls 1000 ms into the test and seconds(n)
        // covers exactly n ticks.
        Globals.idleTimerRef = dev::loop().setInterval(1000, idleTick);
        Globals.szTillHost = "";  // every stock poll fails at once, which stamps its time
    }
    // The cast comes before the multiplication, so the product is formed in the loop's own time
    // type rather than in int.
    void seconds(int n) { dev::loop().advance(static_cast<dev::Ms>(n) * 1000); }
    void signOn()
    {
        SignOnClerk(11);
        ASSERT_EQ(Globals.nCurrentClerk, 1);
    }
    int stockPolls() const
    {
        const auto lines = console.lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find(">> Entering: GetOutOfStockFromTill") != std::string::npos;
        }));
    }
};

TEST_F(IdleTimer, SignsTheClerkOffOnThe120thQuietSecond)
{
    signOn();
    // After 119 ticks the clerk must still be on. The single tick that follows is the 120th and
    // signs off, so the limit is reached at 120 and not passed at 121.
    seconds(119);
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    seconds(1);
    EXPECT_EQ(Globals.nCurrentClerk, 0);
}

TEST_F(IdleTimer, ATapStartsTheCountAgain)
{
    signOn();
    seconds(100);
    onIdleTap({});
    // The tap at 100 s puts the count back to zero, so the sign-off moves from second 120 to
    // second 220. 119 more ticks end at second 219 with the clerk still on.
    seconds(119);
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    seconds(1);
    EXPECT_EQ(Globals.nCurrentClerk, 0);
}

TEST_F(IdleTimer, AnIntervalBelowOneSecondSwitchesTheSignOffOff)
{
    for (double interval : { 0.0, 0.5, -3.0 }) {
        Globals.autoLogoffInterval = interval;
        signOn();
        // Ten minutes is five times the wait that signs off in the tests above, so a small
        // interval taken as a very short one would show here.
        seconds(600);
        EXPECT_EQ(Globals.nCurrentClerk, 1) << interval;
    }
}

TEST_F(IdleTimer, ASaleLineHoldsTheSignOffOffAndTheNextTryComes120SecondsLater)
{
    signOn();
    g_tCurrentSale.nNumOfLines = 1;
    seconds(120);
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    // The blocked try has used up the count, so clearing the sale does not sign off at once and
    // another full 120 ticks are needed.
    EXPECT_EQ(Globals.idleTimer, 0);
    g_tCurrentSale.nNumOfLines = 0;
    seconds(119);
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    seconds(1);
    EXPECT_EQ(Globals.nCurrentClerk, 0);
}

TEST_F(IdleTimer, AForegroundExchangePostponesTheSignOffToTheFirstTickAfterIt)
{
    signOn();
    seconds(110);
    Globals.inComms = true;
    seconds(30);
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    Globals.inComms = false;
    // The limit passed during the exchange, at 110 + 10 s, and the count was not thrown away. One
    // free tick is therefore enough, unlike after a sale line.
    seconds(1);
    EXPECT_EQ(Globals.nCurrentClerk, 0);
}

TEST_F(IdleTimer, TheFirstStockPollComesAtTheFirstTickAndTheNextOneAfterTheInterval)
{
    Globals.updateStockRegularly = true;
    Globals.stockUpdateInterval = 500;
    Globals.nProtocolInUse = 3.3;
    seconds(1);
    EXPECT_EQ(stockPolls(), 1);
    const double stamped = Globals.lastStockUpdate;
    EXPECT_GT(stamped, 0) << "a failed poll stamps its time";
    // The poll at second 1 stamped its time. At second 501 exactly 500 s have passed, which is not
    // more than the interval, and at second 502 the difference is 501 and the poll runs.
    seconds(500);
    EXPECT_EQ(stockPolls(), 1) << "not until more than the interval has passed";
    seconds(1);
    EXPECT_EQ(stockPolls(), 2);
}

TEST_F(IdleTimer, NoStockIsPolledBelowProtocolTwoPointEightOrWhenSwitchedOff)
{
    Globals.updateStockRegularly = true;
    Globals.nProtocolInUse = 2.7;
    seconds(2000);
    EXPECT_EQ(stockPolls(), 0);
    Globals.nProtocolInUse = 3.3;
    Globals.updateStockRegularly = false;
    seconds(2000);
    EXPECT_EQ(stockPolls(), 0);
}

TEST_F(IdleTimer, AStockPollWaitsForABusyLinkAndForARunningSync)
{
    Globals.updateStockRegularly = true;
    Globals.nProtocolInUse = 3.3;
    Globals.inPrinterComms = true;
    seconds(10);
    EXPECT_EQ(stockPolls(), 0);
    Globals.inPrinterComms = false;

    // A sync waiting for one of its steps.
    syncThread = dev::Coroutine<comms::tStepOutcome>::create([](auto& ctx) -> dev::CoBody { co_await ctx.yield(); });
    // The first resume runs the coroutine up to its yield. It is then suspended but not dead,
    // which is how a sync between two steps looks to the tick.
    syncThread->resume({});
    seconds(10);
    EXPECT_EQ(stockPolls(), 0);
    EXPECT_TRUE(console.anyContains("stock poll skipped while a sync is under way"));
    // The second resume lets the coroutine run to its end. The skipped ticks stamped no time, so
    // the very next tick may poll.
    syncThread->resume({});
    seconds(1);
    EXPECT_EQ(stockPolls(), 1);
}

TEST_F(IdleTimer, ADeferredStockPollTriesAgainEveryFiveSecondsWhileTheLinkIsBusy)
{
    Globals.inComms = true;
    comms::GetOutOfStockFromTill();
    EXPECT_EQ(Globals.lastStockUpdate, -1) << "a deferral stamps nothing";
    // The direct call is entry 1. The retry at 5000 ms is entry 2 and is deferred again, and the
    // one at 10000 ms is entry 3, which finds the link free.
    dev::loop().advance(4999);
    EXPECT_EQ(stockPolls(), 1);
    dev::loop().advance(1);
    EXPECT_EQ(stockPolls(), 2);
    Globals.inComms = false;
    dev::loop().advance(5000);
    EXPECT_EQ(stockPolls(), 3);
    EXPECT_GT(Globals.lastStockUpdate, 0) << "this time it ran, and failed to connect";
    dev::loop().advance(20000);
    EXPECT_EQ(stockPolls(), 3) << "no retry after a poll that ran";
}

TEST_F(IdleTimer, APaymentLockDefersTheStockPoll)
{
    comms::lockTableForPaymentParam.lockedTable = "12";
    comms::GetOutOfStockFromTill();
    EXPECT_TRUE(console.anyContains("Stock poll deferred"));
    // The lock has to go before the second call, or that call would be deferred as well and never
    // reach the demonstration mode.
    comms::lockTableForPaymentParam = {};
    Globals.demoModeNoComms = true;
    comms::GetOutOfStockFromTill();
    EXPECT_GT(Globals.lastStockUpdate, 0) << "the offline demonstration stamps the poll without an exchange";
}

} // namespace
