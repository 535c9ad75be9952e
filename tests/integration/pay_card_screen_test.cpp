// Paying an open table by card from the order screen against the sample till, with the
// on-screen card simulator as the terminal: the green bar books the payment once with its
// reference, files the card receipt and lets it be printed again from the receipt store;
// the red bar declines, books nothing and leaves the table open and free.
//
// The terminal runs on virtual time; before each tick the test waits (in real time,
// bounded) for the till's next bytes on the connection the terminal is reading.
#include "screen_till.h"
#include "virtual_pump.h"

#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"
#include "eft/scriptedPlugins.h"
#include "sale/eftreceipts.h"
#include "sale/finalise.h"
#include "sale/sale.h"
#include "sale/salestate.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The first key, which the screen built at start shows, is made the card key.
constexpr int kCardKey = 1;

class PayCardOnScreen : public tilltest::ScreenOnTill {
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
        Globals.finaliseKey1IsEFT = true;
        Globals.finaliseKey1PromptForTender = false;
        Globals.eftPluginToUse = eft::scripted::kSimulatorModule;
        Globals.bUseLocalReceiptPrinter = false;
        Globals.eftReceiptStore.reset();
        (void)dev::files().remove(dev::Folder::Documents, comms::kSaleOutcomeFile);
        comms::loadSaleOutcome();
        eft::resetPluginModules();
        eft::load();
        eft::last = {};
        eft::resultCallback = processEFTResult;
        eft::receiptCallback = sendEftReceipt;
        // Clerk 1's table 30: two of product 101, 9.20 in all.
        const std::string reply
            = till->service().handle(tilltest::saleTo("<SENDTOTABLE>30</SENDTOTABLE>", tilltest::product(101, "2.00", "9.20")));
        ASSERT_EQ(reply, "<RESPONSE>OK</RESPONSE>");
        s.h.advance(5);
    }
    void TearDown() override
    {
        eft::resultCallback = nullptr;
        eft::receiptCallback = nullptr;
        ScreenOnTill::TearDown();
    }

    void openTable30()
    {
        s.tapBar(3);
        s.tapButton("Open Table");
        s.h.advance(5);
        s.typeOnPad("30K");
        ASSERT_TRUE(pump.untilIdle());
        s.h.advance(50);
        ASSERT_EQ(g_tCurrentSale.nTableNumber, "30");
    }
    // Presses the card key and waits for the simulator's cover, which comes once the till
    // has locked the table.
    void payByCard()
    {
        s.tapBar(2);
        s.tapButton("Finalise " + std::to_string(kCardKey));
        ASSERT_TRUE(pump.until([this] { return s.h.stage().findByName(eft::scripted::kCoverName) != nullptr; }));
        s.h.advance(100);
    }
    void tapBar(const char* name)
    {
        dev::DisplayObject* bar = s.h.stage().findByName(name);
        ASSERT_NE(bar, nullptr) << name;
        s.h.tap(dev::ScreenHarness::centreOf(*bar));
    }
    // Runs the link and the terminal's timers until nothing more happens.
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(pump.untilIdle());
            s.h.advance(500);
        }
        ASSERT_TRUE(pump.untilIdle());
    }

    struct Booking {
        std::string what;
        long long amount = 0;
        std::string reference;
    };
    // Every BOOKED and REPEAT line of the till for table 30 ("BOOKED TABLE 30 920 REF x").
    std::vector<Booking> bookingsOf30() const
    {
        std::vector<Booking> out;
        auto listed = till->command("bookings");
        std::istringstream lines(listed ? *listed : std::string());
        std::string what, kind, n, ref, refWord;
        long long amount = 0;
        while (lines >> what >> kind >> n >> amount >> refWord >> ref)
            if (n == "30")
                out.push_back({ what, amount, ref });
        return out;
    }
    std::vector<std::string> printRequests() const
    {
        std::vector<std::string> out;
        for (const auto& r : tilltest::requestsOf(*till))
            if (r.rfind("<PRINTING>", 0) == 0)
                out.push_back(r);
        return out;
    }
    // The terminal is killed here and started again on the same files: what was in memory
    // is gone, the exchange under way with it; the next start looks for a payment that was
    // interrupted, as it does after its first sync.
    void restart()
    {
        comms::cancelReceive();
        dlgs::killDialogs();
        SetCommState({ .inComms = false, .inEFTComms = false });
        Globals.bDoingPayChain = false;
        Globals.DoingSplitEftPayments = false;
        comms::lockTableForPaymentParam = {};
        resetSale();
        g_tOldCheckItems = {};
        eft::last = {};
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.LoadPendingQueue();
        comms::load();
        resumeSaleCheck();
    }
    // The alerts on screen, answered with their first button, until none is left; the
    // terminal runs between them.
    std::vector<std::string> answerEveryAlert()
    {
        std::vector<std::string> seen;
        for (int i = 0; i < 20; ++i) {
            settle();
            if (!dlgs::topAlert())
                break;
            seen.push_back(answerAlert(1));
        }
        return seen;
    }
    static bool offersRecovery(const std::vector<std::string>& alerts)
    {
        return std::any_of(alerts.begin(), alerts.end(), [](const std::string& a) { return a.rfind(language::get(431), 0) == 0; });
    }
    // The positions of the requests to the till that start with the text.
    std::vector<std::size_t> requestsStarting(const std::string& start) const
    {
        std::vector<std::size_t> at;
        const auto all = tilltest::requestsOf(*till);
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].rfind(start, 0) == 0)
                at.push_back(i);
        return at;
    }

    void expectTableFree()
    {
        EXPECT_FALSE(Globals.bDoingPayChain);
        EXPECT_FALSE(Globals.inComms);
        EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable) << "no lock is left held";
        const auto held = till->service().openCheck("30", false);
        if (held) {
            EXPECT_EQ(held->busy, 0) << "the till holds no lock on the table";
        }
    }

    tilltest::VirtualPump pump { s.h, 3.0 };
};

TEST_F(PayCardOnScreen, TheGreenBarBooksThePaymentOnceAndItsReceiptCanBePrintedAgain)
{
    openTable30();
    payByCard();
    s.snapshot("pay-card-01-simulator");
    EXPECT_TRUE(s.docExists("salestate.json")) << "the sale state is saved before the terminal takes over";
    const auto lockHeld = till->service().openCheck("30", false);
    ASSERT_TRUE(lockHeld);
    EXPECT_EQ(lockHeld->busy, 2) << "the table is locked while the card is taken";

    tapBar(eft::scripted::kAcceptBarName);
    settle();
    s.snapshot("pay-card-02-paid");

    const auto booked = bookingsOf30();
    ASSERT_EQ(booked.size(), 1u) << "booked once, never repeated";
    EXPECT_EQ(booked[0].what, "BOOKED");
    EXPECT_EQ(booked[0].amount, 920);
    EXPECT_EQ(booked[0].reference.rfind("EFTSIM", 0), 0u) << booked[0].reference;
    EXPECT_FALSE(till->service().openCheck("30", false)) << "paid in full, the table is closed";
    EXPECT_FALSE(s.docExists("salestate.json"));
    expectTableFree();

    ASSERT_TRUE(Globals.eftReceiptStore);
    ASSERT_EQ(Globals.eftReceiptStore->size(), 1u) << "the card receipt is filed";
    EXPECT_NE(Globals.eftReceiptStore->front().PrintData.find(booked[0].reference), std::string::npos);

    // With one receipt stored, the list chooser takes it without showing the list.
    const auto printsBefore = printRequests().size();
    dlgs::ReprintReceiptDialog();
    settle();
    const auto prints = printRequests();
    ASSERT_EQ(prints.size(), printsBefore + 1) << "one reprint goes to the till's printer";
    // The till's log gives a print job's data by its length.
    const std::string data = comms::replyReader().ToSocketXmlString(Globals.eftReceiptStore->front().PrintData);
    EXPECT_NE(prints.back().find("<DATA>(" + std::to_string(data.size()) + " characters)</DATA>"), std::string::npos)
        << "the stored receipt, as it was filed: " << prints.back();
    EXPECT_EQ(bookingsOf30().size(), 1u) << "a reprint books nothing";
}

TEST_F(PayCardOnScreen, TheRedBarDeclinesAndTheTableStaysOpenAndFree)
{
    openTable30();
    payByCard();
    tapBar(eft::scripted::kDeclineBarName);
    settle();
    s.snapshot("pay-card-04-declined");
    ASSERT_NE(dlgs::topAlert(), nullptr) << "the decline is shown";
    answerAlert();
    EXPECT_TRUE(bookingsOf30().empty());
    const auto held = till->service().openCheck("30", false);
    ASSERT_TRUE(held) << "the table stays open";
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "30") << "the table stays on screen";
    EXPECT_FALSE(Globals.eftReceiptStore && !Globals.eftReceiptStore->empty()) << "no receipt after a decline";
    expectTableFree();
}

// An approved card payment whose booking the till never got goes to the queue with its
// table's unlock behind it; its sale state goes with the result, so a restart does not offer
// it as interrupted, and the table is not released before the booking has gone.
TEST_F(PayCardOnScreen, AnApprovedPaymentWhoseBookingWaitsInTheQueueIsNotOfferedAgainAfterARestart)
{
    openTable30();
    command("always CHECKPAYMENT drop");
    payByCard();
    tapBar(eft::scripted::kAcceptBarName);
    // The retry dialog: "OK" twice, then "No" puts the booking in the queue.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(pump.until([] { return dlgs::topAlert() != nullptr && !comms::isReceiving(); }));
        s.h.advance(50);
        ASSERT_NE(dlgs::topAlert()->message.find(language::get(464)), std::string::npos) << dlgs::topAlert()->message;
        answerAlert(attempt < 3 ? 1 : 2);
    }
    settle();
    EXPECT_TRUE(bookingsOf30().empty());
    ASSERT_EQ(Globals.PendingCommsQueue.Length(), 2) << "the booking and the unlock";
    EXPECT_FALSE(s.docExists("salestate.json")) << "the result was handled: its booking is queued on disk";
    command("clear");

    const auto unlocksBefore = requestsStarting("<LOCKCHECK><UNLOCK/>").size();
    restart();
    const auto alerts = answerEveryAlert();
    EXPECT_FALSE(offersRecovery(alerts)) << "an approved and queued payment is not taken for an interrupted one";
    EXPECT_EQ(requestsStarting("<LOCKCHECK><UNLOCK/>").size(), unlocksBefore) << "no unlock before the booking";
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 2);

    comms::sendPendingEftPayments({});
    settle();
    const auto booked = bookingsOf30();
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_EQ(booked[0].amount, 920);
    const auto payments = requestsStarting("<CHECKPAYMENT>");
    const auto unlocks = requestsStarting("<LOCKCHECK><UNLOCK/>");
    ASSERT_FALSE(payments.empty());
    ASSERT_FALSE(unlocks.empty());
    EXPECT_GT(unlocks.back(), payments.back()) << "the table is released behind its booking";
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 0);
    expectTableFree();
}

// The terminal is killed after the booking of an approved card payment went out and before
// the till's answer came. The next start settles it from the till's figures for the table:
// it does not ask the card terminal again, leaves no lines on screen, and books it once.
TEST_F(PayCardOnScreen, AKillAfterTheBookingWentOutIsSettledFromTheTillAtTheNextStart)
{
    struct Case {
        const char* name;
        const char* fault;  // half: the till books it and its answer never ends; silent: it never books it
        bool tillBooks;
    };
    for (const Case& c : { Case { "the till booked it", "next CHECKPAYMENT half", true },
                           Case { "the till never booked it", "next CHECKPAYMENT silent", false } }) {
        SCOPED_TRACE(c.name);
        if (!till->service().openCheck("30", false)) {
            ASSERT_EQ(till->service().handle(tilltest::saleTo("<SENDTOTABLE>30</SENDTOTABLE>", tilltest::product(101, "2.00", "9.20"))),
                      "<RESPONSE>OK</RESPONSE>");
        }
        const auto before = bookingsOf30().size();
        openTable30();
        command(c.fault);
        payByCard();
        const auto paymentsBefore = requestsStarting("<CHECKPAYMENT>").size();
        tapBar(eft::scripted::kAcceptBarName);
        ASSERT_TRUE(pump.until([&] { return requestsStarting("<CHECKPAYMENT>").size() > paymentsBefore; }));
        ASSERT_TRUE(pump.until([&] { return bookingsOf30().size() == before + (c.tillBooks ? 1 : 0); }));

        restart();
        const auto alerts = answerEveryAlert();
        EXPECT_FALSE(offersRecovery(alerts)) << "the booking is settled from the till, not fetched from the card terminal";
        comms::sendPendingEftPayments({});
        settle();
        EXPECT_EQ(bookingsOf30().size(), before + 1) << "booked once";
        EXPECT_FALSE(till->service().openCheck("30", false)) << "paid in full";
        EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0) << "no lines left on screen";
        EXPECT_FALSE(s.docExists("salestate.json"));
        EXPECT_FALSE(s.docExists(comms::kPaymentOutcomeFile));
        EXPECT_EQ(Globals.PendingCommsQueue.Length(), 0);
        expectTableFree();
    }
}

} // namespace
