// The busy-table reset: which entries of the till's open-table list are offered, how their
// rows and the confirmation read, and that a choice naming no entry ends the reset quietly.
#include "comms/communications.h"
#include "core/programming/programming.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/harness.h"
#include "dlgs/busytables.h"
#include "dlgs/dialogs.h"

#include <gtest/gtest.h>

namespace {

// Builds replies as XML text, parses them with the reader for till replies and passes the nodes to
// the busy-table functions. Globals, the clerk table and BusyList outlive a test, so SetUp puts
// them into a known state.
class BusyTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Globals is replaced first, since doing it later would wipe the screen size and decimal
        // places set below.
        Globals = tGlobals();
        Globals.currentScreenWidth = h.screen().visibleArea().width;
        Globals.currentScreenHeight = h.screen().visibleArea().height;
        // Two decimals and the "$" sign are what turn a total of 12.5 into "$12.50" in the rows
        // and the confirmation.
        Globals.currencyDP = 2;
        g_szCurrency = "$";
        g_tClerks = tClerkTable {};
        (*g_tClerks)[4].Name = "Ona Brill";
        dlgs::load();
        // Opening the reset dialog fills this list, so entries from an earlier test could
        // otherwise be picked by number.
        dlgs::BusyList.clear();
    }
    void TearDown() override { dlgs::killDialogs(); }

    static XmlNodePtr reply(const std::string& body)
    {
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        auto parsed = comms::replyReader().ParseXmlText("<RESPONSE>" + body + "</RESPONSE>");
        EXPECT_TRUE(parsed);
        return parsed ? *parsed : nullptr;
    }
    // An empty busy leaves the BUSY element out altogether, which is a different case from "0".
    // Whatever is passed as extra goes in just before the closing tag.
    static std::string node(const char* tag, const std::string& number, const std::string& busy, const std::string& extra = {})
    {
        return std::string("<") + tag + "><NUMBER>" + number + "</NUMBER><ITEMS>3</ITEMS><TOTAL>12.5</TOTAL><CLERK>4</CLERK>"
               + (busy.empty() ? "" : "<BUSY>" + busy + "</BUSY>") + extra + "</" + tag + ">";
    }
    dev::ScreenHarness h;
};

TEST_F(BusyTables, OnlyTablesBusyElsewhereAreListedTablesBeforeChecks)
{
    // Of the five entries only the two with BUSY 2 are kept; 1, 0 and a missing element are
    // dropped. The check comes first in the reply but last in the list.
    const auto list = dlgs::busyEntriesOf(*reply(node("CHECK", "A1", "2") + node("TABLE", "5", "1")
                                                 + node("TABLE", "7", "2") + node("TABLE", "8", "")
                                                 + node("TABLE", "9", "0")));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].TYPE, "TABLE");
    EXPECT_EQ(list[0].NUMBER, "7");
    // IDs number the finished list from one, after filtering and sorting, so a choice of 1 means
    // table 7 and not the first node of the reply.
    EXPECT_EQ(list[0].ID, 1);
    EXPECT_EQ(list[1].TYPE, "CHECK");
    EXPECT_EQ(list[1].NUMBER, "A1");
    EXPECT_EQ(list[1].ID, 2);
    EXPECT_EQ(list[0].FORMATTEDTOTAL, "$12.50");
    // Without a TEXT element the row shows the item count, here 3, in the place where the text
    // would stand.
    EXPECT_EQ(list[0].text, language::get(419) + " 7 " + language::get(81) + "3 $12.50");
    EXPECT_EQ(list[1].text.rfind(language::get(420) + " A1 ", 0), 0u);
}

TEST_F(BusyTables, ALongTextIsCutToSixteenBytesNeverInsideACharacter)
{
    struct Case {
        const char* name;
        std::string text, shown;
    };
    // The limit counts bytes. Fifteen letters and a two-byte one make 17, so the cut falls back to
    // 15; fourteen letters and a three-byte sign also make 17 and fall back to 14. Half a
    // character would be invalid UTF-8.
    for (const Case& c : { Case { "letters", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP" },
                           Case { "exactly sixteen", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP" },
                           Case { "a two-byte letter across the cut", "ABCDEFGHIJKLMNO\xC3\xA9XYZ", "ABCDEFGHIJKLMNO" },
                           Case { "a three-byte sign across the cut", "ABCDEFGHIJKLMN\xE2\x82\xACZ", "ABCDEFGHIJKLMN" } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dlgs::cutUtf8(c.text, 16), c.shown);
        const auto list = dlgs::busyEntriesOf(*reply(node("TABLE", "7", "2", "<TEXT>" + c.text + "</TEXT>")));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].text, language::get(419) + " 7 " + c.shown + " $12.50");
        EXPECT_EQ(list[0].TEXT, c.text) << "the confirmation shows the whole text";
    }
}

TEST_F(BusyTables, TheConfirmationNamesTheClerkAndCoversOnlyWhenThereAreAny)
{
    auto entry = dlgs::busyEntriesOf(*reply(node("TABLE", "7", "2", "<COVERS>4</COVERS><TEXT>Window</TEXT>")));
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(dlgs::busyTableConfirmation(entry[0]),
              "TABLE 7\nWindow\n" + language::get(83) + "4\n" + language::get(422) + "4 Ona Brill\n" + language::get(81)
                  + "3\n" + language::get(82) + "$12.50\n\n" + language::get(418) + "\n");

    // Clerk 0 and a missing COVERS element leave their lines out, so the item count follows the
    // heading directly.
    entry = dlgs::busyEntriesOf(*reply("<CHECK><NUMBER>C9</NUMBER><ITEMS>1</ITEMS><TOTAL>2</TOTAL><CLERK>0</CLERK><BUSY>2</BUSY></CHECK>"));
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(dlgs::busyTableConfirmation(entry[0]),
              "CHECK C9\n" + language::get(81) + "1\n" + language::get(82) + "$2.00\n\n" + language::get(418) + "\n");

    // SetUp names clerk 4 only, so 99 has no name to add after the number.
    entry = dlgs::busyEntriesOf(*reply("<TABLE><NUMBER>3</NUMBER><ITEMS>1</ITEMS><TOTAL>2</TOTAL><CLERK>99</CLERK><BUSY>2</BUSY></TABLE>"));
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_NE(dlgs::busyTableConfirmation(entry[0]).find(language::get(422) + "99\n"), std::string::npos)
        << "a clerk the terminal does not know shows as the number alone";
}

TEST_F(BusyTables, NoBusyEntrySaysSoAndNoReplyShowsNothing)
{
    // A null reply must be accepted. The clock moves on before looking, so an alert that opens a
    // moment later would still be noticed.
    dlgs::ResetBusyRemoteTableCheckDialog(nullptr);
    h.advance(50);
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    // This reply does hold a table, but BUSY 1 does not qualify, so the outcome is the message
    // that there is nothing to reset.
    dlgs::ResetBusyRemoteTableCheckDialog(reply(node("TABLE", "5", "1")));
    h.advance(50);
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->message, language::get(417));
}

TEST_F(BusyTables, AChoiceThatNamesNoEntryEndsTheResetQuietly)
{
    dlgs::ResetBusyRemoteTableCheckDialog(reply(node("TABLE", "7", "2") + node("TABLE", "8", "2")));
    h.advance(50);
    ASSERT_EQ(dlgs::BusyList.size(), 2u);
    // Closing the dialog leaves BusyList filled, and the completion calls below pick their entry
    // from it.
    dlgs::killDialogs();
    // Two entries make 1 and 2 the valid choices. 0 lies below them, 3 above, 1.5 between them,
    // and nil is no choice at all.
    for (const lib::Value& choice : { lib::Value(0), lib::Value(3), lib::Value(1.5), lib::Value() }) {
        dlgs::ResetBusyRemoteTableCheckDialogComplete(choice);
        h.advance(50);
        EXPECT_EQ(dlgs::topAlert(), nullptr) << lib::toText(choice);
    }
    dlgs::ResetBusyRemoteTableCheckDialogComplete(lib::Value(2));
    h.advance(50);
    ASSERT_NE(dlgs::topAlert(), nullptr);
    // rfind with position 0 tests how the message starts, so choice 2 must lead to the second
    // entry, table 8.
    EXPECT_EQ(dlgs::topAlert()->message.rfind("TABLE 8\n", 0), 0u);
}

} // namespace
