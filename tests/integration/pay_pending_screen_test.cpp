// Paying open tables from the order screen against the sample till when something of an
// earlier payment is still about: another terminal's card payment in the same second, an
// unlock waiting in the pending queue, a release that does not reach the till. What the
// till reports holds, every payment is booked as its own, and the clerk is told plainly
// when a payment went through although its table could not yet be released.
//
// The terminal runs on virtual time; before each tick the test waits (in real time,
// bounded) for the till's next bytes on the connection the terminal is reading.
#include "screen_till.h"
#include "virtual_pump.h"

#include "comms/comms_test_support.h"
#include "core/sale/commstate.h"
#include "core/lib/lib.h"
#include "core/text/language.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"
#include "eft/scriptedPlugins.h"
#include "sale/eftreceipts.h"
#include "sale/finalise.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int kCardKey = 1;

class PayWithSomethingPending : public tilltest::ScreenOnTill {
protected:
    void SetUp() override
    {
        ScreenOnTill::SetUp();
        useSampleTables(1);
        if (!till->command("bookings"))
            GTEST_SKIP() << "this sample till keeps no bookings to count";
        Globals.nProtocolInUse = 3.3;
        Globals.allowCheckPayments = true;
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.SavePendingQueue();
        Globals.DoingSplitEftPayments = false;
        Globals.finaliseKey1IsEFT = true;
        Globals.finaliseKey1PromptForTender = false;
        Globals.eftPluginToUse = eft::scripted::kSimulatorModule;
        Globals.bUseLocalReceiptPrinter = false;
        Globals.eftReceiptStore.reset();
        eft::resetPluginModules();
        eft::load();
        eft::last = {};
        eft::resultCallback = processEFTResult;
        eft::receiptCallback = sendEftReceipt;
        // Clerk 1's tables 30 and 31: two of product 101 each, 9.20 each.
        for (const char* table : { "30", "31" }) {
            const std::string reply = till->service().handle(
                tilltest::saleTo(std::string("<SENDTOTABLE>") + table + "</SENDTOTABLE>", tilltest::product(101, "2.00", "9.20")));
            ASSERT_EQ(reply, "<RESPONSE>OK</RESPONSE>");
        }
        s.h.advance(5);
    }
    void TearDown() override
    {
        eft::resultCallback = nullptr;
        eft::receiptCallback = nullptr;
        Globals.DoingSplitEftPayments = false;
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.SavePendingQueue();
        ScreenOnTill::TearDown();
    }

    void openTable(const std::string& number)
    {
        s.tapBar(3);
        s.tapButton("Open Table");
        s.h.advance(5);
        s.typeOnPad(number + "K");
        ASSERT_TRUE(pump.untilIdle());
        s.h.advance(50);
        ASSERT_EQ(g_tCurrentSale.nTableNumber, number);
    }
    void pressKey(int key)
    {
        s.tapBar(2);
        s.tapButton("Finalise " + std::to_string(key));
    }
    bool coverShown() { return s.h.stage().findByName(eft::scripted::kCoverName) != nullptr; }
    // Presses the card key and waits for the simulator's cover, or an alert instead.
    void pressCardKey()
    {
        pressKey(kCardKey);
        ASSERT_TRUE(pump.until([this] { return coverShown() || dlgs::topAlert() != nullptr; }));
        s.h.advance(100);
    }
    void accept()
    {
        dev::DisplayObject* bar = s.h.stage().findByName(eft::scripted::kAcceptBarName);
        ASSERT_NE(bar, nullptr);
        s.h.tap(dev::ScreenHarness::centreOf(*bar));
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(pump.untilIdle());
            s.h.advance(500);
        }
        ASSERT_TRUE(pump.untilIdle());
    }
    // The till's bookings of one table: the booked ones and the repeats it answered as before.
    std::pair<int, int> bookingsOf(const std::string& number) const
    {
        int booked = 0;
        int repeated = 0;
        for (const auto& b : till->service().bookings()) {
            if (b.number == number)
                (b.repeat ? repeated : booked) += 1;
        }
        return { booked, repeated };
    }
    int tillBusy(const std::string& number) const
    {
        auto check = till->service().openCheck(number, false);
        return check ? check->busy : -1;
    }
    // A card booking of another table, as another terminal (or an earlier payment) sent it.
    static std::string otherTerminalsBooking(const std::string& table, const std::string& amount, const std::string& reference)
    {
        return "<CHECKPAYMENT><IGNORESOCKETLOCK/><HEADER><CONSEC>1</CONSEC><MCID>Bar</MCID><CASHIER number=\"1\">Mara</CASHIER>"
               "</HEADER><TABLE>"
               + table + "</TABLE><AMOUNT>" + amount + "</AMOUNT><INDRAWER>1</INDRAWER><TEXT>Card</TEXT><PAYMENTREFERENCE><REFERENCE>"
               + reference + "</REFERENCE><SOLUTIONID>0</SOLUTIONID><REFUNDABLEAMOUNT>0.00</REFUNDABLEAMOUNT></PAYMENTREFERENCE>"
                             "</CHECKPAYMENT>";
    }

    tilltest::VirtualPump pump { s.h, 3.0 };
};

// The card simulator used to name its payments by the second alone; a till that answers a
// reference it has seen as before then booked only the first of two terminals' payments.
TEST_F(PayWithSomethingPending, TwoTerminalsPayingInTheSameSecondBookTwoPayments)
{
    const std::string thisSecond = std::to_string(static_cast<long long>(s.h.clock().wallTime()));
    const std::string otherReply = till->service().handle(otherTerminalsBooking("31", "9.20", "EFTSIM" + thisSecond));
    ASSERT_NE(otherReply.find("<RESULT>OK</RESULT>"), std::string::npos) << otherReply;
    ASSERT_TRUE(lib::saveJsonFile(std::nullopt, eft::scripted::kSimulatorReferenceFile)) << "this terminal's first card sale";

    openTable("30");
    pressCardKey();
    ASSERT_TRUE(coverShown());
    accept();
    settle();

    EXPECT_EQ(bookingsOf("30"), std::make_pair(1, 0)) << "booked as a payment of its own, not answered as another's";
    EXPECT_FALSE(till->service().openCheck("30", false)) << "paid in full, the table is closed";
    EXPECT_EQ(tillBusy("30"), -1);
}

struct PendingCase {
    const char* name;
    // What waits in the queue when the clerk presses the card key on table 30.
    std::function<std::string()> waiting;
    bool splitFlag;
};
void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }

class ReopenedWithQueue : public PayWithSomethingPending, public ::testing::WithParamInterface<PendingCase> {};

// The payment keys send the queue first. That send, of an earlier payment's unlock or of
// another table's booking, leaves the reopened table as the till reported it, and the next
// press of the key pays it.
TEST_P(ReopenedWithQueue, TheTillsFiguresStandAfterTheQueueIsSent)
{
    openTable("30");
    ASSERT_DOUBLE_EQ(g_tOldCheckItems.nTotalPrice, 9.20);
    Globals.PendingCommsQueue.Enqueue(GetParam().waiting());
    Globals.SavePendingQueue();
    Globals.DoingSplitEftPayments = GetParam().splitFlag;

    pressKey(kCardKey);
    settle();
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 0) << "the queue went first";
    EXPECT_FALSE(coverShown()) << "no card is taken while the queue is sent";
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "30") << "the reopened table stays on screen";
    EXPECT_DOUBLE_EQ(g_tOldCheckItems.nTotalPrice + g_tOldCheckItems.nTaxAmount + g_tOldCheckItems.nServiceCharge, 9.20)
        << "what the till reported for it";
    while (dlgs::topAlert())
        answerAlert();

    pressCardKey();
    EXPECT_EQ(dlgs::topAlert() ? dlgs::topAlert()->message : std::string(), "");
    ASSERT_TRUE(coverShown()) << "the table is paid, not found to have nothing to pay";
    accept();
    settle();
    EXPECT_EQ(bookingsOf("30"), std::make_pair(1, 0));
    EXPECT_FALSE(till->service().openCheck("30", false));
}

INSTANTIATE_TEST_SUITE_P(
    Waiting, ReopenedWithQueue,
    ::testing::Values(PendingCase { "an_earlier_payments_unlock", [] { return comms::unlockTableXML("31", "TABLE"); }, false },
                      PendingCase { "another_tables_card_booking_of_a_split_payment",
                                    [] {
                                        return comms::GenerateCheckPaymentXML(920, kCardKey, std::nullopt, std::nullopt, false,
                                                                              std::nullopt, "31", "EARLIER-31");
                                    },
                                    true }),
    [](const auto& info) { return std::string(info.param.name); });

struct ReleaseCase {
    const char* name;
    bool card;
    // What becomes of the release at the till.
    const char* fault;
};
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ReleaseLost : public PayWithSomethingPending, public ::testing::WithParamInterface<ReleaseCase> {};

// The till booked the payment, then the release of the table did not get through: the
// clerk is told the payment went through, not shown a bare connection error, and the
// release goes later from the queue.
TEST_P(ReleaseLost, TheClerkIsToldThePaymentWentThroughAndTheTableIsReleasedLater)
{
    // The first key, the one the screen shows, pays by card or in cash.
    Globals.finaliseKey1IsEFT = GetParam().card;
    openTable("30");
    pressKey(1);
    if (GetParam().card) {
        ASSERT_TRUE(pump.until([this] { return coverShown(); }));
        command(GetParam().fault);
        accept();
    } else {
        // The lock goes first; the release after the payment is the next LOCKCHECK.
        ASSERT_TRUE(pump.until([this] { return tillBusy("30") == 2; }));
        command(GetParam().fault);
    }
    settle();

    EXPECT_EQ(bookingsOf("30"), std::make_pair(1, 0));
    EXPECT_FALSE(till->service().openCheck("30", false)) << "the payment went through";
    const auto titles = commstest::alertTitles();
    const auto messages = commstest::alertMessages();
    const auto said = std::find_if(messages.begin(), messages.end(),
                                   [](const std::string& m) { return m.rfind(language::get(480), 0) == 0; });
    ASSERT_NE(said, messages.end()) << (messages.empty() ? "no alert" : messages.back());
    EXPECT_NE(said->find(language::get(481)), std::string::npos) << *said;
    EXPECT_EQ(titles[static_cast<std::size_t>(said - messages.begin())], language::get(69)) << "no error: the money is booked";
    for (const auto& m : messages)
        EXPECT_NE(m, language::get(67)) << "no bare connection error";
    ASSERT_EQ(Globals.PendingCommsQueue.Length(), 1) << "the release waits in the queue";
    while (dlgs::topAlert())
        answerAlert();
}

INSTANTIATE_TEST_SUITE_P(Payments, ReleaseLost,
                         ::testing::Values(ReleaseCase { "card_connection_dropped", true, "next LOCKCHECK drop" },
                                           ReleaseCase { "cash_connection_dropped", false, "next LOCKCHECK drop" },
                                           ReleaseCase { "card_till_busy", true,
                                                         "next LOCKCHECK failederror \"Table 30 is busy\" EBUSY" }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
