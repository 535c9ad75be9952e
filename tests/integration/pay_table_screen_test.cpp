// Paying an open table from the order screen against the sample till: the finalise key on a
// table with new lines stores them, opens the table again and pays what the till holds;
// cash in full and in part; the pending banner sending its queue in order, never taking a
// new sale's lines with it; the busy-table reset listing and unlocking.
//
// The terminal runs on virtual time; before each tick the test waits (in real time,
// bounded) for the till's next bytes on the connection the terminal is reading.
#include "screen_till.h"
#include "virtual_pump.h"

#include "core/lib/journal.h"
#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "dlgs/busytables.h"
#include "orderscreen/screenobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

class PayTableOnScreen : public tilltest::ScreenOnTill {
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
        // A sale an earlier test left with an unknown outcome would be asked about first.
        (void)dev::files().remove(dev::Folder::Documents, comms::kSaleOutcomeFile);
        comms::loadSaleOutcome();
        // Clerk 1's table 30: two of product 101, 9.20 in all.
        const std::string reply
            = till->service().handle(tilltest::saleTo("<SENDTOTABLE>30</SENDTOTABLE>", tilltest::product(101, "2.00", "9.20")));
        ASSERT_EQ(reply, "<RESPONSE>OK</RESPONSE>");
    }

    void tableButton(const std::string& name)
    {
        s.tapBar(3);
        s.tapButton(name);
        s.h.advance(5);
    }
    void openByNumber(const std::string& number)
    {
        tableButton("Open Table");
        s.typeOnPad(number + "K");
        ASSERT_TRUE(pump.untilIdle());
        s.h.advance(50);
        ASSERT_EQ(g_tCurrentSale.nTableNumber, number);
    }
    // The finalise key's release, as the Finish menu offers it.
    void finaliseKey(int key)
    {
        s.tapBar(2);
        s.tapButton("Finalise " + std::to_string(key));
        s.h.advance(5);
    }
    void settle()
    {
        ASSERT_TRUE(pump.untilIdle());
        s.h.advance(300);
        ASSERT_TRUE(pump.untilIdle());
    }

    std::vector<std::string> requestTagsSince(std::size_t from) const
    {
        const auto all = tilltest::requestsOf(*till);
        std::vector<std::string> out;
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].size() > 1 && all[i][0] == '<')
                out.push_back(all[i].substr(1, all[i].find_first_of(" >/") - 1));
        return out;
    }
    std::size_t requestCount() const { return tilltest::requestsOf(*till).size(); }
    // The payments the till booked on a table, from its own list ("BOOKED TABLE 30 920 REF -").
    struct Booking {
        long long amount = 0;
        std::string reference;
    };
    std::vector<Booking> bookingsOf(const std::string& number) const
    {
        std::vector<Booking> out;
        auto listed = till->command("bookings");
        std::istringstream lines(listed ? *listed : std::string());
        std::string what, kind, n, ref, refWord;
        long long amount = 0;
        while (lines >> what >> kind >> n >> amount >> refWord >> ref)
            if (what == "BOOKED" && n == number)
                out.push_back({ amount, ref });
        return out;
    }
    static int journalCount(const std::string& text)
    {
        journal::flushJournal();
        const auto day = dev::files().read(dev::Folder::Documents, journal::dayFileName(journal::currentFileDate()));
        int n = 0;
        for (std::size_t at = day ? day->find(text) : std::string::npos; at != std::string::npos; at = day->find(text, at + 1))
            ++n;
        return n;
    }
    void expectChainOver()
    {
        EXPECT_FALSE(Globals.bDoingPayChain);
        EXPECT_FALSE(Globals.inComms);
        EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable) << "no lock is left held";
    }
    void pressBanner()
    {
        ASSERT_TRUE(pendingBanner) << "the banner shows while messages wait";
        auto* button = dynamic_cast<dev::Group*>(pendingBanner.get())->findByName("pendingButton");
        ASSERT_NE(button, nullptr);
        s.tap(*button);
    }
    void sellStout()
    {
        s.tapKey("Draught");
        s.tapKey("Harrow Stout");
        ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    }

    tilltest::VirtualPump pump { s.h, 3.0 };
};

TEST_F(PayTableOnScreen, NewLinesAreStoredTheTableReopenedAndPaidWithTheSameKey)
{
    Globals.finaliseKey1PromptForTender = false;
    openByNumber("30");
    sellStout();
    const std::int64_t owed = fullSaleTotal();
    const int consecutive = Globals.nConsecutiveNumber;
    const auto before = requestCount();
    finaliseKey(1);
    settle();

    EXPECT_EQ(requestTagsSince(before), (std::vector<std::string> { "SENDSALE", "OPENCHECK", "GETCHECKLIST", "LOCKCHECK",
                                                                    "CHECKPAYMENT", "LOCKCHECK" }));
    const auto paid = bookingsOf("30");
    ASSERT_EQ(paid.size(), 1u) << "one payment, of what the till held";
    EXPECT_EQ(paid[0].amount, owed) << "the new line is paid with the old ones";
    EXPECT_FALSE(till->service().openCheck("30", false)) << "paid in full, the table is closed";
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 0);
    EXPECT_EQ(Globals.nConsecutiveNumber, consecutive + 2) << "one for the lines sent, one for the payment";
    EXPECT_EQ(journalCount("Table Finalised 30"), 1);
    expectChainOver();
}

TEST_F(PayTableOnScreen, AnAmountThatChangedOnTheTillMeanwhileIsShownAndNotPaid)
{
    Globals.finaliseKey1PromptForTender = false;
    openByNumber("30");
    sellStout();
    // The table comes back owing more than the clerk saw: the till added a charge.
    command("next OPENCHECK reply \"<TABLE><HEADER><NUMBER>30</NUMBER><TOTAL>99.00</TOTAL><ITEMS>3</ITEMS></HEADER>"
            "<CONTENT></CONTENT></TABLE>\"");
    finaliseKey(1);
    settle();
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->title, language::get(394));
    EXPECT_EQ(answerAlert(), language::get(393));
    EXPECT_TRUE(bookingsOf("30").empty());
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "30") << "the reopened table stays on screen";
    expectChainOver();
}

// A step of the chain or of the payment after it that the till does not take.
struct ChainFault {
    const char* name;
    const char* rule;
    int linesLeft;  // the new lines still on the sale afterwards
};
void PrintTo(const ChainFault& c, std::ostream* os) { *os << c.name; }

class ChainFaults : public PayTableOnScreen, public ::testing::WithParamInterface<ChainFault> {};

TEST_P(ChainFaults, EveryEndingThatFailsFreesTheKeysAndPaysNothing)
{
    const ChainFault& c = GetParam();
    Globals.finaliseKey1PromptForTender = false;
    openByNumber("30");
    sellStout();
    command(c.rule);
    finaliseKey(1);
    // Whatever the link asks or reports is answered with its first button, as it comes,
    // until the chain has ended and the link is free: a pause of the link between two steps
    // of the chain is no end of it.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(pump.until([] {
            return (!Globals.bDoingPayChain && !comms::isLinkBusy()) || dlgs::topAlert() != nullptr;
        })) << "the chain never ends";
        if (!dlgs::topAlert())
            break;
        answerAlert(1);
    }
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_FALSE(Globals.bDoingPayChain) << "the keys work again";
    EXPECT_FALSE(Globals.inComms);
    EXPECT_TRUE(bookingsOf("30").empty()) << "nothing was paid";
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, c.linesLeft);
    command("clear");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChainFaults,
    ::testing::Values(ChainFault { "SendDropped", "next SENDSALE drop", 1 },
                      ChainFault { "SendRefused", "next SENDSALE failederror \"Table in use\"", 1 },
                      ChainFault { "NoConnection", "always SETPASSWORD drop", 1 },
                      ChainFault { "ReopenDropped", "next OPENCHECK drop", 0 },
                      ChainFault { "LockRefused", "next LOCKCHECK failederror \"Locked\"", 0 },
                      ChainFault { "PaymentDropped", "next CHECKPAYMENT drop", 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayTableOnScreen, ATableWithoutNewLinesIsPaidInCashWithItsChangeAndCleanedUpOnce)
{
    Globals.finaliseKey1PromptForTender = true;
    openByNumber("30");
    const int consecutive = Globals.nConsecutiveNumber;
    finaliseKey(1);
    ASSERT_FALSE(Globals.currentDialogs.empty()) << "the tender is asked for";
    s.typeOnPad("2000K");
    settle();
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->title, language::get(4));
    EXPECT_EQ(answerAlert(), g_szCurrency + "10.80") << "20.00 tendered on 9.20";
    const auto paid = bookingsOf("30");
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].amount, 2000) << "the tender is what the till is told";
    EXPECT_EQ(Globals.nConsecutiveNumber, consecutive + 1);
    EXPECT_EQ(journalCount("Table Finalised 30"), 1);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    expectChainOver();
}

TEST_F(PayTableOnScreen, APartPaymentShowsTheBalanceAndKeepsTheTableOpen)
{
    Globals.finaliseKey1PromptForTender = true;
    openByNumber("30");
    finaliseKey(1);
    s.typeOnPad("500K");
    settle();
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->title, language::get(68));
    EXPECT_EQ(answerAlert(), g_szCurrency + "4.20");
    const auto held = till->service().openCheck("30", false);
    ASSERT_TRUE(held);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "30") << "the table stays on screen with its balance";
    EXPECT_NEAR(g_tOldCheckItems.nTotalPrice, 4.20, 1e-9);
    EXPECT_EQ(journalCount("Table Finalised"), 0);
    expectChainOver();
}

TEST_F(PayTableOnScreen, TheBannerShowsWhileMessagesWaitAndSendsThemInOrder)
{
    comms::queuePendingMessage(comms::GenerateCheckPaymentXML(200, 1, std::nullopt, std::nullopt, false, std::nullopt,
                                                              "30", "R-41"));
    comms::queuePendingMessage(comms::unlockTableXML("30", "TABLE"));
    s.h.advance(5);
    ASSERT_TRUE(pendingBanner);
    s.snapshot("pay-table-01-pending-banner");
    const auto before = requestCount();
    pressBanner();
    settle();
    // The table is read first, so that a lost answer can be settled from the till's figures.
    EXPECT_EQ(requestTagsSince(before), (std::vector<std::string> { "GETCHECKLIST", "CHECKPAYMENT", "LOCKCHECK" }));
    const auto paid = bookingsOf("30");
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].reference, "R-41");
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 0);
    EXPECT_FALSE(pendingBanner) << "the banner goes with the last message";
    EXPECT_FALSE(Globals.inComms);
}

TEST_F(PayTableOnScreen, ASendOfTheQueueNeverTakesANewSalesUnsentLines)
{
    sellStout();
    comms::queuePendingMessage(comms::GenerateCheckPaymentXML(200, 1, std::nullopt, std::nullopt, false, std::nullopt,
                                                              "30", "R-42"));
    struct Case {
        const char* name;
        std::function<void()> send;
    };
    for (const Case& c : { Case { "the banner", [this] { pressBanner(); } },
                           Case { "a finalise key", [this] { finaliseKey(1); } } }) {
        SCOPED_TRACE(c.name);
        if (Globals.PendingCommsQueue.Length() == 0)
            comms::queuePendingMessage(comms::unlockTableXML("30", "TABLE"));
        s.h.advance(5);
        c.send();
        settle();
        EXPECT_EQ(Globals.PendingCommsQueue.Length(), 0) << "the queue went";
        EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1) << "the clerk's line is still on the sale";
        EXPECT_EQ(bookingsOf("30").size(), 1u) << "nothing of the new sale was paid";
        EXPECT_FALSE(Globals.inComms);
        while (dlgs::topAlert())
            answerAlert();
    }
}

TEST_F(PayTableOnScreen, TheBusyTableResetListsATableHeldElsewhereAndUnlocksIt)
{
    command("lock table 21");
    dlgs::InitResetBusyRemoteTableCheckDialog();
    ASSERT_TRUE(pump.untilIdle());
    s.h.advance(50);
    // One busy table: the list chooser gives it at once and the confirmation follows.
    ASSERT_EQ(dlgs::BusyList.size(), 1u);
    EXPECT_EQ(dlgs::BusyList[0].NUMBER, "21");
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->message.rfind("TABLE 21\n", 0), 0u) << dlgs::topAlert()->message;
    s.snapshot("pay-table-02-busy-table-confirmation");
    answerAlert(1);
    ASSERT_TRUE(pump.untilIdle());
    s.h.advance(50);
    EXPECT_EQ(answerAlert(), language::get(421));
    const auto held = till->service().openCheck("21", false);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->busy, 0) << "the till released it";
    EXPECT_FALSE(Globals.inComms);
}

} // namespace
