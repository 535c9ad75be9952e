// The sale-state files: what a card payment leaves behind for a restart, how it comes back,
// what a damaged file does, and the resume check's decisions.
#include "card_support.h"

#include "core/text/language.h"
#include "device/json.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include "sale/cardresults.h"
#include "support/param_names.h"

using namespace saletest;

namespace {

// Most tests here follow one pattern: put a payment into the globals, save it, change the globals
// to something else, restore and compare. A value left unchanged between saving and restoring
// would prove nothing.
class SaleStateTest : public CardTest {
protected:
    // The base set-up runs first and the two products are added to what it prepares. Two of 101
    // and one of 102 make 2 * 4.5 + 1.25 = 10.25, which the test of the recounted total relies on.
    void SetUp() override
    {
        CardTest::SetUp();
        plu(101, "Soup", 4.5);
        plu(102, "Bread", 1.25);
    }

    // A card payment on table 12 under way: two lines, a reopened check, the lock asked.
    void paymentUnderWay()
    {
        sell(101, 2);
        sell(102);
        g_tCurrentSale.nTableNumber = "12";
        g_tCurrentSale.serialNumber = "S77";
        // The old check takes copies of the sale's own lines, so both products must be sold before
        // this. Renaming the second copy makes a restore that mixes up the two lists show.
        g_tOldCheckItems.lines = { line(1), line(2) };
        g_tOldCheckItems.lines[1].name = "Old bread";
        g_tOldCheckItems.nNumOfLines = 2;
        g_tOldCheckItems.nTotalPrice = 12.5;
        g_tOldCheckItems.nTaxAmount = 1.5;
        g_tOldCheckItems.text = "window seat";
        // Some tests call this once per round of a loop, so the record is emptied first and
        // nothing from the round before stays in a field that is not set below.
        auto& p = g_tCurrentSale.finaliseSaleData;
        p = {};
        p.number = 1400;
        p.change = 0;
        p.keyNumber = 3;
        p.tableNumber = "12";
        p.isCheck = false;
        p.serialNumber = "S77";
        p.bDoNotShowChange = true;
        p.tableLocked = true;
        // The number also names the second file, here salestate_41.json. A test that wants another
        // number must set it after this helper and before saving.
        Globals.nConsecutiveNumber = 41;
        // Table 9 differs from the sale's table 12, so the last card transaction cannot be
        // mistaken for the payment under way.
        eft::last.szTableNumber = "9";
        eft::last.szUniqueTransactionRef = "REF-OLD";
        eft::last.amount = 3.5;
    }

    // Text that does not parse gives a default Json and no failure, so callers first assert that
    // the save worked.
    dev::Json stateFile(const std::string& name = salestate::kSaleStateFile)
    {
        auto parsed = dev::parseJson(readDoc(name));
        return parsed ? *parsed : dev::Json();
    }
    // Replaces the whole file without checking its content, which lets a test store a state that
    // saving would not produce.
    void writeState(const dev::Json& j, const std::string& name = salestate::kSaleStateFile)
    {
        writeDoc(name, dev::encodeJson(j));
    }
    // Dialogs without a message are passed over, so an empty result means that no dialog with text
    // is open, not that no dialog is open.
    std::vector<std::string> alertsShown()
    {
        std::vector<std::string> out;
        for (const auto& d : Globals.currentDialogs)
            if (!d->message.empty())
                out.push_back(d->message);
        return out;
    }
};

TEST_F(SaleStateTest, aSavedPaymentComesBackWholeWithTheLockItNames)
{
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    ASSERT_TRUE(docExists("salestate.json"));
    ASSERT_TRUE(docExists("salestate_41.json"));
    // The numbered copy must match the current state byte for byte, since either file may be the
    // one a sale is restored from.
    EXPECT_EQ(readDoc("salestate.json"), readDoc("salestate_41.json"));
    for (const char* name : { "salestate.json", "salestate_41.json" }) {
        const auto perms = std::filesystem::status(*files().pathFor(dev::Folder::Documents, name)).permissions();
        // The comparison is exact: one extra bit for group or others fails it, as does a missing
        // owner bit.
        EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << name;
    }

    // The copy is taken before the reset because the expected total and item count are read from
    // it afterwards.
    const tCurrentSale saved = g_tCurrentSale;
    resetSale();
    // Clerk, number and last card transaction get values that differ from the saved ones, so
    // finding 1, 41 and "REF-OLD" again shows that the file supplied them.
    Globals.nCurrentClerk = 0;
    Globals.nConsecutiveNumber = 1;
    eft::last = {};

    ASSERT_TRUE(salestate::restoreSaleState());
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    EXPECT_EQ(Globals.nConsecutiveNumber, 41);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "12");
    EXPECT_EQ(g_tCurrentSale.serialNumber, "S77");
    ASSERT_EQ(lines(), 2);
    EXPECT_EQ(line(1).name, "Soup");
    EXPECT_EQ(line(1).qty, 2);
    EXPECT_EQ(line(1).file, tLineKind::PLU);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, saved.nTotalPrice);
    EXPECT_EQ(g_tCurrentSale.nNumberOfItems, saved.nNumberOfItems);
    EXPECT_EQ(g_tCurrentSale.finaliseSaleData.number, 1400);
    EXPECT_EQ(g_tCurrentSale.finaliseSaleData.keyNumber, 3);
    ASSERT_EQ(g_tOldCheckItems.lines.size(), 2u);
    EXPECT_EQ(g_tOldCheckItems.lines[1].name, "Old bread");
    EXPECT_EQ(g_tOldCheckItems.text, "window seat");
    EXPECT_DOUBLE_EQ(g_tOldCheckItems.nTaxAmount, 1.5);
    EXPECT_EQ(eft::last.szTableNumber, "9");
    EXPECT_EQ(eft::last.szUniqueTransactionRef, "REF-OLD");
    // Nothing in this test sets the lock directly. It is derived from the restored payment:
    // tableLocked is true and isCheck is false, which gives a lock of type TABLE on table 12.
    EXPECT_EQ(comms::lockTableForPaymentParam.lockedTable, "12");
    EXPECT_EQ(comms::lockTableForPaymentParam.lockedTableType, "TABLE");
    EXPECT_EQ(comms::lockTableForPaymentParam.serialNumber, "S77");
}

TEST_F(SaleStateTest, aStateOfConsecutiveNumberZeroWritesNoNumberedCopy)
{
    paymentUnderWay();
    // Zero has to be set after the helper, which puts 41 there. Saving still succeeds, but only
    // the current state is written.
    Globals.nConsecutiveNumber = 0;
    ASSERT_TRUE(salestate::saveSaleState());
    EXPECT_TRUE(docExists("salestate.json"));
    EXPECT_FALSE(docExists("salestate_0.json"));
}

TEST_F(SaleStateTest, theFilesHoldNoSignOnCodeAndRestoringWritesNoneBack)
{
    (*g_tClerks)[1].SignOn = 4242;
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    // Searching the raw text for the digits also catches a code stored under some other key, which
    // the search for the key name alone would miss.
    EXPECT_EQ(readDoc("salestate.json").find("4242"), std::string::npos);
    EXPECT_EQ(readDoc("salestate.json").find("SignOn"), std::string::npos);

    // A file of an older build that still carries a code.
    dev::Json j = stateFile();
    j["SignOn"] = 9999;
    writeState(j);
    // The extra key is ignored and does not make the file count as damaged, so the restore
    // succeeds and the clerk's own code stays.
    ASSERT_TRUE(salestate::restoreSaleState());
    EXPECT_EQ((*g_tClerks)[1].SignOn, 4242);
}

TEST_F(SaleStateTest, countsAndTotalComeFromTheLinesNotFromTheFile)
{
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    dev::Json j = stateFile();
    // These figures are wrong but of the right type, so the file is accepted and they are replaced
    // by a recount: 2 lines, 2 + 1 = 3 items and 10.25 in total.
    j["g_tCurrentSale"]["nTotalPrice"] = 99999;
    j["g_tCurrentSale"]["nNumOfLines"] = 40;
    j["g_tCurrentSale"]["nNumberOfItems"] = 77;
    // The reopened check's count follows its list in the same way: 9 in the file becomes 2.
    j["g_tOldCheckItems"]["nNumOfLines"] = 9;
    writeState(j);
    ASSERT_TRUE(salestate::restoreSaleState());
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 2);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nNumberOfItems, 3);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 2 * 4.5 + 1.25);
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 2);
}

TEST_F(SaleStateTest, theReopenedChecksLinesComeBackByTheirNumbers)
{
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    dev::Json j = stateFile();
    // The lines are stored under their numbers, counted from 1, so key "1" becomes lines[0]. They
    // are added here in the wrong order, and a restore that took them as they come would put "Old
    // bread" first.
    dev::Json check = dev::Json::object();
    check["2"] = j["g_tOldCheckItems"]["2"];
    // Key "0" is no line number, so its text is passed over instead of making the file damaged.
    // The counts and totals are left out of this object too, and the restore still succeeds.
    check["0"] = "not a line";
    check["text"] = "t";
    check["1"] = j["g_tOldCheckItems"]["1"];
    j["g_tOldCheckItems"] = check;
    writeState(j);
    ASSERT_TRUE(salestate::restoreSaleState());
    ASSERT_EQ(g_tOldCheckItems.lines.size(), 2u);
    EXPECT_EQ(g_tOldCheckItems.lines[0].name, "Soup");
    EXPECT_EQ(g_tOldCheckItems.lines[1].name, "Old bread");
}

TEST_F(SaleStateTest, aLockIsRebuiltOnlyForAPaymentThatLockedItsTable)
{
    struct Case {
        bool tableLocked;
        bool isCheck;
        std::optional<std::string> expectedType;
    };
    // The third case sets isCheck without tableLocked: the kind of table alone must not create a
    // lock, so "KEPT" and table 5 remain.
    for (const Case& c : { Case { true, true, "CHECK" }, Case { true, false, "TABLE" }, Case { false, true, "KEPT" } }) {
        SCOPED_TRACE(testing::Message() << "locked " << c.tableLocked << " check " << c.isCheck);
        // Each round sells the two products again, so without this reset the lines of earlier
        // rounds would pile up.
        resetSale();
        paymentUnderWay();
        // The flags must be set before saving, because the restore decides from the payment in the
        // file.
        g_tCurrentSale.finaliseSaleData.tableLocked = c.tableLocked;
        g_tCurrentSale.finaliseSaleData.isCheck = c.isCheck;
        ASSERT_TRUE(salestate::saveSaleState());
        // A different lock is put in place after saving, so a lock rebuilt from the file (table
        // 12) can be told from one left alone (table 5).
        comms::lockTableForPaymentParam = {};
        comms::lockTableForPaymentParam.lockedTable = "5";
        comms::lockTableForPaymentParam.lockedTableType = "KEPT";
        ASSERT_TRUE(salestate::restoreSaleState());
        EXPECT_EQ(comms::lockTableForPaymentParam.lockedTableType, c.expectedType);
        EXPECT_EQ(comms::lockTableForPaymentParam.lockedTable, c.tableLocked ? "12" : "5");
    }
}

// Each case edits a good state in place, so the one change it makes is the only reason for the
// restore to fail.
struct DamagedCase {
    std::string label;
    std::function<void(dev::Json&)> damage;
};

// GoogleTest finds this function through the argument's type and prints the label in its messages
// instead of the raw bytes of the struct.
void PrintTo(const DamagedCase& c, std::ostream* os)
{
    *os << c.label;
}

// The fixture below is not parameterised itself, so the parameter interface is added here. This
// gives the damaged cases the same helpers and set-up.
class DamagedStateTest : public SaleStateTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedStateTest, isKeptAsideAndLeavesTheSaleAsItWas)
{
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    dev::Json j = stateFile();
    GetParam().damage(j);
    writeState(j);
    // A different sale and number 7 replace the saved ones. If the restore copied some parts
    // before finding the damage, the names or the number would change. The whole file must
    // therefore be checked before anything is applied, even when the fault sits in its card
    // section.
    resetSale();
    sell(102);
    Globals.nConsecutiveNumber = 7;

    EXPECT_FALSE(salestate::restoreSaleState());
    EXPECT_EQ(names(), std::vector<std::string> { "Bread" });
    EXPECT_EQ(Globals.nConsecutiveNumber, 7);
    // The saved payment had locked its table, yet a refused file must not bring that lock back.
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
    // The file is moved to the .damaged name, so the next restore does not meet it again while its
    // content is kept.
    EXPECT_FALSE(docExists("salestate.json"));
    EXPECT_TRUE(docExists("salestate.json.damaged"));
}

// Types are checked strictly: the text "2" is no quantity, 1 is no flag and 4.5 is no consecutive
// number. Removing line "1" of the reopened check while "2" remains leaves a gap, which is damage,
// whereas a stray key "0" is not.
INSTANTIATE_TEST_SUITE_P(
    SaleState, DamagedStateTest,
    ::testing::Values(
        DamagedCase { "NotAnObject", [](dev::Json& j) { j = dev::Json::array({ 1, 2 }); } },
        DamagedCase { "NoSale", [](dev::Json& j) { j.erase("g_tCurrentSale"); } },
        DamagedCase { "ClerkAsText", [](dev::Json& j) { j["nCurrentClerk"] = "1"; } },
        DamagedCase { "ConsecutiveNotWhole", [](dev::Json& j) { j["nConsecutiveNumber"] = 4.5; } },
        DamagedCase { "LinesNotAList", [](dev::Json& j) { j["g_tCurrentSale"]["tItems"] = "two"; } },
        DamagedCase { "LineQuantityAsText", [](dev::Json& j) { j["g_tCurrentSale"]["tItems"][0]["qty"] = "2"; } },
        DamagedCase { "LineNotARecord", [](dev::Json& j) { j["g_tCurrentSale"]["tItems"][1] = 5; } },
        DamagedCase { "PaymentNotARecord", [](dev::Json& j) { j["g_tCurrentSale"]["finaliseSaleData"] = 1400; } },
        DamagedCase { "PaymentAmountAsText",
                      [](dev::Json& j) { j["g_tCurrentSale"]["finaliseSaleData"]["number"] = "1400"; } },
        DamagedCase { "LockFlagAsNumber",
                      [](dev::Json& j) { j["g_tCurrentSale"]["finaliseSaleData"]["tableLocked"] = 1; } },
        DamagedCase { "CheckLineMissing", [](dev::Json& j) { j["g_tOldCheckItems"].erase("1"); } },
        DamagedCase { "CheckTotalAsText", [](dev::Json& j) { j["g_tOldCheckItems"]["nTotalPrice"] = "12.5"; } },
        DamagedCase { "CardReferenceAsNumber", [](dev::Json& j) { j["eftlast"]["szUniqueTransactionRef"] = 5; } }),
    testing_support::ByLabel());

TEST_F(SaleStateTest, aFileWithoutAStateCountsAsAbsent)
{
    // Empty, blank and unparsable text all give false. The damaged cases differ in that their text
    // is valid JSON with the wrong content.
    for (const std::string text : { "", " ", "{not json" }) {
        SCOPED_TRACE(text);
        writeDoc("salestate.json", text);
        EXPECT_FALSE(salestate::restoreSaleState());
    }
}

TEST_F(SaleStateTest, cleanUpRemovesTheCurrentStateEveryTimeAndScansOnceAnHour)
{
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    writeDoc("salestate_40.json", "{}");
    writeDoc("salestate_39.json", "{}");
    writeDoc("salestate_x.json", "{}");
    // The four ages cover a new file, one exactly at the limit, one just past it and one well past
    // it whose name holds no number. Only the third may go, so the limit itself still counts as
    // young enough.
    ageDoc("salestate_41.json", 0);
    ageDoc("salestate_40.json", salestate::CLEANUPTIME);
    ageDoc("salestate_39.json", salestate::CLEANUPTIME + 1);
    ageDoc("salestate_x.json", salestate::CLEANUPTIME + 100);

    salestate::cleanUpOldStates();
    EXPECT_FALSE(docExists("salestate.json"));
    EXPECT_TRUE(docExists("salestate_41.json"));
    EXPECT_TRUE(docExists("salestate_40.json")) << "exactly two days old stays";
    EXPECT_FALSE(docExists("salestate_39.json")) << "a second older goes";
    EXPECT_TRUE(docExists("salestate_x.json")) << "not a numbered state";

    // Within the hour the numbered files are left alone, the current state is not.
    ASSERT_TRUE(salestate::saveSaleState());
    // The file is now past the limit, so only the hourly pause can keep it. The save just before
    // also wrote salestate.json again, which the next call has to remove.
    ageDoc("salestate_40.json", salestate::CLEANUPTIME + 10);
    h.advance(59 * 60 * 1000);
    salestate::cleanUpOldStates();
    EXPECT_FALSE(docExists("salestate.json"));
    EXPECT_TRUE(docExists("salestate_40.json"));
    // This completes 60 minutes since the first scan: 59 were not enough, exactly 60 are.
    h.advance(60 * 1000);
    salestate::cleanUpOldStates();
    EXPECT_FALSE(docExists("salestate_40.json"));
}

TEST_F(SaleStateTest, theNewestNumberedStateIsRestoredWithoutTouchingTheLock)
{
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    g_tCurrentSale.nTableNumber = "30";
    Globals.nConsecutiveNumber = 42;
    ASSERT_TRUE(salestate::saveSaleState());
    // The ages run against the numbers: 42 is the higher number but the older file. Table 12 and
    // number 41 can only come back if the file's time decides. salestate.json holds table 30 from
    // the second save, so it is not the source either.
    ageDoc("salestate_42.json", 100);
    ageDoc("salestate_41.json", 10);
    resetSale();
    comms::lockTableForPaymentParam = {};

    salestate::restoreMostRecentState();
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "12");
    EXPECT_EQ(Globals.nConsecutiveNumber, 41);
    // The restored payment has tableLocked set, and restoreSaleState would rebuild the lock from
    // it. This way of restoring leaves the lock empty.
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
}

// ---- the resume check ----

TEST_F(SaleStateTest, withoutAStateTheCheckReleasesOnlyARecordedLock)
{
    resumeSaleCheck();
    EXPECT_TRUE(unlockedLocks.empty());
    EXPECT_TRUE(alertsShown().empty());

    // An empty state file counts as absent, so the check goes on to the lock file, takes over the
    // lock recorded there and releases table 8 without telling the user.
    writeDoc("salestate.json", "");
    writeDoc("lockstate.json", R"({"szTable":"8","lockedTable":"8","lockedTableType":"CHECK"})");
    resumeSaleCheck();
    EXPECT_EQ(unlockedLocks, std::vector<std::string> { "8" });
    EXPECT_EQ(comms::lockTableForPaymentParam.lockedTableType, "CHECK");
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(SaleStateTest, aStaleLockFileNeverReplacesTheLockHeld)
{
    // The lock in memory and the one in the file name different tables, which shows that memory
    // wins: table 3 is released and table 8 is not.
    comms::lockTableForPaymentParam.lockedTable = "3";
    comms::lockTableForPaymentParam.lockedTableType = "TABLE";
    writeDoc("lockstate.json", R"({"lockedTable":"8","lockedTableType":"CHECK"})");
    resumeSaleCheck();
    EXPECT_EQ(unlockedLocks, std::vector<std::string> { "3" });
    auto file = dev::parseJson(readDoc("lockstate.json"));
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["lockedTable"], "3") << "the file follows the lock held";
}

TEST_F(SaleStateTest, aLockFileOfNoLockIsRemovedAndChangesNothing)
{
    // The text null is valid JSON for "no lock", so there is nothing to release and the file has
    // done its work.
    writeDoc("lockstate.json", "null");
    resumeSaleCheck();
    EXPECT_FALSE(docExists("lockstate.json"));
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
    EXPECT_TRUE(unlockedLocks.empty());
}

TEST_F(SaleStateTest, aPluginWithoutUniqueIdsTellsTheUserAndReleasesOnTheClick)
{
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    // The sale is emptied so that table 12 can only come from the saved file.
    resetSale();
    resumeSaleCheck();
    auto alert = dlgs::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, language::get(431) + "\n" + language::get(432));
    EXPECT_EQ(alert->title, language::get(65));
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "12") << "the interrupted sale is back";
    // The sale is restored before the user answers, but the lock and the state file stay until the
    // button is pressed. If the till stops while the alert is open, the state is still there.
    EXPECT_TRUE(unlockedLocks.empty());
    pressAlert(1);
    EXPECT_EQ(unlockedLocks, std::vector<std::string> { "12" });
    EXPECT_FALSE(docExists("salestate.json"));
}

TEST_F(SaleStateTest, aPluginWithUniqueIdsOffersToFetchTheOutcome)
{
    auto plugin = useUniqueIdPlugin();
    for (const int answer : { 1, 2 }) {
        SCOPED_TRACE(answer == 1 ? "Yes" : "No");
        // Both records are emptied in each round, since the checks below count what a single
        // answer caused.
        unlockedLocks.clear();
        plugin->commands.clear();
        paymentUnderWay();
        ASSERT_TRUE(salestate::saveSaleState());
        resetSale();
        resumeSaleCheck();
        auto alert = dlgs::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message, language::get(431) + "\n" + language::get(433));
        EXPECT_EQ(alert->buttons, (std::vector<std::string> { language::get(33), language::get(34) }));
        pressAlert(answer);
        EXPECT_EQ(docExists("salestate.json"), answer == 1) << "a recovery keeps it until its result is handled";
        if (answer == 1) {
            EXPECT_TRUE(cardresults::inRecovery());
            ASSERT_EQ(plugin->commands.size(), 1u) << "the terminal is asked for its last transaction";
            // After "Yes" the outcome is still unknown, so the table stays locked while the
            // terminal is asked. After "No" it is released at once, as with a plugin without
            // unique ids.
            EXPECT_TRUE(unlockedLocks.empty());
        } else {
            EXPECT_FALSE(cardresults::inRecovery());
            EXPECT_TRUE(plugin->commands.empty());
            EXPECT_EQ(unlockedLocks, std::vector<std::string> { "12" });
        }
        // The "Yes" round may leave the card job and the recovery running. Both are ended here,
        // because the resume check waits while a card job runs and the next round would get no
        // alert.
        SetCommState({ .inEFTComms = false });
        cardresults::endRecovery();
        resetSale();
    }
}

TEST_F(SaleStateTest, theCheckWaitsWhileAPaymentACardJobOrASaleIsUnderWay)
{
    paymentUnderWay();
    ASSERT_TRUE(salestate::saveSaleState());
    resetSale();
    // Each case switches one obstacle on and off again, so the same steps can be run for all of
    // them.
    struct Running {
        const char* what;
        std::function<void(bool)> set;
    };
    const Running cases[] = {
        { "pay chain", [](bool on) { Globals.bDoingPayChain = on; } },
        { "card job", [](bool on) { SetCommState({ .inEFTComms = on }); } },
        { "till exchange", [](bool on) { SetCommState({ .inComms = on }); } },
        { "sale being entered", [this](bool on) {
             if (on)
                 sell(102);
             else
                 resetSale();
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(true);
        // The check is asked for twice while it has to wait. The two calls must lead to a single
        // offer, which the last look for an alert in this round confirms.
        resumeSaleCheck();
        resumeSaleCheck();
        h.advance(5000);
        EXPECT_FALSE(dlgs::topAlert()) << "nothing is offered while it runs";
        EXPECT_TRUE(docExists("salestate.json"));
        c.set(false);
        // The check is not called again here: the waiting one has to notice by itself, within a
        // second, that the obstacle has gone.
        h.advance(1000);
        auto alert = dlgs::topAlert();
        ASSERT_TRUE(alert) << "offered once it has ended";
        EXPECT_EQ(alert->message, language::get(431) + "\n" + language::get(432));
        pressAlert(1);
        h.advance(5000);
        EXPECT_FALSE(dlgs::topAlert()) << "offered once only";
        EXPECT_EQ(names(), (std::vector<std::string> { "Soup", "Bread" })) << "the interrupted sale is on screen";
        // Answering the alert removed the state file, so the restored sale is saved again to give
        // the next case something to resume.
        ASSERT_TRUE(salestate::saveSaleState());
        resetSale();
    }
}

// A file of every field, as the terminal has always written it: each field comes back and is
// written again as it stood, its keys in the same order (the counts and the total of the
// sale are worked out again from its lines, so they are left out of the comparison).
TEST(SaleStateFile, aFileOfEveryFieldIsReadWholeAndWrittenBackAsItStood)
{
    std::ifstream in(std::string(VARNOY_TEST_DATA) + "/salestate/every_field.json");
    ASSERT_TRUE(in) << "fixture missing";
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto file = dev::parseJson(text);
    ASSERT_TRUE(file);

    // The result carries either a state or an error text, so it is asserted before value() is
    // used, and the error is shown if reading failed.
    const auto state = salestate::fromJson(*file);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state.value().sale.tItems.size(), 2u);
    ASSERT_TRUE(state.value().sale.tItems[0].allergens);
    EXPECT_EQ(state.value().sale.tItems[0].allergens->mask, 5u);
    EXPECT_EQ(state.value().sale.tItems[1].file, tLineKind::Message);
    EXPECT_EQ(state.value().oldCheck.nNumOfLines, 1);
    EXPECT_EQ(state.value().eftlast.PaymentRef, "PR5");

    dev::Json written = salestate::toJson(state.value());
    dev::Json expected = *file;
    // The keys are taken out of both sides, but only after checking that they were written, so
    // leaving them out of the file would still be noticed.
    for (const char* key : { "nNumOfLines", "nNumberOfItems", "nTotalPrice" }) {
        EXPECT_TRUE(written["g_tCurrentSale"].contains(key)) << key << " is still written";
        written["g_tCurrentSale"].erase(key);
        expected["g_tCurrentSale"].erase(key);
    }
    // Comparing the encoded texts makes the order of the keys count, which a comparison of the two
    // values might not.
    EXPECT_EQ(dev::encodeJson(written), dev::encodeJson(expected));
}

} // namespace
