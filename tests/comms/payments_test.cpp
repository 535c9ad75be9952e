// The payment and lock messages as the till reads them, the names the journal gives queued
// messages, the checks of a table against the till's list before it is locked, and the
// lock record read back from its file.
#include "comms/communications.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "sale/sale_support.h"

#include <gtest/gtest.h>

namespace {

// The machine name and the name of the cash key contain markup characters, so the messages
// compared in full below also check the escaping. The totaliser of 4 is what appears as INDRAWER
// for key 1.
struct PaymentMessages : saletest::SaleTest {
    void SetUp() override
    {
        SaleTest::SetUp();
        Globals.szMachineName = "Bar <2>";
        Globals.nConsecutiveNumber = 57;
        Globals.finaliseKey1Name = "Cash & Co";
        Globals.finaliseKey1Totaliser = 4;
        g_tCurrentSale.nTableNumber = "12";
    }
};

TEST_F(PaymentMessages, CheckPaymentCarriesWhatTheTillBooks)
{
    const std::string head = "<HEADER><CONSEC>57</CONSEC><MCID>Bar &lt;2&gt;</MCID><CASHIER number=\"1\">Mara Quill</CASHIER></HEADER>";
    // 1250 minor units at two decimals are written 12.50. Nothing optional is given: the number
    // then comes from the current sale, and without the check flag it goes out as a TABLE.
    EXPECT_EQ(comms::GenerateCheckPaymentXML(1250, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
              "<CHECKPAYMENT><IGNORESOCKETLOCK/>" + head
                                    + "<TABLE>12</TABLE><AMOUNT>12.50</AMOUNT><INDRAWER>4</INDRAWER><TEXT>Cash &amp; Co</TEXT>"
                                      "</CHECKPAYMENT>\r\n")
        << "the sale's table; the cash key's drawer and name";
    // From here on the protocol is one that does not get the IGNORESOCKETLOCK element; the step
    // after this one sets 3.3 again.
    Globals.nProtocolInUse = 2.7;
    EXPECT_EQ(comms::GenerateCheckPaymentXML(1250, 1, 0, 0, false, "", "12"),
              "<CHECKPAYMENT>" + head
                  + "<TABLE>12</TABLE><AMOUNT>12.50</AMOUNT><INDRAWER>4</INDRAWER><TEXT>Cash &amp; Co</TEXT></CHECKPAYMENT>\r\n")
        << "no lock to ignore; a cash-back and gratuity of 0 and an empty serial number are left out";
    Globals.nProtocolInUse = 3.3;
    // The flag true turns TABLE into CHECK. No name or totaliser is set up here for key 2, so the
    // message falls back to Key2 and drawer 0. The amount of 900 is written 9.00, while the
    // cash-back of 200 goes out as it stands.
    EXPECT_EQ(comms::GenerateCheckPaymentXML(900, 2, 200, 150, true, "7003", "10<1", "R&1"),
              "<CHECKPAYMENT><IGNORESOCKETLOCK/>" + head
                  + "<SERIALNUMBER>7003</SERIALNUMBER><CHECK>10&lt;1</CHECK><AMOUNT>9.00</AMOUNT><CASHBACK>200</CASHBACK>"
                    "<GRATUITY>150</GRATUITY><INDRAWER>0</INDRAWER><TEXT>Key2</TEXT><PAYMENTREFERENCE><REFERENCE>R&amp;1</REFERENCE>"
                    "<SOLUTIONID>0</SOLUTIONID><REFUNDABLEAMOUNT>0.00</REFUNDABLEAMOUNT></PAYMENTREFERENCE></CHECKPAYMENT>\r\n")
        << "cash-back and gratuity in minor units, the reference escaped, no refundable amount 0.00";
    // A refundable amount of 100 is passed too, yet without a reference the whole PAYMENTREFERENCE
    // element stays away.
    EXPECT_EQ(comms::GenerateCheckPaymentXML(900, 2, std::nullopt, std::nullopt, true, std::nullopt, "5", "", 100)
                  .find("PAYMENTREFERENCE"),
              std::string::npos)
        << "an empty reference sends none";
    // With no decimal places the 5 is the whole amount, and it goes out with a blank in front,
    // which is part of what is compared.
    Globals.currencyDP = 0;
    EXPECT_NE(comms::GenerateCheckPaymentXML(5, 1, std::nullopt, std::nullopt, false, std::nullopt, "12").find("<AMOUNT> 5</AMOUNT>"),
              std::string::npos);
    // The settings are global and carry over from one step to the next, so the decimals are put
    // back before the drawer is tried.
    Globals.currencyDP = 2;
    Globals.bFireDrawer = true;
    Globals.bUseLocalReceiptPrinter = true;
    Globals.nLocalPrinterType = 3;
    EXPECT_NE(comms::GenerateCheckPaymentXML(100, 1, std::nullopt, std::nullopt, false, std::nullopt, "12")
                  .find("<TEXT>Cash &amp; Co</TEXT><FIRECASHDRAWER><LOCAL/><DEVICETYPE>3</DEVICETYPE></FIRECASHDRAWER></CHECKPAYMENT>"),
              std::string::npos);
}

TEST_F(PaymentMessages, LockMessagesNameTheKindAndEscapeTheNumber)
{
    EXPECT_EQ(comms::unlockTableXML("7", "TABLE"), "<LOCKCHECK><UNLOCK/><TABLE>7</TABLE></LOCKCHECK>\r\n");
    EXPECT_EQ(comms::lockTableXML("1001", "CHECK"), "<LOCKCHECK><LOCK/><CHECK>1001</CHECK></LOCKCHECK>\r\n");
    EXPECT_EQ(comms::unlockTableXML("</TABLE><X>", "TABLE"), "<LOCKCHECK><UNLOCK/><TABLE>&lt;/TABLE&gt;&lt;X&gt;</TABLE></LOCKCHECK>\r\n");
    EXPECT_EQ(comms::unlockTableXML("7", "<SHUTDOWN/>"), "<LOCKCHECK><UNLOCK/><TABLE>7</TABLE></LOCKCHECK>\r\n")
        << "a kind other than CHECK is a table, never markup";
}

TEST_F(PaymentMessages, QueuedMessagesAreNamedForTheJournal)
{
    // The names are worked out from the text of the message alone. A lock message has its number
    // directly behind the kind, a payment has a blank between them, and both names end in a blank.
    // Another kind of message, or text that is none, gets the general name, which has no blank at
    // its end.
    const std::pair<std::string, std::string> cases[] = {
        { comms::unlockTableXML("7", "TABLE"), "PENDING UNLOCK TABLE7 RETRY " },
        { comms::unlockTableXML("1001", "CHECK"), "PENDING UNLOCK CHECK1001 RETRY " },
        { comms::GenerateCheckPaymentXML(900, 2, std::nullopt, std::nullopt, false, std::nullopt, "12", "R1"),
          "PENDING PAY TABLE 12 RETRY " },
        { comms::GenerateCheckPaymentXML(900, 2, std::nullopt, std::nullopt, true, std::nullopt, "55", "R1"),
          "PENDING PAY CHECK 55 RETRY " },
        { "<SENDSALE/>\r\n", "PENDING COMM RETRY" },
        { "not a message", "PENDING COMM RETRY" },
    };
    for (const auto& [message, name] : cases)
        EXPECT_EQ(comms::pendingItemName(message), name) << message;
}

TEST(LockState, TheRecordIsReadOnlyWhenWhole)
{
    struct Case {
        const char* json;
        bool good;
    };
    // An empty object passes, as no field is required. Refused are a kind that is not exactly
    // TABLE or CHECK, down to the capitals, a table number that is not a string, an empty one, and
    // JSON that is not an object.
    const Case cases[] = {
        { R"({"szTable":"12","lockedTable":"12","lockedTableType":"TABLE","serialNumber":"7001"})", true },
        { R"({"lockedTable":"1001","lockedTableType":"CHECK"})", true },
        { R"({})", true },
        { R"({"lockedTable":"12","lockedTableType":"TABLE</TABLE><X>"})", false },
        { R"({"lockedTable":"12","lockedTableType":"table"})", false },
        { R"({"lockedTable":12})", false },
        { R"({"lockedTable":""})", false },
        { R"(["12"])", false },
    };
    for (const Case& c : cases) {
        // The parse result is dereferenced unchecked, so each text in the table has to be valid
        // JSON; damage of that sort is not what is tested here.
        auto lock = comms::lockStateFromJson(*dev::parseJson(c.json));
        EXPECT_EQ(lock.ok(), c.good) << c.json;
        if (lock) {
            // Writing the record out again gives the same JSON, so fields that were absent stay
            // absent and are not filled with defaults.
            EXPECT_EQ(lock.value().toJson(), *dev::parseJson(c.json)) << c.json;
        }
    }
}

TEST_F(PaymentMessages, ADamagedLockFileIsKeptAsideAndNoLockIsTaken)
{
    comms::lockTableForPaymentParam.lockedTable = "12";
    comms::lockTableForPaymentParam.lockedTableType = "TABLE";
    ASSERT_TRUE(comms::saveLockState());
    auto back = comms::loadLockState();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lockedTable, std::optional<std::string>("12"));

    // Clearing the lock in memory also removes its file. Otherwise the next start would read back
    // a lock that is no longer held.
    comms::ClearTableLockParam();
    EXPECT_FALSE(dev::files().exists(dev::Folder::Documents, comms::kLockStateFileName)) << "no lock, no file";
    EXPECT_FALSE(comms::loadLockState());

    // This is well-formed JSON; what makes the record count as damaged is the kind, which is
    // neither TABLE nor CHECK.
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, comms::kLockStateFileName, R"({"lockedTable":"12","lockedTableType":"ROOM"})"));
    // A load that fails on a damaged record also moves the file aside under a .damaged name: the
    // old content is kept, and a later load does not come across it again.
    EXPECT_FALSE(comms::loadLockState());
    EXPECT_FALSE(dev::files().exists(dev::Folder::Documents, comms::kLockStateFileName));
    EXPECT_TRUE(dev::files().exists(dev::Folder::Documents, std::string(comms::kLockStateFileName) + ".damaged"));
}

// The checks on the till's list run before any lock is asked for. A list that passes
// goes on to the lock, which finds no till here: its connection error is what is shown.
TEST_F(PaymentMessages, TheTillsListDecidesWhetherATableMayBeLocked)
{
    struct Case {
        const char* name;
        std::string reply;
        std::optional<int> refusal;  // the UI text shown; none: the checks passed
        double storedTotal;          // the reopened check's total afterwards (0: the sale cleaned up)
    };
    // Builds one entry of the till's list; a serial number or BUSY appears only when passed in as
    // more. A missing serial number is no mismatch: the case with the changed total has none and
    // still gets as far as its own refusal.
    auto entry = [](const char* tag, const char* number, const char* items, const char* total, const std::string& more = "") {
        return std::string("<") + tag + "><NUMBER>" + number + "</NUMBER><ITEMS>" + items + "</ITEMS><TOTAL>" + total + "</TOTAL>"
               + more + "</" + tag + ">";
    };
    // A total of 25.00 against the 20.00 known is refused, but the new figure is kept, hence 25 as
    // the stored total. A busy table is refused with its 20 left alone. The last reply lists
    // number 12 under both tags: the TABLE entry would pass, so the refusal shows that the CHECK
    // entry without items was the one used.
    const Case cases[] = {
        { "nothing open", "<RESPONSE></RESPONSE>", 391, 0 },
        { "not listed", "<RESPONSE>" + entry("TABLE", "5", "2", "20.00") + "</RESPONSE>", 391, 0 },
        { "no items", "<RESPONSE>" + entry("TABLE", "12", "0", "20.00") + "</RESPONSE>", 391, 0 },
        { "another serial number", "<RESPONSE>" + entry("TABLE", "12", "2", "20.00", "<SERIALNUMBER>7002</SERIALNUMBER>") + "</RESPONSE>", 448, 0 },
        { "a total that changed", "<RESPONSE>" + entry("TABLE", "12", "2", "25.00") + "</RESPONSE>", 393, 25 },
        { "busy", "<RESPONSE>" + entry("TABLE", "12", "2", "20.00", "<BUSY>1</BUSY>") + "</RESPONSE>", 389, 20 },
        { "a refusal", "<FAILEDERROR>Till closed</FAILEDERROR>", std::nullopt, 0 },
        { "busy 0 passes", "<RESPONSE>" + entry("TABLE", "12", "2", "20.00", "<BUSY>0</BUSY><SERIALNUMBER>7001</SERIALNUMBER>") + "</RESPONSE>",
          std::nullopt, 20 },
        { "empty busy passes", "<RESPONSE>" + entry("TABLE", "12", "2", "20.00", "<BUSY></BUSY>") + "</RESPONSE>", std::nullopt, 20 },
        { "a check among tables is looked for among the checks",
          "<RESPONSE>" + entry("TABLE", "12", "2", "20.00") + entry("CHECK", "12", "0", "20.00") + "</RESPONSE>", 391, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round sets the globals up again, because the one before has changed them: most
        // refusals leave the stored total at 0, the changed total leaves it at 25.
        comms::ClearTableLockParam();
        comms::lockTableForPaymentParam.szTable = "12";
        g_tCurrentSale.serialNumber = "7001";
        // Price and tax are held apart, and it is their sum, 18.00 + 2.00, that has to match the
        // 20.00 in the till's list.
        g_tOldCheckItems.nTotalPrice = 18.00;
        g_tOldCheckItems.nTaxAmount = 2.00;
        // Raised so that the check further down shows each outcome ending the chain, including the
        // one where the list passes and the connection fails.
        Globals.bDoingPayChain = true;
        comms::lockTableForPayment_PartTwoCheckTableAndLock(c.reply, nullptr, std::nullopt);
        const std::string shown = alertText();
        if (c.name == std::string("a refusal"))
            EXPECT_EQ(shown, "Till closed");
        else if (c.refusal)
            EXPECT_EQ(shown, language::get(*c.refusal));
        else
            EXPECT_TRUE(shown != language::get(391) && shown != language::get(389) && shown != language::get(393)
                        && shown != language::get(448))
                << shown;
        EXPECT_NEAR(g_tOldCheckItems.nTotalPrice + g_tOldCheckItems.nTaxAmount, c.storedTotal, 1e-9);
        EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable) << "no lock recorded after a failure";
        EXPECT_FALSE(Globals.bDoingPayChain);
        EXPECT_FALSE(Globals.inComms);
        // Taken down so that alertText() in the next round reads that round's message.
        dlgs::killDialogs();
    }
}

} // namespace

namespace {

// Two calls with the default serial number describe the same opening of a table. The case that
// passes 7002 stands for a table that was closed and opened again in between.
comms::tTableOnTill owing(double balance, const char* serial = "7001")
{
    return { true, balance, std::string(serial) };
}

const comms::tTableOnTill kClosed {};

// What the till's figures for the table say of a payment whose answer was lost: the table
// as the till reported it before, and as it reports it now.
TEST(PaymentOutcome, TheTillsFiguresForTheTableSayWhetherThePaymentWasBooked)
{
    using F = comms::tPaymentFinding;
    struct Case {
        const char* name;
        std::int64_t amount;
        std::optional<comms::tTableOnTill> before;
        comms::tTableOnTill now;
        bool sent;
        F finding;
    };
    // A payment of 500 is 5.00: from 36.90 it leaves 31.90, which means booked, while an unchanged
    // 36.90 means not booked and 30.00 fits neither. A table that is now closed counts as paid
    // only if the amount covered what it owed, as 36.90 and 40.00 do and 5.00 does not.
    const Case cases[] = {
        { "part, owes the amount less", 500, owing(36.90), owing(31.90), true, F::Booked },
        { "part, owes what it did", 500, owing(36.90), owing(36.90), true, F::NotBooked },
        { "in full, closed", 3690, owing(36.90), kClosed, true, F::Booked },
        { "in full with change, closed", 4000, owing(36.90), kClosed, true, F::Booked },
        { "in full, still owing all", 4000, owing(36.90), owing(36.90), true, F::NotBooked },
        { "part, closed by something else", 500, owing(36.90), kClosed, true, F::CannotTell },
        { "another balance", 500, owing(36.90), owing(30.00), true, F::CannotTell },
        { "closed and opened again", 500, owing(36.90), owing(31.90, "7002"), true, F::CannotTell },
        { "nothing known before", 500, std::nullopt, owing(31.90), true, F::CannotTell },
        { "not open before, nor now", 500, kClosed, kClosed, true, F::NotBooked },
        { "not open before, open now", 500, kClosed, owing(4.00), true, F::CannotTell },
        { "one minor unit", 1, owing(44995.46), owing(44995.45), true, F::Booked },
        { "never sent", 500, owing(36.90), owing(31.90), false, F::NotBooked },
    };
    for (const Case& c : cases) {
        comms::tPaymentInFlight p;
        p.amount = c.amount;
        p.before = c.before;
        // This outweighs the balances: the last case owes exactly 5.00 less than before, yet a
        // payment that was never sent is not booked.
        p.sent = c.sent;
        // The amount is in whole minor units, the balances are doubles. In binary 44995.46 -
        // 44995.45 is not exactly 0.01, so the case of one minor unit would fail if the raw
        // difference were compared.
        EXPECT_EQ(comms::judgePayment(p, c.now), c.finding) << c.name;
    }
}

TEST_F(PaymentMessages, AnOpenPaymentIsKeptOnDiskAndReadBackWholeOrNotAtAll)
{
    comms::tPaymentInFlight p;
    p.message = comms::GenerateCheckPaymentXML(500, 1, std::nullopt, std::nullopt, true, std::string("7001"), std::string("1001"));
    p.card = true;
    p.before = owing(9.00);
    // Table, kind and amount are not set on p. The checks after the load still expect 1001, a
    // check and 500, so they have to come out of the message.
    comms::keepPaymentInFlight(p);
    // Called after the payment was kept, and expected to be true again after the load, so the mark
    // has to reach the file and not just the record in memory.
    comms::notePaymentSent();
    ASSERT_TRUE(dev::files().exists(dev::Folder::Documents, comms::kPaymentOutcomeFile));

    comms::load();  // a new start
    const auto& back = comms::paymentInFlight();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->message, p.message);
    EXPECT_TRUE(back->card);
    EXPECT_TRUE(back->sent);
    EXPECT_EQ(back->table, "1001");
    EXPECT_TRUE(back->isCheck);
    EXPECT_EQ(back->amount, 500) << "read from the message";
    ASSERT_TRUE(back->before);
    EXPECT_EQ(back->before->serialNumber, std::optional<std::string>("7001"));

    comms::forgetPaymentInFlight();
    EXPECT_FALSE(dev::files().exists(dev::Folder::Documents, comms::kPaymentOutcomeFile));

    // In turn: a message that is not a string, one that is not a payment, JSON that is cut off,
    // and JSON that is not an object. None of them may leave a half-filled payment behind.
    for (const char* text : { R"({"message":42})", R"({"message":"<SENDSALE/>"})", "{\"mess", "[]" }) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(dev::files().write(dev::Folder::Documents, comms::kPaymentOutcomeFile, text));
        comms::load();
        EXPECT_FALSE(comms::paymentInFlight());
        // The set-aside copy is removed at the end of each round, so finding one here shows that
        // this round's load made it.
        EXPECT_TRUE(dev::files().exists(dev::Folder::Documents, std::string(comms::kPaymentOutcomeFile) + ".damaged"));
        (void)dev::files().remove(dev::Folder::Documents, std::string(comms::kPaymentOutcomeFile) + ".damaged");
    }
}

} // namespace
