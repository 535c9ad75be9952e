// Paying an open table by card from the order screen against the sample till, with the
// on-screen card simulator as the terminal: the green bar books the payment once with its
// reference, files the card receipt and lets it be printed again from the receipt store;
// the red bar declines, books nothing and leaves the table open and free.
//
// The terminal runs on virtual time; before each tick the test waits (in real time,
// bounded) for the till's next bytes on the connection the terminal is reading.
#include "screen_till.h"
#include "virtual_pump.h"

#include "core/commstate.h"
#include "core/language.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"
#include "eft/scriptedPlugins.h"
#include "sale/eftreceipts.h"
#include "sale/finalise.h"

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

} // namespace
