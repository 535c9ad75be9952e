// Paying open tables and checks against the sample till: the lock checked against the
// till's list, cash paid in full and in part, card bookings whose replies are lost, the
// unlock that cannot be delivered, and the pending-message queue sent later, across a
// restart, each item leaving it only when the till confirms it.
//
// The terminal runs on virtual time; before each tick of a receive loop the test waits (in
// real time, bounded) until the exchange's connection has something to read.
#include "../tools/sampletill_support.h"
#include "comms/comms_test_support.h"
#include "comms/communications.h"
#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/language.h"
#include "core/salerecords.h"
#include "sale/sale_support.h"
#include "sampletill.h"
#include "till_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr double kRealWait = 3.0;

class PaymentsOnTill : public saletest::SaleTest {
protected:
    void SetUp() override
    {
        SaleTest::SetUp();
        tilltest::startTillForLink(till, 10);
        Globals.nGetDataTimeout = 2;
        Globals.nSendSaleTimeout = 2;
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.SavePendingQueue();
        comms::retrycount = 0;
    }
    void TearDown() override
    {
        comms::cancelReceive();
        if (till)
            till->stop();
        SaleTest::TearDown();
    }

    void command(const std::string& line)
    {
        auto r = till->command(line);
        ASSERT_TRUE(r) << line << ": " << r.error();
    }
    bool pumpUntil(const std::function<bool()>& done, int maxTicks = 3000)
    {
        return tilltest::pumpUntil(h, done, maxTicks, kRealWait);
    }
    bool pumpUntilIdle()
    {
        return pumpUntil([] { return !Globals.inComms && !comms::isReceiving(); });
    }

    // The table or check opened from the till, as the clerk sees it before paying.
    void open(const std::string& number, bool isCheck = false)
    {
        SetCommState({ .inComms = true });
        ASSERT_TRUE(comms::GetTableContentFromTill(number, {}, isCheck));
        ASSERT_TRUE(pumpUntilIdle());
        // Table 7's text asks whether it is the right table.
        if (dlgs::topAlert())
            pressAlert(1);
        ASSERT_EQ(g_tCurrentSale.nTableNumber, number);
    }
    // Locks it for the payment; true once the lock is held and its follow-up ran.
    bool lock(const std::string& number, bool isCheck = false)
    {
        bool locked = false;
        comms::lockTableForPayment(number, [&locked] { locked = true; }, isCheck);
        // Every lock that fails says why.
        pumpUntil([&locked] { return locked || dlgs::topAlert() != nullptr; });
        h.advance(20);
        return locked;
    }
    int tillBusy(const std::string& number, bool isCheck = false) const
    {
        auto check = till->service().openCheck(number, isCheck);
        return check ? check->busy : -1;
    }
    // The root tags of the requests the till received, in order.
    std::vector<std::string> requestTags() const
    {
        std::vector<std::string> out;
        for (const std::string& r : requests())
            out.push_back(r.substr(1, r.find_first_of(" >/") - 1));
        return out;
    }
    // The requests the till received, without the empty line that ends a queued message.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> out;
        for (const std::string& r : tilltest::requestsOf(*till))
            if (!r.empty())
                out.push_back(r);
        return out;
    }
    long booked() const
    {
        const auto all = till->service().bookings();
        return std::count_if(all.begin(), all.end(), [](const sampletill::Booking& b) { return !b.repeat; });
    }
    static std::vector<std::string> queued()
    {
        std::vector<std::string> out;
        Queue<std::string> copy = Globals.PendingCommsQueue;
        while (auto item = copy.Dequeue())
            out.push_back(*item);
        return out;
    }
    // What the queue file holds, loaded as a restart loads it.
    static std::vector<std::string> queueFile()
    {
        Queue<std::string> loaded = Globals.LoadQueue("pendingQueue.json");
        std::vector<std::string> out;
        while (auto item = loaded.Dequeue())
            out.push_back(*item);
        return out;
    }
    int journalled(const std::string& textStart) const
    {
        int n = 0;
        for (const auto& e : journalEntries())
            n += e[0].rfind(textStart, 0) == 0;
        return n;
    }
    // Presses the first button of every alert, the one on top first.
    void answerAlerts()
    {
        while (auto alert = dlgs::topAlert())
            dlgs::releaseAlertButton(alert, 1);
    }
    // A card booking of the check as it stands in the queue.
    static std::string cardBooking(const std::string& check, std::int64_t amount, const std::string& reference)
    {
        return comms::GenerateCheckPaymentXML(amount, 2, std::nullopt, std::nullopt, true, std::nullopt, check, reference);
    }

    std::unique_ptr<sampletill::SampleTill> till;
};

TEST_F(PaymentsOnTill, ATablePaidInFullInCashIsLockedPaidUnlockedAndCleanedUpOnce)
{
    open("7");
    ASSERT_TRUE(lock("7"));
    EXPECT_EQ(comms::lockTableForPaymentParam.lockedTable, std::optional<std::string>("7"));
    EXPECT_EQ(tillBusy("7"), 2);
    EXPECT_EQ(journalled("TABLE 7 LOCKED"), 1);

    const int consec = Globals.nConsecutiveNumber;
    std::optional<std::optional<std::string>> change;
    Globals.bDoingPayChain = true;
    comms::CheckPayment(4000, 310, 1, std::nullopt, std::nullopt, [&change](const std::optional<std::string>& text) {
        change = text;
        comms::unlockTableAfterPayment({});
    });
    ASSERT_TRUE(pumpUntil([] { return !comms::lockTableForPaymentParam.lockedTable && !Globals.inComms; }));

    ASSERT_TRUE(change.has_value()) << "the follow-up ran";
    EXPECT_EQ(*change, std::optional<std::string>("3.10"));
    EXPECT_FALSE(till->service().openCheck("7", false)) << "closed on the till";
    EXPECT_EQ(booked(), 1);
    EXPECT_EQ(Globals.nConsecutiveNumber, consec + 1) << "cleaned up once";
    EXPECT_EQ(journalled("Table Finalised 7"), 1);
    EXPECT_EQ(journalled("Table Finalised 0"), 0);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_EQ(requestTags(), (std::vector<std::string> { "OPENCHECK", "GETCHECKLIST", "LOCKCHECK", "CHECKPAYMENT", "LOCKCHECK" }));
    EXPECT_EQ(journalled("TABLE 7 UNLOCKED NEXIST"), 1) << "the till closed the table with its lock";
    EXPECT_FALSE(dlgs::topAlert()) << alertText();
}

TEST_F(PaymentsOnTill, APartPaymentLeavesTheNewBalanceAndTheLines)
{
    open("7");
    const int lines = g_tOldCheckItems.nNumOfLines;
    ASSERT_TRUE(lock("7"));
    std::optional<std::optional<std::string>> change;
    comms::CheckPayment(1000, std::nullopt, 1, std::nullopt, std::nullopt,
                        [&change](const std::optional<std::string>& text) { change = text; });
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_TRUE(change.has_value());
    EXPECT_FALSE(change->has_value()) << "no change after a part payment";
    EXPECT_NEAR(g_tOldCheckItems.nTotalPrice, 26.90, 1e-9);
    EXPECT_EQ(g_tOldCheckItems.nTaxAmount, 0);
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, lines);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "7");
    EXPECT_EQ(journalled("Remaining balance 26.9"), 1);

    comms::unlockTableAfterPayment({});
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(tillBusy("7"), 0);
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
}

// A balance that is no number is not taken for 0: the check keeps the total it had and the
// user is told to look at the table again.
TEST_F(PaymentsOnTill, APartPaymentWhoseBalanceIsNoNumberKeepsTheTotalAndSaysSo)
{
    open("7");
    const double total = g_tOldCheckItems.nTotalPrice;
    ASSERT_GT(total, 0);
    ASSERT_TRUE(lock("7"));
    command("next CHECKPAYMENT reply \"<RESPONSE><RESULT>OK</RESULT><NEWCHECKTOTAL>twelve</NEWCHECKTOTAL></RESPONSE>\"");
    std::optional<std::optional<std::string>> change;
    comms::CheckPayment(1000, std::nullopt, 1, std::nullopt, std::nullopt,
                        [&change](const std::optional<std::string>& text) { change = text; });
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_TRUE(change.has_value()) << "the till took the payment, so its follow-up runs";
    EXPECT_DOUBLE_EQ(g_tOldCheckItems.nTotalPrice, total);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "7");
    EXPECT_EQ(journalled("Remaining balance unreadable twelve"), 1);
    EXPECT_EQ(journalled("Remaining balance 0"), 0);
    EXPECT_NE(alertText().find("is no amount"), std::string::npos) << alertText();

    comms::unlockTableAfterPayment({});
    ASSERT_TRUE(pumpUntilIdle());
}

TEST_F(PaymentsOnTill, ALockIsRefusedBeforeAnyPaymentWhenTheTillsListSaysNo)
{
    struct Case {
        const char* name;
        const char* tillCommand;  // what happened on the till after the table was opened
        int text;                 // the alert's UI text
    };
    const Case cases[] = {
        { "closed and opened again", "reopen table 7", 448 },
        { "busy on another terminal", "lock table 7", 389 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command("reset");
        resetSale();
        open("7");
        command(c.tillCommand);
        const auto tagsBefore = requestTags();
        Globals.bDoingPayChain = true;
        EXPECT_FALSE(lock("7"));
        EXPECT_EQ(alertText(), language::get(c.text));
        EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
        EXPECT_FALSE(comms::lockTableForPaymentParam.szTable);
        EXPECT_FALSE(Globals.bDoingPayChain);
        EXPECT_FALSE(Globals.inComms);
        const auto tags = requestTags();
        EXPECT_EQ(std::vector<std::string>(tags.begin() + static_cast<long>(tagsBefore.size()), tags.end()),
                  std::vector<std::string> { "GETCHECKLIST" })
            << "no lock asked for, no payment sent";
        pressAlert();
    }
}

TEST_F(PaymentsOnTill, LockingAnotherTableReleasesTheOneHeldFirst)
{
    open("7");
    ASSERT_TRUE(lock("7"));
    open("21");
    const auto before = requestTags().size();
    ASSERT_TRUE(lock("21"));
    const auto tags = requestTags();
    EXPECT_EQ(std::vector<std::string>(tags.begin() + static_cast<long>(before), tags.end()),
              (std::vector<std::string> { "LOCKCHECK", "GETCHECKLIST", "LOCKCHECK" }));
    EXPECT_EQ(tillBusy("7"), 0);
    EXPECT_EQ(tillBusy("21"), 2);
    EXPECT_EQ(comms::lockTableForPaymentParam.lockedTable, std::optional<std::string>("21"));

    // When the held one cannot be released, the other is not locked.
    open("7");
    command("next SETPASSWORD drop");
    EXPECT_FALSE(lock("7"));
    EXPECT_EQ(tillBusy("7"), 0);
    EXPECT_EQ(queued(), (std::vector<std::string> { comms::unlockTableXML("21", "TABLE") }));
}

TEST_F(PaymentsOnTill, AnUnlockWaitsForTheExchangeRunningAndThenGoes)
{
    open("7");
    ASSERT_TRUE(lock("7"));
    SetCommState({ .inBackgroundComms = true });
    bool unlocked = false;
    comms::unlockTable("7", "TABLE", [&unlocked] { unlocked = true; });
    h.advance(2000);
    EXPECT_EQ(tillBusy("7"), 2) << "nothing sent while the other exchange runs";
    SetCommState({ .inBackgroundComms = false });
    h.advance(500);
    ASSERT_TRUE(pumpUntil([&unlocked] { return unlocked; }));
    EXPECT_EQ(tillBusy("7"), 0);
}

TEST_F(PaymentsOnTill, ALockWhoseReplyIsLostIsReleasedThroughTheQueue)
{
    open("7");
    command("next LOCKCHECK lost");
    EXPECT_FALSE(lock("7"));
    EXPECT_EQ(tillBusy("7"), 2) << "the till took the lock";
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
    EXPECT_EQ(queued(), (std::vector<std::string> { comms::unlockTableXML("7", "TABLE") }));
    answerAlerts();
    comms::sendPendingEftPayments({});
    ASSERT_TRUE(pumpUntil([] { return Globals.PendingCommsQueue.Length() == 0 && !Globals.inComms; }));
    EXPECT_EQ(tillBusy("7"), 0);
}

TEST_F(PaymentsOnTill, APaymentOnATableInUseElsewhereIsRefusedAndNothingFollows)
{
    open("7");
    ASSERT_TRUE(lock("7"));
    command("lock table 7");
    bool followed = false;
    Globals.bDoingPayChain = true;
    comms::CheckPayment(4000, std::nullopt, 1, std::nullopt, std::nullopt, [&followed](const auto&) { followed = true; });
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_FALSE(followed);
    EXPECT_EQ(alertText(), "Table 7 is in use");
    EXPECT_EQ(booked(), 0);
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "7") << "the sale stays";
}

TEST_F(PaymentsOnTill, AnUnlockThatCannotBeDeliveredIsQueuedTheLockForgottenAndSentLater)
{
    struct Case {
        const char* name;
        const char* fault;
        const char* journal;
    };
    const Case cases[] = {
        { "no connection", "next SETPASSWORD drop", "TABLE 7 UNLOCK PENDING (send failed)" },
        { "the connection dropped", "next LOCKCHECK drop", "TABLE 7 UNLOCKPENDING (socket)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command("reset");
        resetSale();
        open("7");
        ASSERT_TRUE(lock("7"));
        command(c.fault);
        const int sentBefore = journalled("PENDING UNLOCK TABLE7 RETRY  OK");
        bool unlocked = false;
        comms::unlockTableAfterPayment([&unlocked] { unlocked = true; });
        ASSERT_TRUE(pumpUntilIdle());
        EXPECT_FALSE(unlocked);
        EXPECT_EQ(journalled(c.journal), 1);
        EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable) << "not unlocked twice";
        EXPECT_EQ(queued(), (std::vector<std::string> { comms::unlockTableXML("7", "TABLE") }));
        EXPECT_EQ(queueFile(), queued());
        EXPECT_EQ(tillBusy("7"), 2);
        answerAlerts();

        bool done = false;
        comms::sendPendingEftPayments([&done] { done = true; });
        ASSERT_TRUE(pumpUntil([&done] { return done; }));
        EXPECT_EQ(tillBusy("7"), 0);
        EXPECT_TRUE(queued().empty());
        EXPECT_TRUE(queueFile().empty());
        EXPECT_EQ(journalled("PENDING UNLOCK TABLE7 RETRY  OK"), sentBefore + 1);
        h.advance(100);
    }
}

TEST_F(PaymentsOnTill, TheQueueSurvivesARestartAndEachItemLeavesOnlyWhenTheTillConfirmsIt)
{
    for (const auto& item : { cardBooking("1001", 200, "A-1"), cardBooking("1001", 300, "B-2"), comms::unlockTableXML("1001", "CHECK") })
        comms::queuePendingMessage(item);
    const auto before = queued();
    // A new process: the queue in memory is gone, the file is not.
    comms::load();
    Globals.PendingCommsQueue = Queue<std::string>::New();
    Globals.LoadPendingQueue();
    ASSERT_EQ(queued(), before);

    command("next CHECKPAYMENT delay 0");
    command("next CHECKPAYMENT lost");
    comms::sendPendingEftPayments({});
    ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr; }));
    EXPECT_EQ(alertText().find(language::get(381)) != std::string::npos, true) << alertText();
    EXPECT_EQ(queued(), std::vector<std::string>(before.begin() + 1, before.end()))
        << "the first went; the second, whose reply was lost, stays first";
    EXPECT_EQ(queueFile(), queued());

    pressAlert(2);
    h.advance(50);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(queued().size(), 2u) << "\"No\" keeps it for a later send";

    comms::sendPendingEftPayments({});
    ASSERT_TRUE(pumpUntil([] { return Globals.PendingCommsQueue.Length() == 0 && !Globals.inComms; }));
    EXPECT_TRUE(queueFile().empty());
    EXPECT_EQ(booked(), 2) << "the payment sent again was booked once";
    const auto all = till->service().bookings();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].reference, "A-1");
    EXPECT_EQ(all[1].reference, "B-2");
    EXPECT_TRUE(all[2].repeat);
    const std::string unlock = comms::unlockTableXML("1001", "CHECK");
    EXPECT_EQ(requests().back(), unlock.substr(0, unlock.size() - 2)) << "sent in order";
    EXPECT_EQ(journalled("PENDING PAY CHECK 1001 RETRY  OK"), 2);
}

TEST_F(PaymentsOnTill, AQueuedItemTheTillAnswersWithoutAResultOrAsBusyStaysFirst)
{
    struct Case {
        const char* name;
        const char* fault;
    };
    const Case cases[] = {
        { "no RESULT", "next CHECKPAYMENT reply \"<RESPONSE></RESPONSE>\"" },
        { "busy", "next CHECKPAYMENT failederror \"Busy\" EBUSY" },
        { "not understood", "next CHECKPAYMENT reply \"<HUH/>\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command("reset");
        Globals.PendingCommsQueue = Queue<std::string>::New();
        comms::queuePendingMessage(cardBooking("1001", 200, "C-3"));
        command(c.fault);
        comms::sendPendingEftPayments({});
        ASSERT_TRUE(pumpUntilIdle());
        h.advance(50);
        EXPECT_EQ(queued(), (std::vector<std::string> { cardBooking("1001", 200, "C-3") }));
        EXPECT_EQ(queueFile(), queued());
        answerAlerts();
    }
}

TEST_F(PaymentsOnTill, ACardBookingWhoseReplyIsLostIsQueuedAndSentAgainAndBookedOnce)
{
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    command("always CHECKPAYMENT lost");
    bool followed = false;
    Globals.bDoingPayChain = true;
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, [&followed] { followed = true; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-77", 900);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr; }));
        auto alert = dlgs::topAlert();
        EXPECT_EQ(alert->title, language::get(69));
        const std::vector<std::string> buttons = attempt < 3 ? std::vector<std::string> { language::get(71) }
                                                             : std::vector<std::string> { language::get(33), language::get(34) };
        EXPECT_EQ(alert->buttons, buttons);
        pressAlert(attempt < 3 ? 1 : 2);
        h.advance(50);
    }
    EXPECT_FALSE(followed);
    EXPECT_EQ(booked(), 1) << "booked by the first attempt; the retries were repeats";
    EXPECT_EQ(queued().size(), 2u) << "the booking, then the unlock";
    EXPECT_NE(queued()[0].find("<REFERENCE>CARD-77</REFERENCE>"), std::string::npos);
    EXPECT_EQ(queued()[1], comms::unlockTableXML("1001", "CHECK"));
    EXPECT_EQ(queueFile(), queued());
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0") << "the paid sale is done with on the terminal";

    command("clear");
    comms::sendPendingEftPayments({});
    ASSERT_TRUE(pumpUntil([] { return Globals.PendingCommsQueue.Length() == 0 && !Globals.inComms; }));
    EXPECT_EQ(booked(), 1);
    EXPECT_FALSE(till->service().openCheck("1001", true));
    EXPECT_EQ(journalled("PENDING UNLOCK CHECK1001 RETRY  EDOESNOTEXIST Unlock assumed success"), 1);
}

TEST_F(PaymentsOnTill, ACardBookingOnATableInUseIsRetriedAndItsFollowUpRunsOnceBooked)
{
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    command("lock check 1001");
    int followed = 0;
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, [&followed] { ++followed; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-81", 900);
    ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr; }));
    EXPECT_EQ(alertText(), language::get(382) + "\nCheck 1001 is in use\n" + language::get(381));
    EXPECT_TRUE(Globals.inComms) << "the booking waits for the answer";
    EXPECT_EQ(comms::retrycount, 1);

    // The other terminal lets go.
    command("unlock check 1001");
    pressAlert(1);
    ASSERT_TRUE(pumpUntil([&followed] { return followed > 0 && !Globals.inComms; }));
    h.advance(100);
    EXPECT_EQ(followed, 1);
    EXPECT_EQ(booked(), 1);
    EXPECT_EQ(comms::retrycount, 0);
    EXPECT_FALSE(dev::files().exists(dev::Folder::Documents, "cardBooking.json")) << "settled";
}

// A booking record that cannot be cleared would be queued again at the next start: the
// booking itself goes on, and the user is told to look for a second one.
TEST_F(PaymentsOnTill, ACardBookingWhoseRecordCannotBeClearedIsBookedAndReported)
{
    // A folder that is not empty where the record belongs can be neither removed nor emptied.
    const std::filesystem::path record = *dev::files().pathFor(dev::Folder::Documents, "cardBooking.json");
    std::filesystem::create_directories(record / "held");
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    int followed = 0;
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, [&followed] { ++followed; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-82", 900);
    ASSERT_TRUE(pumpUntil([&followed] { return followed > 0 && !Globals.inComms; }));
    EXPECT_EQ(booked(), 1);
    EXPECT_EQ(journalled("Card booking not cleared"), 1);
    EXPECT_NE(alertText().find("could not be cleared"), std::string::npos) << alertText();
    std::filesystem::remove_all(record);
}

TEST_F(PaymentsOnTill, ACardBookingInterruptedBeforeItsOutcomeIsQueuedAtTheNextStart)
{
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    command("next CHECKPAYMENT lost");
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, "CARD-80", 900);
    ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr; }));
    const std::string booking = comms::LastEFTPayment;
    EXPECT_TRUE(queued().empty()) << "the retry dialog is up";

    // The terminal stops here; the next one starts from the files.
    dlgs::killDialogs();
    Globals.PendingCommsQueue = Queue<std::string>::New();
    Globals.LoadPendingQueue();
    comms::load();
    EXPECT_EQ(queued(), std::vector<std::string> { booking });
    EXPECT_EQ(queueFile(), queued());
    comms::load();
    EXPECT_EQ(queued().size(), 1u) << "queued once";

    comms::sendPendingEftPayments({});
    ASSERT_TRUE(pumpUntil([] { return Globals.PendingCommsQueue.Length() == 0 && !Globals.inComms; }));
    EXPECT_EQ(booked(), 1) << "booked before the stop, answered as before after it";
    EXPECT_TRUE(till->service().bookings().back().repeat);

    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "cardBooking.json", R"({"booking":42})"));
    comms::load();
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(dev::files().exists(dev::Folder::Documents, "cardBooking.json.damaged"));
}

TEST_F(PaymentsOnTill, ACardBookingAnsweredWithAnythingButOkIsQueuedAtTheFrontWithTheUnlock)
{
    comms::queuePendingMessage(comms::unlockTableXML("21", "TABLE"));
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    command("next CHECKPAYMENT reply \"<RESPONSE><RESULT>LATER</RESULT></RESPONSE>\"");
    bool followed = false;
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, [&followed] { followed = true; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-78", 900);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_FALSE(followed);
    EXPECT_EQ(alertText(), language::get(57));
    ASSERT_EQ(queued().size(), 3u);
    EXPECT_NE(queued()[0].find("<REFERENCE>CARD-78</REFERENCE>"), std::string::npos) << "the booking first";
    EXPECT_EQ(queued()[2], comms::unlockTableXML("1001", "CHECK"));
    EXPECT_EQ(queueFile(), queued());
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
    EXPECT_EQ(journalled("Send payment unknown reply"), 1);
}

TEST_F(PaymentsOnTill, ACardBookingTheTillRefusesReleasesTheLockAfterTheAlert)
{
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    command("next CHECKPAYMENT failederror \"Card not accepted here\" EDECLINED");
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, "CARD-79", 900);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(alertText(), "Card not accepted here");
    EXPECT_EQ(tillBusy("1001", true), 2);
    pressAlert();
    ASSERT_TRUE(pumpUntil([] { return !comms::lockTableForPaymentParam.lockedTable && !Globals.inComms; }));
    EXPECT_EQ(tillBusy("1001", true), 0);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(journalled("POS REPLY Card not accepted here"), 1);
}

TEST_F(PaymentsOnTill, TablesLeftLockedAreListedAndUnlocked)
{
    command("lock table 21 handheld-2");
    XmlNodePtr list;
    bool answered = false;
    comms::getOpenTablesList([&](const XmlNodePtr& tree) {
        list = tree;
        answered = true;
    });
    EXPECT_TRUE(Globals.inComms) << "the list holds the link";
    ASSERT_TRUE(pumpUntil([&answered] { return answered; }));
    ASSERT_TRUE(list);
    std::vector<std::string> locked;
    for (const XmlNode& entry : list->child("RESPONSE")->children())
        if (const XmlNode* busy = entry.child("BUSY"); busy && busy->text() == "2")
            locked.push_back(std::string(*entry.name()) + " " + std::string(entry.child("NUMBER")->text()));
    EXPECT_EQ(locked, std::vector<std::string> { "TABLE 21" });

    bool unlocked = false;
    comms::unlockTable("21", std::nullopt, [&unlocked] { unlocked = true; });
    ASSERT_TRUE(pumpUntil([&unlocked] { return unlocked; }));
    EXPECT_EQ(tillBusy("21"), 0);
    EXPECT_EQ(journalled("TABLE 21 UNLOCKED"), 1);

    command("always SETPASSWORD drop");
    answered = false;
    list = nullptr;
    comms::getOpenTablesList([&](const XmlNodePtr& tree) {
        list = tree;
        answered = true;
    });
    EXPECT_FALSE(Globals.inComms);
    answerAlerts();
    ASSERT_TRUE(pumpUntil([&answered] { return answered; }));
    EXPECT_FALSE(list) << "a failure is answered with no list";
}

TEST_F(PaymentsOnTill, AQueueSendWaitsForAnExchangeReadingItsReply)
{
    comms::queuePendingMessage(cardBooking("1001", 200, "E-5"));
    command("next GETOUTOFSTOCKITEMS keepalive 1 0.2");
    comms::GetOutOfStockFromTill();
    ASSERT_TRUE(comms::isReceiving());
    const comms::SocketRef stock = comms::currentExchangeSocket();
    bool done = false;
    comms::sendPendingEftPayments([&done] { done = true; });
    EXPECT_EQ(comms::currentExchangeSocket(), stock) << "the stock poll keeps its reply";
    ASSERT_TRUE(pumpUntil([&done] { return done && !Globals.inComms; }));
    EXPECT_EQ(booked(), 1);
    const auto tags = requestTags();
    EXPECT_EQ(std::vector<std::string>(tags.end() - 2, tags.end()), (std::vector<std::string> { "GETOUTOFSTOCKITEMS", "CHECKPAYMENT" }));
}

TEST_F(PaymentsOnTill, AQueueSendNeverClearsASaleWithNewLines)
{
    comms::queuePendingMessage(cardBooking("1001", 200, "D-4"));
    plu(101, "Pale", 4.60);
    sell(101, 2);
    const int lines = g_tCurrentSale.nNumOfLines;
    ASSERT_GT(lines, 0);
    bool done = false;
    comms::sendPendingEftPayments([&done] { done = true; });
    ASSERT_TRUE(pumpUntil([&done] { return done && !Globals.inComms; }));
    h.advance(50);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, lines);
    EXPECT_EQ(booked(), 1);
}

} // namespace

TEST_F(PaymentsOnTill, ASendThatStoppedKeepsItsCompletionForTheNextSend)
{
    comms::queuePendingMessage(comms::unlockTableXML("21", "TABLE"));
    command("next LOCKCHECK failederror \"Table 21 is open at the till\" EBUSY");
    bool first = false;
    comms::sendPendingEftPayments([&first] { first = true; });
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_FALSE(first) << "the item stays and the send stops";
    ASSERT_EQ(queued().size(), 1u);

    bool second = false;
    comms::sendPendingEftPayments([&second] { second = true; });
    ASSERT_TRUE(pumpUntil([&second] { return second; }));
    EXPECT_TRUE(first) << "the payment waiting on the first send ends too";
    EXPECT_TRUE(queued().empty());
}
