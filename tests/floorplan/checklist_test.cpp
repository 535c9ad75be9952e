// The floor plan's model: the till's list of open tables read from its stored reply, and
// the lookups the table actions and the till link make on it and on the layout.
#include "floorplan/checklist.h"

#include "comms/communications.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"

#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::PrintCapture;
using testing_support::TestPlatform;

namespace {

// Works by way of the stored file: a test writes a reply into the Caches folder,
// xmlRead_getCheckList parses it, and setCheckList makes the result the list that the lookups
// search. The list and the global data outlive a test, so SetUp resets them before each one.
// platform is declared first and is therefore built before SetUp needs it and destroyed after
// quiet.
struct CheckListModel : ::testing::Test {
    TestPlatform platform;
    PrintCapture quiet;

    void SetUp() override
    {
        NewGlobalData();
        resetProgramming();
        floorplan::resetModel();
    }

    void store(const std::string& reply)
    {
        // ASSERT_TRUE needs a void function and returns from store alone, so a failed write is
        // reported but the calling test goes on.
        ASSERT_TRUE(platform.files().write(dev::Folder::Caches, comms::kCheckListFile, reply));
    }
    // Stores the reply and makes it the current list.
    void use(const std::string& reply)
    {
        store(reply);
        auto list = floorplan::xmlRead_getCheckList();
        // Returns before the dereference below when the reply is no list; the reply is printed
        // with the failure.
        ASSERT_TRUE(list) << reply;
        floorplan::setCheckList(*list);
    }
    static std::string entries(const std::string& body) { return "<RESPONSE>" + body + "</RESPONSE>"; }
};

TEST_F(CheckListModel, EntriesTakeTheirFieldsAsTheTillSendsThem)
{
    // Four entries for four degrees of content: all fields filled, fields present but empty or
    // unreadable, a number alone, and no children at all.
    use(entries("<TABLE><NUMBER>12</NUMBER><ITEMS>3</ITEMS><TOTAL>14.50</TOTAL><CLERK>2</CLERK><COVERS>4</COVERS>"
                "<TEXT>Hendry &amp; guests</TEXT><BUSY>0</BUSY><BILLPRINTED/></TABLE>"
                "<TABLE><NUMBER>7</NUMBER><ITEMS></ITEMS><TOTAL> </TOTAL><CLERK>abc</CLERK><COVERS/><TEXT/></TABLE>"
                "<TABLE><NUMBER>8</NUMBER></TABLE>"
                "<TABLE/>"));
    const auto& list = floorplan::checkList().entries;
    ASSERT_EQ(list.size(), 4u);

    const auto& full = list[0];
    EXPECT_EQ(full.NUMBER, "12");
    EXPECT_EQ(full.ITEMS, "3");
    EXPECT_EQ(full.TOTAL, "14.50");
    // CLERK is read as a number, so it equals lib::Value(2) and not a text; the other figures stay
    // the texts the till sent.
    EXPECT_EQ(full.CLERK, lib::Value(2));
    EXPECT_EQ(full.COVERS, "4");
    EXPECT_EQ(full.TEXT, "Hendry & guests");
    EXPECT_EQ(full.BUSY, true) << "a BUSY element makes the table busy whatever its text";
    EXPECT_EQ(full.BILLPRINTED, true);

    const auto& empties = list[1];
    EXPECT_EQ(empties.ITEMS, "-");
    EXPECT_EQ(empties.TOTAL, "-") << "white space only is no text";
    // The text "abc" is no clerk number and becomes the same dash as an empty field.
    EXPECT_EQ(empties.CLERK, lib::Value("-"));
    EXPECT_EQ(empties.COVERS, "-");
    EXPECT_EQ(empties.TEXT, "");
    // This entry has children, so its absent flags are set to false; the last entry has none, and
    // its flags stay unset.
    EXPECT_EQ(empties.BUSY, false);
    EXPECT_EQ(empties.BILLPRINTED, false);

    const auto& bare = list[2];
    EXPECT_TRUE(bare.CLERK.isNil()) << "an entry without CLERK has no clerk";
    EXPECT_FALSE(bare.ITEMS);
    EXPECT_EQ(bare.BUSY, false);

    const auto& none = list[3];
    EXPECT_FALSE(none.NUMBER);
    EXPECT_FALSE(none.BUSY) << "an entry without children has no flags at all";

    // The timestamp is "0" before any list is set, so another value shows that it was taken from
    // the file.
    EXPECT_NE(floorplan::checkList().timestamp, "0") << "the file's time stamps the list";
}

TEST_F(CheckListModel, WhatIsNoListLeavesTheCurrentListAsItWas)
{
    use(entries("<TABLE><NUMBER>5</NUMBER></TABLE>"));
    // The third case holds a well-formed TABLE and fails by its root alone; the fourth never
    // closes its elements.
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "refusal", "<FAILEDERROR error=\"EBUSY\">Till busy</FAILEDERROR>" },
        { "keep-alive", "<KEEPALIVE>Working</KEEPALIVE>" },
        { "other root", "<ITEMS><TABLE><NUMBER>9</NUMBER></TABLE></ITEMS>" },
        { "unparsable", "<RESPONSE><TABLE>" },
        { "empty", "" },
    };
    for (const auto& [label, reply] : cases) {
        store(reply);
        EXPECT_FALSE(floorplan::xmlRead_getCheckList()) << label;
    }
    ASSERT_TRUE(platform.files().remove(dev::Folder::Caches, comms::kCheckListFile));
    EXPECT_FALSE(floorplan::xmlRead_getCheckList()) << "missing file";
    // A failed read gives nothing to pass to setCheckList, so table 5 from the first reply must
    // still be found.
    EXPECT_TRUE(floorplan::checkTableDetails("5"));
}

TEST_F(CheckListModel, BeforeAnyRefreshEveryTableIsFree)
{
    EXPECT_EQ(floorplan::checkList().timestamp, "0");
    EXPECT_FALSE(floorplan::checkTableDetails("1"));
    EXPECT_EQ(floorplan::propertyLookup("1", "COVERS"), lib::Value(-1));
    EXPECT_FALSE(floorplan::IsBusy("1"));
}

TEST_F(CheckListModel, AnEmptyListIsAListWithoutEntries)
{
    use("<RESPONSE></RESPONSE>");
    EXPECT_TRUE(floorplan::checkList().entries.empty());
}

TEST_F(CheckListModel, LookupsTakeTheFirstEntryOfANumber)
{
    // The two entries for 5 differ in COVERS and BUSY, so a lookup that took the later one would
    // give 9 and not busy. The CHECK element shows that numbers are found whatever the kind of
    // entry.
    use(entries("<TABLE><NUMBER>5</NUMBER><COVERS>2</COVERS><BUSY/></TABLE>"
                "<TABLE><NUMBER>5</NUMBER><COVERS>9</COVERS></TABLE>"
                "<TABLE><NUMBER>6</NUMBER></TABLE>"
                "<CHECK><NUMBER>1001</NUMBER><CLERK>5</CLERK></CHECK>"));
    EXPECT_TRUE(floorplan::checkTableDetails("5"));
    EXPECT_FALSE(floorplan::checkTableDetails("05")) << "numbers are texts: 5 and 05 differ";
    EXPECT_EQ(floorplan::GetOpenTableDetails("5")->COVERS, "2");
    EXPECT_EQ(floorplan::propertyLookup("5", "covers"), lib::Value("2")) << "the key is upper-cased";
    EXPECT_EQ(floorplan::propertyLookup("1001", "CLERK"), lib::Value(5));
    EXPECT_TRUE(floorplan::propertyLookup("6", "COVERS").isNil()) << "listed but without the field: nothing, not -1";
    EXPECT_EQ(floorplan::propertyLookup("99", "COVERS"), lib::Value(-1));
    EXPECT_TRUE(floorplan::IsBusy("5"));
    EXPECT_FALSE(floorplan::IsBusy("6"));
    EXPECT_FALSE(floorplan::IsBusy("99"));
}

TEST_F(CheckListModel, TypedAndListedNumbersMeetInOneForm)
{
    // Both sides lose their white space and are upper-cased before they are compared: the listed
    // "5a" and the typed " 5 a" both become "5A", and "B 7" meets "b7" as "B7".
    use(entries("<TABLE><NUMBER>5a</NUMBER><CLERK>3</CLERK></TABLE><TABLE><NUMBER>B 7</NUMBER></TABLE>"));
    for (const char* typed : { "5A", "5a", " 5 a" })
        EXPECT_TRUE(floorplan::checkTableDetails(typed)) << typed;
    EXPECT_EQ(floorplan::propertyLookup("5A", "CLERK"), lib::Value(3));
    EXPECT_TRUE(floorplan::checkTableDetails("b7"));
    EXPECT_EQ(floorplan::normaliseTableNumber(" 12 b\t"), "12B");
    EXPECT_EQ(floorplan::normaliseTableNumber("café"), "CAFÉ");
}

TEST_F(CheckListModel, ATableExistsWhenSomeLevelOfTheLayoutHoldsIt)
{
    EXPECT_FALSE(floorplan::DoesTableExist("1")) << "no layout";
    g_tTables = tTables {};
    tFloorTable one;
    one.tableNumber = "1";
    tFloorTable five;
    five.tableNumber = "T5";
    // The empty middle level makes the search go past a level without tables before it reaches T5.
    g_tTables->levels = { { one }, {}, { five } };
    EXPECT_TRUE(floorplan::DoesTableExist("1"));
    EXPECT_TRUE(floorplan::DoesTableExist("t5"));
    EXPECT_FALSE(floorplan::DoesTableExist("01"));
    EXPECT_FALSE(floorplan::DoesTableExist("2"));
}

TEST_F(CheckListModel, TheSharedWaitAbortsARunningRefreshSixTimesAtMost)
{
    EXPECT_FALSE(floorplan::waitForStatusRefresh()) << "nothing to wait for";
    // The body stops at its yield after the first resume, which leaves a refresh that is alive but
    // makes no progress.
    tableStatusThread = dev::Coroutine<lib::Value>::create([](auto& ctx) -> dev::CoBody { co_await ctx.yield(); });
    tableStatusThread->resume({});
    for (int wait = 1; wait <= 6; ++wait) {
        // Clears the request of the round before, so the check below proves that this wait asked
        // for the abort itself.
        comms::Abort(false);
        EXPECT_TRUE(floorplan::waitForStatusRefresh()) << wait;
        EXPECT_TRUE(comms::isAbortRequested());
    }
    EXPECT_FALSE(floorplan::waitForStatusRefresh()) << "after six waits the action goes on";
    // With the count still used up the next call would return false anyway; at 0 only the ended
    // coroutine can explain it.
    floorplan::nStatusWaitRetries = 0;
    tableStatusThread->resume({});
    EXPECT_FALSE(floorplan::waitForStatusRefresh()) << "an ended refresh holds nothing back";
    // The coroutine and the abort flag are shared by the whole program and would otherwise reach
    // the next test.
    tableStatusThread.reset();
    comms::Abort(false);
}

} // namespace
