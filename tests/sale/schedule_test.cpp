// The weekly price-level schedule in virtual time.
#include "sale/schedule.h"

#include "comms/comms_test_support.h"
#include "core/programming/programming.h"
#include "core/sale/salerecords.h"
#include "sale/clerks.h"
#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace commstest;
using testing_support::TestPlatform;

namespace {

// Sunday 3 January 2027 is weekday 1.
enum Day { Sunday = 3, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

// Two numberings meet here: Day holds dates of January 2027, while entry() takes weekdays from 1
// for Sunday to 7 for Saturday. Monday is thus date 4 for at() and weekday 2 for entry().
struct Schedule : ::testing::Test {
    TestPlatform platform;
    Console console;

    void SetUp() override
    {
        freshApp();
        g_tCurrentSale = {};
        g_tOldCheckItems = {};
        // An empty schedule must be put in place, because entry() dereferences g_tSchedule.
        g_tSchedule = tSchedule {};
    }
    void at(Day day, int hour, int minute, int second = 0)
    {
        std::tm t {};
        t.tm_year = 2027 - 1900;
        t.tm_mon = 0;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        // A negative value lets mktime work out itself whether summer time applies to this local
        // time.
        t.tm_isdst = -1;
        dynamic_cast<dev::VirtualClock&>(dev::platform().clock()).setWallTime(std::mktime(&t));
    }
    // Entries are appended as given and not sorted, so a test decides their order in the day's
    // list.
    void entry(int weekday, int hour, int minute, int level) { g_tSchedule->day(weekday).push_back({ hour, minute, level }); }
    int levelAt(Day day, int hour, int minute)
    {
        // The level goes back to 1 before each check, so a result of 1 means that nothing was
        // applied.
        Globals.nCurrentPriceLevel = 1;
        at(day, hour, minute);
        checkSchedule();
        return Globals.nCurrentPriceLevel;
    }
};

TEST_F(Schedule, TheLastEntryOfTodayWhoseTimeHasComeIsInForce)
{
    entry(2, 9, 0, 2);
    entry(2, 17, 0, 3);
    entry(1, 22, 0, 5);
    entry(7, 20, 0, 6);
    EXPECT_EQ(levelAt(Monday, 12, 30), 2);
    EXPECT_EQ(levelAt(Monday, 17, 0), 3) << "at the minute itself";
    EXPECT_EQ(levelAt(Monday, 16, 59), 2);
    EXPECT_EQ(levelAt(Monday, 8, 59), 5) << "before today's first: the last entry of the nearest earlier day";
    g_tSchedule->day(1).clear();
    EXPECT_EQ(levelAt(Monday, 8, 59), 6) << "Sunday is empty: Saturday's last";
}

TEST_F(Schedule, AWeekWithOneEntryAppliesItFromItsTimeOnwards)
{
    entry(4, 18, 0, 4);
    // The search goes back six days at most. Last Wednesday's 18:00 entry would be the seventh day
    // back, so it does not count and the level stays 1.
    EXPECT_EQ(levelAt(Wednesday, 10, 0), 1) << "nothing is in force yet";
    EXPECT_EQ(levelAt(Wednesday, 18, 0), 4);
    EXPECT_EQ(levelAt(Thursday, 10, 0), 4);
    EXPECT_EQ(levelAt(Tuesday, 23, 59), 4) << "six days back reaches last Wednesday";
}

TEST_F(Schedule, TheTillsOrderIsTheOrderOfTheDay)
{
    entry(2, 17, 0, 3);
    entry(2, 9, 0, 2);
    EXPECT_EQ(levelAt(Monday, 18, 0), 2) << "the later entry in the list wins, whatever its time";
}

TEST_F(Schedule, AnEmptyWeekStopsTheTickAndLevelZeroChangesNothing)
{
    Globals.timerForSchedule = dev::loop().setInterval(60000, [] { scheduleTimer(); });
    at(Monday, 12, 0);
    dev::loop().advance(60000);
    EXPECT_FALSE(Globals.timerForSchedule);
    EXPECT_EQ(dev::loop().pendingCount(), 0u);

    // This entry is in force at 12:00, but its level 0 leaves the price level as it was.
    entry(2, 9, 0, 0);
    EXPECT_EQ(levelAt(Monday, 12, 0), 1);
    g_tSchedule.reset();
    EXPECT_EQ(levelAt(Monday, 12, 0), 1) << "no schedule, no change";
}

TEST_F(Schedule, TheTickChangesTheLevelAtTheRightMinute)
{
    entry(2, 9, 0, 2);
    entry(2, 17, 0, 3);
    // Starting at half past the minute puts the ticks at 16:59:30 and 17:00:30, so the change must
    // come without a tick at exactly 17:00:00.
    at(Monday, 16, 58, 30);
    Globals.nCurrentPriceLevel = 2;
    Globals.timerForSchedule = dev::loop().setInterval(60000, [] { scheduleTimer(); });
    dev::loop().advance(60000);  // 16:59:30
    EXPECT_EQ(Globals.nCurrentPriceLevel, 2);
    dev::loop().advance(60000);  // 17:00:30
    EXPECT_EQ(Globals.nCurrentPriceLevel, 3);
    EXPECT_EQ(g_tCurrentSale.nPriceLevel, 3) << "an empty sale follows";
}

TEST_F(Schedule, AClerkWithASaleOrAnOwnLevelKeepsTheLevel)
{
    entry(2, 9, 0, 4);
    at(Monday, 12, 0);
    tClerk ada;
    ada.Name = "Ada";
    tClerk bo = ada;
    bo.PriceLevel = 2;
    g_tClerks = tClerkTable { { 1, ada }, { 2, bo } };

    // Clerk 1 has no level of her own, so the open sale line alone holds the change back.
    Globals.nCurrentClerk = 1;
    g_tCurrentSale.nNumOfLines = 1;
    scheduleTimer();
    EXPECT_EQ(Globals.nCurrentPriceLevel, 1);

    // Now the sale is empty, and it is clerk 2's own price level that blocks the scheduled level
    // 4.
    g_tCurrentSale.nNumOfLines = 0;
    Globals.nCurrentClerk = 2;
    scheduleTimer();
    EXPECT_EQ(Globals.nCurrentPriceLevel, 1);

    Globals.nCurrentClerk = 0;
    g_tCurrentSale.nNumOfLines = 3;
    scheduleTimer();
    EXPECT_EQ(Globals.nCurrentPriceLevel, 4) << "with nobody signed on it applies whatever the sale holds";
    EXPECT_EQ(g_tCurrentSale.nPriceLevel, 1) << "a sale with lines keeps its own level";
}

} // namespace
