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
#include "core/sale/commstate.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "sale/sale_support.h"
#include "sale/salestate.h"
#include "sampletill.h"
#include "till_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Passed by pumpUntil as the bound on real waiting for the till's bytes. It is separate from the
// terminal's own timeouts of 2 set in SetUp, which the code under test applies, so changing it
// alters how patient the test is and not when the terminal gives up.
constexpr double kRealWait = 3.0;

// Runs the payment code against a live sample till and then compares both sides. A test usually
// opens a table, locks it, sets a fault with command(), pays and pumps until the link is free.
// After that it reads the till's bookings and busy marks, and the terminal's journal, alerts, lock
// record and pending queue. A fault given as "next" hits the first matching request after it, so
// it has to be set after the steps that must still succeed.
class PaymentsOnTill : public saletest::SaleTest {
protected:
    void SetUp() override
    {
        SaleTest::SetUp();
        tilltest::startTillForLink(till, 10);
        Globals.nGetDataTimeout = 2;
        Globals.nSendSaleTimeout = 2;
        // The queue is emptied in memory and then saved, in that order, so the file is empty as
        // well. Otherwise a message left by an earlier test could come back through
        // LoadPendingQueue and be sent in this one.
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.SavePendingQueue();
        // A namespace variable that outlives a single test. The retry prompts depend on how many
        // attempts have failed, and one test expects exactly 1 after its first refusal, so the
        // count has to start from 0.
        comms::retrycount = 0;
    }
    // The terminal stops reading before the till at the other end goes away, and the base fixture
    // is taken down last because the link still uses its state. The null check covers a SetUp that
    // failed before the till existed, since GoogleTest runs TearDown in that case too.
    void TearDown() override
    {
        comms::cancelReceive();
        if (till)
            till->stop();
        SaleTest::TearDown();
    }

    // Sends one control line to the sample till, such as a fault rule or a change of a table's
    // state. The ASSERT leaves only this helper: the test is marked as failed but goes on with its
    // next statement.
    void command(const std::string& line)
    {
        auto r = till->command(line);
        ASSERT_TRUE(r) << line << ": " << r.error();
    }
    // Advances virtual time until done() holds, for at most maxTicks ticks. The result says
    // whether the condition was met, so a caller that needs it must assert it. lock() ignores it
    // on purpose and reports its own flag instead.
    bool pumpUntil(const std::function<bool()>& done, int maxTicks = 3000)
    {
        return tilltest::pumpUntil(h, done, maxTicks, kRealWait);
    }
    // Both conditions are needed: the link may still be claimed between two requests, and a reply
    // may still be read. A waiting alert does not end the wait, and inBackgroundComms is not
    // looked at.
    bool pumpUntilIdle()
    {
        return pumpUntil([] { return !Globals.inComms && !comms::isReceiving(); });
    }

    // The table or check opened from the till, as the clerk sees it before paying.
    void open(const std::string& number, bool isCheck = false)
    {
        // The link is claimed by hand before the request, and pumpUntilIdle then waits for the
        // claim to be dropped. Opening sends a single OPENCHECK; the GETCHECKLIST seen in the
        // request lists belongs to the lock that follows.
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
        // The wait ends on success or on the first alert, so an alert left open from an earlier
        // step would end it at once and make the lock look refused. Tests that loop therefore
        // answer their alerts before the next round.
        comms::lockTableForPayment(number, [&locked] { locked = true; }, isCheck);
        // Every lock that fails says why.
        pumpUntil([&locked] { return locked || dlgs::topAlert() != nullptr; });
        // Gives work scheduled by the callback or the alert time to run, because callers look at
        // the link and chain flags directly after this returns.
        h.advance(20);
        return locked;
    }
    // Asks the till itself and not the terminal's lock record. The tests rely on 0 for a free
    // table, 2 for a locked one and -1 when no such table is open, for example after it was paid
    // in full. A check is found only with isCheck set.
    int tillBusy(const std::string& number, bool isCheck = false) const
    {
        auto check = till->service().openCheck(number, isCheck);
        return check ? check->busy : -1;
    }
    // The root tags of the requests the till received, in order.
    std::vector<std::string> requestTags() const
    {
        std::vector<std::string> out;
        // Cuts the name out from behind the "<": for "<LOCKCHECK>" the search stops at position 10
        // and nine characters are taken from position 1. It loops over requests(), which leaves
        // out empty lines, since substr(1) on an empty string would throw.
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
    // Leaves out bookings the till marked as repeats, so a payment sent twice under one reference
    // can still count as 1. Tests that must notice a second sending count the CHECKPAYMENT tags or
    // take the size of the till's whole list.
    long booked() const
    {
        const auto all = till->service().bookings();
        return std::count_if(all.begin(), all.end(), [](const sampletill::Booking& b) { return !b.repeat; });
    }
    static std::vector<std::string> queued()
    {
        std::vector<std::string> out;
        // Dequeue removes what it returns, so a copy is drained and the live queue stays as it
        // was. The result runs from the front, which is the order of sending.
        Queue<std::string> copy = Globals.PendingCommsQueue;
        while (auto item = copy.Dequeue())
            out.push_back(*item);
        return out;
    }
    // What the queue file holds, loaded as a restart loads it.
    static std::vector<std::string> queueFile()
    {
        // Loaded into a local queue, so the one in memory is left alone. Comparing this with
        // queued() shows whether a change to the queue also reached the disk.
        Queue<std::string> loaded = Globals.LoadQueue("pendingQueue.json");
        std::vector<std::string> out;
        while (auto item = loaded.Dequeue())
            out.push_back(*item);
        return out;
    }
    // Counts entries whose first field starts with the text, so "Remaining balance 26.9" would
    // also match 26.95. The journal keeps growing through a test; loops that expect the same entry
    // again note the count beforehand and compare with that.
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
        // Pressing a button can bring up another alert, which is answered as well. On a retry
        // prompt the first button sends the payment again, so this belongs only where that is
        // acceptable; other places press a chosen button.
        while (auto alert = dlgs::topAlert())
            dlgs::releaseAlertButton(alert, 1);
    }
    // A card booking of the check as it stands in the queue.
    static std::string cardBooking(const std::string& check, std::int64_t amount, const std::string& reference)
    {
        // The same arguments must give the same text, because tests compare whole queue entries
        // with a booking built a second time here.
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
    // Two levels tell two things apart: the outer one is set once the follow-up has run, the inner
    // one holds the change text or nothing. A single optional could not distinguish a follow-up
    // without change from one that never ran.
    std::optional<std::optional<std::string>> change;
    Globals.bDoingPayChain = true;
    // The table owes 36.90, so 4000 tendered gives 310 change, and the follow-up receives it as
    // "3.10". The unlock is started from inside the follow-up, as the last step of the chain, and
    // is expected to clear bDoingPayChain.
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
    // An entry for table 0 would mean that the sale had been reset before the entry was written,
    // or that the clean-up ran a second time on the empty sale.
    EXPECT_EQ(journalled("Table Finalised 0"), 0);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_EQ(requestTags(), (std::vector<std::string> { "OPENCHECK", "GETCHECKLIST", "LOCKCHECK", "CHECKPAYMENT", "LOCKCHECK" }));
    EXPECT_EQ(journalled("TABLE 7 UNLOCKED NEXIST"), 1) << "the till closed the table with its lock";
    EXPECT_FALSE(dlgs::topAlert()) << alertText();
}

// Pays 10.00 of the 36.90 on table 7, which leaves 26.90. The follow-up runs without change text,
// the lines and the table number stay on the terminal, and the lock stays until the test releases
// it itself.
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
    // The journal writes the balance without a trailing zero, so 26.90 is looked for as 26.9.
    EXPECT_EQ(journalled("Remaining balance 26.9"), 1);

    comms::unlockTableAfterPayment({});
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(tillBusy("7"), 0);
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
}

// A cash payment whose answer is lost (the till carried it out, or never got it) is
// settled from the till's own figures for the table: never paid a second time, never
// "not open" for a table the payment closed, and never a shortfall the till does not show.
TEST_F(PaymentsOnTill, ACashPaymentWhoseReplyIsLostIsSettledFromTheTillsFigures)
{
    struct Case {
        const char* name;
        std::int64_t amount;
        const char* fault;
        bool tillBooks;
        // In whole currency units, while amount is in hundredths: 500 off 36.90 leaves 31.90. A
        // payment that never arrived leaves 36.90, and 0 marks the round in which the table
        // closes.
        double balanceAfter;  // 0: closed
    };
    const Case cases[] = {
        { "in full, booked", 4000, "next CHECKPAYMENT lost", true, 0 },
        { "in part, booked", 500, "next CHECKPAYMENT lost", true, 31.90 },
        { "in full, never reached the till", 4000, "next CHECKPAYMENT drop", false, 36.90 },
        { "in part, never reached the till", 500, "next CHECKPAYMENT drop", false, 36.90 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Together these put the sample tables back, empty the list of bookings and drop fault
        // rules that are still waiting. A table paid off in one round can then be opened again at
        // 36.90, and booked() counts for that round alone.
        command("reset");
        command("clear");
        open("7");
        ASSERT_TRUE(lock("7"));
        command(c.fault);
        const auto sentBefore = requestTags().size();
        std::optional<std::optional<std::string>> change;
        // The change passed in is 0, yet the round booked in full expects "3.10". The figure
        // therefore has to come from the tender less what the table owed, 4000 - 3690 = 310, and
        // not from this argument.
        comms::CheckPayment(c.amount, 0, 1, std::nullopt, std::nullopt,
                            [&change](const std::optional<std::string>& text) { change = text; });
        ASSERT_TRUE(pumpUntil([] { return !Globals.inComms && !comms::isReceiving() && dlgs::topAlert() != nullptr; }));
        h.advance(50);
        EXPECT_EQ(booked(), c.tillBooks ? 1 : 0) << "never booked twice";
        const auto all = requestTags();
        const std::vector<std::string> tags(all.begin() + static_cast<long>(sentBefore), all.end());
        EXPECT_EQ(std::count(tags.begin(), tags.end(), "CHECKPAYMENT"), 1) << "not sent again";
        // Index 0 is the payment itself and index 1 the read that settles it. No list read comes
        // before the payment here, because the lock had already made one before sentBefore was
        // taken.
        EXPECT_EQ(tags[1], "GETCHECKLIST") << "the till's figures read back";
        EXPECT_FALSE(comms::paymentInFlight()) << "settled";
        EXPECT_NE(alertText().find(language::get(c.tillBooks ? 456 : 457)), std::string::npos) << alertText();
        if (c.tillBooks) {
            ASSERT_TRUE(change.has_value()) << "ended as the till's acceptance would";
            if (c.balanceAfter == 0) {
                EXPECT_EQ(*change, std::optional<std::string>("3.10"));
                EXPECT_EQ(journalled("Table Finalised 7"), 1);
            } else {
                EXPECT_FALSE(change->has_value());
                EXPECT_NEAR(g_tOldCheckItems.nTotalPrice, c.balanceAfter, 1e-9) << "what the till shows, not a guess";
            }
        } else {
            EXPECT_FALSE(change.has_value()) << "the follow-up does not run";
            EXPECT_NEAR(g_tOldCheckItems.nTotalPrice, c.balanceAfter, 1e-9);
            // Answering the "not booked" alert makes the terminal release the table. That is why
            // the clerk's second attempt begins with a new lock, which compares the table with the
            // till's list once more.
            answerAlerts();
            ASSERT_TRUE(pumpUntilIdle());
            EXPECT_EQ(tillBusy("7"), 0) << "released, so a new payment is checked against the till again";
            // The clerk pays again.
            ASSERT_TRUE(lock("7"));
            comms::CheckPayment(c.amount, 0, 1, std::nullopt, std::nullopt,
                                [&change](const std::optional<std::string>& text) { change = text; });
            ASSERT_TRUE(pumpUntil([&change] { return change.has_value() && !Globals.inComms; }));
            EXPECT_EQ(booked(), 1);
        }
        answerAlerts();
        comms::unlockTableAfterPayment({});
        ASSERT_TRUE(pumpUntilIdle());
        answerAlerts();
    }
}

// While the till cannot be asked, the payment stays open (and its table locked); the clerk
// asks again, and the till's figures settle it.
TEST_F(PaymentsOnTill, APaymentTheTillCannotBeAskedAboutStaysOpenUntilItCanBe)
{
    open("7");
    ASSERT_TRUE(lock("7"));
    command("next CHECKPAYMENT lost");
    // Set after the lock, whose own GETCHECKLIST would have used the rule up. The two rules work
    // as a pair: the first hides the payment's answer, the second makes the read that should
    // settle it fail.
    command("next GETCHECKLIST drop");
    std::optional<std::optional<std::string>> change;
    comms::CheckPayment(500, 0, 1, std::nullopt, std::nullopt, [&change](const std::optional<std::string>& text) { change = text; });
    ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr && !Globals.inComms; }));
    EXPECT_NE(alertText().find(language::get(461)), std::string::npos) << alertText();
    EXPECT_EQ(dlgs::topAlert()->buttons, (std::vector<std::string> { language::get(462), language::get(463) }));
    ASSERT_TRUE(comms::paymentInFlight());
    EXPECT_TRUE(dev::files().exists(dev::Folder::Documents, comms::kPaymentOutcomeFile));
    EXPECT_EQ(tillBusy("7"), 2) << "the table stays locked while the outcome is open";
    // The first button asks the till again. With both rules used up the read succeeds and shows
    // 36.90 - 5.00 = 31.90, so the payment is taken as booked and the follow-up runs, although
    // CHECKPAYMENT's own answer never came.
    pressAlert(1);
    ASSERT_TRUE(pumpUntil([&change] { return change.has_value() && !Globals.inComms; }));
    EXPECT_EQ(booked(), 1);
    EXPECT_NEAR(g_tOldCheckItems.nTotalPrice, 31.90, 1e-9);
    EXPECT_FALSE(comms::paymentInFlight());
    EXPECT_FALSE(dev::files().exists(dev::Folder::Documents, comms::kPaymentOutcomeFile));
}

// The terminal is killed while a cash payment waits for the till's answer. The next start
// settles it from the till's figures: booked, the clerk is told so with the change and the
// table is released; not booked, the clerk is told to take it again.
TEST_F(PaymentsOnTill, ACashPaymentInterruptedByAKillIsSettledFromTheTillAtTheNextStart)
{
    struct Case {
        const char* name;
        const char* fault;  // half: booked, its answer never ends; silent: never booked
        bool tillBooks;
    };
    for (const Case& c : { Case { "the till booked it", "next CHECKPAYMENT half", true },
                           Case { "the till never booked it", "next CHECKPAYMENT silent", false } }) {
        SCOPED_TRACE(c.name);
        command("reset");
        command("clear");
        // Entries from the first round are still in the journal in the second, so the test looks
        // for one more than this count.
        const int finalised = journalled("Table Finalised 7");
        open("7");
        ASSERT_TRUE(lock("7"));
        command(c.fault);
        const auto before = tilltest::requestsOf(*till).size();
        comms::CheckPayment(4000, 310, 1, std::nullopt, std::nullopt, [](const std::optional<std::string>&) {});
        ASSERT_TRUE(pumpUntil([&] { return tilltest::requestsOf(*till).size() > before; }, 50));
        // The till logs a request before it books it, so a logged request alone does not prove a
        // booking. In the round that books nothing the condition holds at once, and the wait above
        // is the one that counts.
        ASSERT_TRUE(pumpUntil([&] { return booked() == (c.tillBooks ? 1 : 0); }, 50));

        // Killed: the next start has only the files.
        comms::cancelReceive();
        dlgs::killDialogs();
        SetCommState({ .inComms = false });
        comms::lockTableForPaymentParam = {};
        // The sale and the old items are wiped along with the lock and the link flag. The table
        // number and the 3.10 change reported later must then come from the stored record and the
        // till, not from values left in memory.
        resetSale();
        g_tOldCheckItems = {};
        comms::load();
        ASSERT_TRUE(comms::paymentInFlight()) << "the payment was kept on disk before it went";
        resumeSaleCheck();
        ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr && !Globals.inComms; }));
        if (c.tillBooks) {
            EXPECT_NE(alertText().find(language::get(456)), std::string::npos) << alertText();
            EXPECT_NE(alertText().find(language::get(4) + " " + g_szCurrency + "3.10"), std::string::npos) << "the change";
            EXPECT_EQ(journalled("Table Finalised 7"), finalised + 1);
        } else {
            EXPECT_NE(alertText().find(language::get(457)), std::string::npos) << alertText();
        }
        answerAlerts();
        ASSERT_TRUE(pumpUntilIdle());
        // The release of the table may start a little after the alert is answered. The extra
        // virtual time lets it begin, and the second wait lets it finish.
        h.advance(600);
        ASSERT_TRUE(pumpUntilIdle());
        answerAlerts();
        EXPECT_FALSE(comms::paymentInFlight());
        EXPECT_EQ(booked(), c.tillBooks ? 1 : 0) << "never sent again";
        // Not compared with 0, because both endings are right: the booked round closes the table
        // and gives -1, the other leaves it open and free with 0.
        EXPECT_NE(tillBusy("7"), 2) << "the table is released";
    }
}

// A balance that is no number is not taken for 0: the check keeps the total it had and the
// user is told to look at the table again.
TEST_F(PaymentsOnTill, APartPaymentWhoseBalanceIsNoNumberKeepsTheTotalAndSaysSo)
{
    open("7");
    const double total = g_tOldCheckItems.nTotalPrice;
    ASSERT_GT(total, 0);
    ASSERT_TRUE(lock("7"));
    // The till sends this text in place of carrying the request out, so the test looks only at how
    // the terminal takes the reply and does not count bookings.
    command("next CHECKPAYMENT reply \"<RESPONSE><RESULT>OK</RESULT><NEWCHECKTOTAL>twelve</NEWCHECKTOTAL></RESPONSE>\"");
    std::optional<std::optional<std::string>> change;
    comms::CheckPayment(1000, std::nullopt, 1, std::nullopt, std::nullopt,
                        [&change](const std::optional<std::string>& text) { change = text; });
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_TRUE(change.has_value()) << "the till took the payment, so its follow-up runs";
    EXPECT_DOUBLE_EQ(g_tOldCheckItems.nTotalPrice, total);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "7");
    EXPECT_EQ(journalled("Remaining balance unreadable twelve"), 1);
    // A failed conversion taken as 0 would read as a table paid in full. The entry with the raw
    // text and the absence of this one show that the two cases are kept apart.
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
        // Raised by hand to stand for a running payment chain. A refused lock has to lower it
        // again, or the keys would stay blocked with no payment under way.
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
        // lock() stops waiting as soon as an alert is showing, so this one must be gone before the
        // next round.
        pressAlert();
    }
}

TEST_F(PaymentsOnTill, LockingAnotherTableReleasesTheOneHeldFirst)
{
    open("7");
    ASSERT_TRUE(lock("7"));
    open("21");
    const auto before = requestTags().size();
    // Three requests follow: LOCKCHECK gives table 7 back, GETCHECKLIST checks table 21, and
    // LOCKCHECK takes it. The release comes first so that the terminal never holds two tables
    // while its record has room for one.
    ASSERT_TRUE(lock("21"));
    const auto tags = requestTags();
    EXPECT_EQ(std::vector<std::string>(tags.begin() + static_cast<long>(before), tags.end()),
              (std::vector<std::string> { "LOCKCHECK", "GETCHECKLIST", "LOCKCHECK" }));
    EXPECT_EQ(tillBusy("7"), 0);
    EXPECT_EQ(tillBusy("21"), 2);
    EXPECT_EQ(comms::lockTableForPaymentParam.lockedTable, std::optional<std::string>("21"));

    // When the held one cannot be released, the other is not locked.
    open("7");
    // Set after open("7"), which would otherwise meet the fault itself. The first connection of
    // the lock is the one that should release 21; when it fails, the unlock of 21 goes into the
    // queue and table 7 is not asked for.
    command("next SETPASSWORD drop");
    EXPECT_FALSE(lock("7"));
    EXPECT_EQ(tillBusy("7"), 0);
    EXPECT_EQ(queued(), (std::vector<std::string> { comms::unlockTableXML("21", "TABLE") }));
}

TEST_F(PaymentsOnTill, AnUnlockWaitsForTheExchangeRunningAndThenGoes)
{
    open("7");
    ASSERT_TRUE(lock("7"));
    // Stands for another exchange on the link. The unlock may neither cut in nor be lost: it waits
    // through 2000 of virtual time, and goes once the flag has fallen and a further 500 have
    // passed.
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

// With the reply gone, the terminal cannot tell whether it holds the lock. It records none but
// queues an unlock all the same, because the till may have taken the lock, as it did here, and the
// table would otherwise stay busy.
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
    // Comes after the terminal's own lock. Had it come earlier, the list check in lock() would
    // have refused, and the till's refusal of the payment itself would not be reached.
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
    // The unlock fails at two points: before a connection stands, and after LOCKCHECK was sent.
    // The journal text differs, but both must end alike, with the unlock queued in memory and on
    // disk, no lock recorded and the callback not run.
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
        // The success entry is the same in both rounds, so it is compared with the count before.
        // The two spaces before OK are part of the journal's text and must match.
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
    // The order matters: both bookings have to reach the till before the unlock that lets others
    // use the check.
    for (const auto& item : { cardBooking("1001", 200, "A-1"), cardBooking("1001", 300, "B-2"), comms::unlockTableXML("1001", "CHECK") })
        comms::queuePendingMessage(item);
    const auto before = queued();
    // A new process: the queue in memory is gone, the file is not.
    comms::load();
    Globals.PendingCommsQueue = Queue<std::string>::New();
    Globals.LoadPendingQueue();
    ASSERT_EQ(queued(), before);

    // The second booking's connection drops before the till carries it out: the till's
    // figures show it not booked, and the clerk is asked whether to send it again.
    command("next CHECKPAYMENT delay 0");
    command("next CHECKPAYMENT drop");
    comms::sendPendingEftPayments({});
    ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr; }));
    EXPECT_NE(alertText().find(language::get(464)), std::string::npos) << alertText();
    EXPECT_NE(alertText().find(language::get(381)), std::string::npos) << alertText();
    EXPECT_EQ(queued(), std::vector<std::string>(before.begin() + 1, before.end()))
        << "the first went; the second, whose reply was lost, stays first";
    EXPECT_EQ(queueFile(), queued());

    // "No" ends the send without removing anything: the second booking and the unlock stay, in
    // that order, and the link is freed. The later send starts from that booking, so A-1 does not
    // go out again.
    pressAlert(2);
    h.advance(50);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(queued().size(), 2u) << "\"No\" keeps it for a later send";

    comms::sendPendingEftPayments({});
    ASSERT_TRUE(pumpUntil([] { return Globals.PendingCommsQueue.Length() == 0 && !Globals.inComms; }));
    EXPECT_TRUE(queueFile().empty());
    // The whole list is used and not booked(), which leaves repeats out, so a second sending of
    // either reference would show up here.
    const auto all = till->service().bookings();
    ASSERT_EQ(all.size(), 2u) << "each booked once";
    EXPECT_EQ(all[0].reference, "A-1");
    EXPECT_EQ(all[1].reference, "B-2");
    const std::string unlock = comms::unlockTableXML("1001", "CHECK");
    // The queued text ends in two characters that do not appear in the till's record of the
    // request, so they are cut off before comparing.
    EXPECT_EQ(requests().back(), unlock.substr(0, unlock.size() - 2)) << "sent in order";
    EXPECT_EQ(journalled("PENDING PAY CHECK 1001 RETRY  OK"), 2);
    EXPECT_EQ(journalled("Payment Not Booked (till) CHECK 1001"), 1);
    EXPECT_FALSE(comms::paymentInFlight());
}

// A queued booking the till carried out while its reply was lost is settled from the till's
// figures: it leaves the queue without being sent again, whatever the till knows of its
// reference.
TEST_F(PaymentsOnTill, AQueuedBookingWhoseReplyIsLostLeavesTheQueueWhenTheTillShowsItBooked)
{
    comms::queuePendingMessage(cardBooking("1001", 300, "B-2"));
    comms::queuePendingMessage(comms::unlockTableXML("1001", "CHECK"));
    command("next CHECKPAYMENT lost");
    bool done = false;
    comms::sendPendingEftPayments([&done] { done = true; });
    ASSERT_TRUE(pumpUntil([&done] { return done && !Globals.inComms; }));
    EXPECT_FALSE(dlgs::topAlert()) << alertText();
    EXPECT_EQ(till->service().bookings().size(), 1u) << "booked once, never sent again";
    // The first read gives the figures before the payment, the second those after it. The
    // difference shows that the 3.00 was booked although the answer was lost, so the item leaves
    // the queue and the unlock behind it goes out.
    EXPECT_EQ(requestTags(), (std::vector<std::string> { "GETCHECKLIST", "CHECKPAYMENT", "GETCHECKLIST", "LOCKCHECK" }));
    EXPECT_TRUE(queueFile().empty());
    EXPECT_EQ(journalled("Payment Booked (till) CHECK 1001"), 1);
    EXPECT_EQ(journalled("PENDING PAY CHECK 1001 RETRY  OK"), 1);
    EXPECT_FALSE(dev::files().exists(dev::Folder::Documents, comms::kPaymentOutcomeFile));
}

// None of the three answers confirms a booking. Removing the item on any of them could lose a card
// payment already taken from the customer, so it must stay first, both in memory and in the file.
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

TEST_F(PaymentsOnTill, ACardBookingWhoseReplyIsLostIsSettledFromTheTillAndNeverSentTwice)
{
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    // "always" and not "next", so that a second sending would lose its answer as well and show in
    // the request list. The check owes 9.00, and the 4.00 booked leaves the 5.00 read back from
    // the till.
    command("always CHECKPAYMENT lost");
    bool followed = false;
    Globals.bDoingPayChain = true;
    comms::CheckEFTPayment(2, 400, std::nullopt, std::nullopt, [&followed] { followed = true; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-77", 400);
    ASSERT_TRUE(pumpUntil([&followed] { return followed && !Globals.inComms; }));
    EXPECT_FALSE(dlgs::topAlert()) << "no retry is offered: " << alertText();
    EXPECT_EQ(booked(), 1);
    const auto tags = requestTags();
    EXPECT_EQ(tags.back(), "GETCHECKLIST") << "the till's figures, not a second booking";
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "CHECKPAYMENT"), 1);
    EXPECT_NEAR(g_tOldCheckItems.nTotalPrice, 5.00, 1e-9) << "the balance the till shows";
    EXPECT_EQ(journalled("Payment Booked (till) CHECK 1001"), 1);
    EXPECT_EQ(journalled("Remaining balance 5"), 1);
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(comms::paymentInFlight());
}

TEST_F(PaymentsOnTill, ACardBookingTheTillNeverGotIsOfferedAgainAndQueuedOnNo)
{
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    command("always CHECKPAYMENT drop");
    bool followed = false;
    Globals.bDoingPayChain = true;
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, [&followed] { followed = true; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-77", 900);
    // The rule drops all three sendings. The first two prompts offer a single button that sends
    // again; the third offers yes and no. The test presses 1, 1 and then 2, which turns the
    // booking over to the queue.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr; }));
        auto alert = dlgs::topAlert();
        EXPECT_EQ(alert->title, language::get(69));
        EXPECT_NE(alert->message.find(language::get(464)), std::string::npos) << "the till's figures show it not booked";
        const std::vector<std::string> buttons = attempt < 3 ? std::vector<std::string> { language::get(71) }
                                                             : std::vector<std::string> { language::get(33), language::get(34) };
        EXPECT_EQ(alert->buttons, buttons);
        // A question only where both answers are offered; OK alone says what it does.
        const std::string last = alert->message.substr(alert->message.rfind('\n') + 1);
        EXPECT_EQ(last, language::get(attempt < 3 ? 387 : 381));
        EXPECT_TRUE(comms::paymentInFlight()) << "the charged card's booking is kept on disk";
        pressAlert(attempt < 3 ? 1 : 2);
        h.advance(50);
    }
    EXPECT_FALSE(followed);
    EXPECT_EQ(booked(), 0);
    EXPECT_EQ(queued().size(), 2u) << "the booking, then the unlock";
    EXPECT_NE(queued()[0].find("<REFERENCE>CARD-77</REFERENCE>"), std::string::npos);
    EXPECT_EQ(queued()[1], comms::unlockTableXML("1001", "CHECK"));
    EXPECT_EQ(queueFile(), queued());
    EXPECT_FALSE(comms::paymentInFlight()) << "the queue holds it now";
    EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0") << "the paid sale is done with on the terminal";

    // Ends the "always" rule, or the queued booking would be dropped too. The 900 then pays the
    // whole 9.00 and closes the check, so the unlock behind it finds no check. That answer counts
    // as success, since the item would otherwise stay in the queue for good.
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
    // A count and not a flag, so that a follow-up run once by the refused attempt and again by the
    // retry would show as 2.
    int followed = 0;
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, [&followed] { ++followed; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-81", 900);
    ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr; }));
    EXPECT_EQ(alertText(), language::get(382) + "\nCheck 1001 is in use\n" + language::get(387));
    // The link stays claimed while the prompt is open, so no other exchange can come between the
    // refusal and the retry. Once the booking succeeds the retry count goes back to 0 for the next
    // payment.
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
    EXPECT_FALSE(dev::files().exists(dev::Folder::Documents, comms::kPaymentOutcomeFile)) << "settled";
}

// A payment record that cannot be cleared would be settled again at the next start: the
// booking itself goes on, and the user is told to look for a second one.
TEST_F(PaymentsOnTill, ACardBookingWhoseRecordCannotBeClearedIsBookedAndReported)
{
    // A folder that is not empty where the record belongs can be neither removed nor emptied.
    const std::filesystem::path record = *dev::files().pathFor(dev::Folder::Documents, comms::kPaymentOutcomeFile);
    std::filesystem::create_directories(record / "held");
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    int followed = 0;
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, [&followed] { ++followed; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-82", 900);
    ASSERT_TRUE(pumpUntil([&followed] { return followed > 0 && !Globals.inComms; }));
    EXPECT_EQ(booked(), 1);
    EXPECT_EQ(journalled("Payment record not cleared"), 1);
    EXPECT_NE(alertText().find("could not be cleared"), std::string::npos) << alertText();
    std::filesystem::remove_all(record);
}

// The terminal stops after the booking went out and before its answer: the next start
// settles it from the till's figures. Booked, nothing is sent again; not booked, it goes to
// the front of the queue with its table's unlock behind it.
TEST_F(PaymentsOnTill, ACardBookingInterruptedBeforeItsOutcomeIsSettledFromTheTillAtTheNextStart)
{
    struct Case {
        const char* name;
        const char* fault;
        bool tillBooks;
    };
    for (const Case& c : { Case { "booked", "next CHECKPAYMENT half", true }, Case { "not booked", "next CHECKPAYMENT silent", false } }) {
        SCOPED_TRACE(c.name);
        command("reset");
        command("clear");
        const int bookedNoted = journalled("Payment Booked (till) CHECK 1001");
        const int sentNoted = journalled("Payment Sent Again CHECK 1001");
        open("1001", true);
        ASSERT_TRUE(lock("1001", true));
        command(c.fault);
        const auto before = tilltest::requestsOf(*till).size();
        comms::CheckEFTPayment(2, 400, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, "CARD-80", 400);
        // Kept because the round that was not booked must later find this exact text at the front
        // of the queue.
        const std::string booking = comms::LastEFTPayment;
        // The till has the request, and has booked it where it books; the terminal is
        // stopped before any answer. The till logs a request before it books it, on a
        // thread of its own, so the wait is for the booking itself.
        const long bookings = c.tillBooks ? 1 : 0;
        ASSERT_TRUE(pumpUntil([&] { return tilltest::requestsOf(*till).size() > before && booked() == bookings; }, 50));
        ASSERT_EQ(booked(), bookings);
        comms::cancelReceive();
        dlgs::killDialogs();
        SetCommState({ .inComms = false });
        comms::lockTableForPaymentParam = {};

        // The next start, from the files.
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.LoadPendingQueue();
        comms::load();
        ASSERT_TRUE(comms::paymentInFlight());
        EXPECT_TRUE(comms::paymentInFlight()->sent);
        EXPECT_TRUE(queued().empty()) << "nothing is queued blindly";
        // The lock is read back from disk, as memory was cleared above. Without it the settlement
        // would not know that check 1001 is still held, and no unlock would follow the payment.
        comms::lockTableForPaymentParam = *comms::loadLockState();
        bool settled = false;
        comms::settleLeftOverPayment([&settled] { settled = true; });
        ASSERT_TRUE(pumpUntil([&settled] { return settled && !Globals.inComms; }));
        EXPECT_FALSE(comms::paymentInFlight());
        if (c.tillBooks) {
            EXPECT_TRUE(queued().empty()) << "booked: not sent again";
            EXPECT_EQ(journalled("Payment Booked (till) CHECK 1001"), bookedNoted + 1);
        } else {
            EXPECT_EQ(queued(), (std::vector<std::string> { booking, comms::unlockTableXML("1001", "CHECK") }));
            EXPECT_EQ(journalled("Payment Sent Again CHECK 1001"), sentNoted + 1);
            EXPECT_FALSE(comms::lockTableForPaymentParam.lockedTable) << "released only behind the booking";
            // Sends the booking and then the unlock, so both rounds end the same way: one booking
            // of 4.00 on 9.00, a balance of 500 hundredths or 5.00, and a check that is free.
            comms::sendPendingEftPayments({});
            ASSERT_TRUE(pumpUntil([] { return Globals.PendingCommsQueue.Length() == 0 && !Globals.inComms; }));
        }
        answerAlerts();
        ASSERT_TRUE(pumpUntilIdle());
        EXPECT_EQ(booked(), 1) << "booked once";
        EXPECT_NEAR(till->service().openCheck("1001", true)->balance() / 100.0, 5.00, 1e-9);
        EXPECT_EQ(tillBusy("1001", true), 0) << "and released";
    }

    // The booking here is a number where text is expected. The file must not become a payment or a
    // queue entry; it is kept under another name, so its content is still there to look at.
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "cardBooking.json", R"({"booking":42})"));
    comms::load();
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(comms::paymentInFlight());
    EXPECT_TRUE(dev::files().exists(dev::Folder::Documents, "cardBooking.json.damaged"));
}

TEST_F(PaymentsOnTill, ACardBookingAnsweredWithAnythingButOkIsSettledFromTheTillsFigures)
{
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    // The fixed reply replaces the booking, so the till holds nothing. A result other than OK
    // proves neither outcome, and the terminal therefore reads the till's figures before it offers
    // to send again.
    command("next CHECKPAYMENT reply \"<RESPONSE><RESULT>LATER</RESULT></RESPONSE>\"");
    bool followed = false;
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, [&followed] { followed = true; }, std::nullopt, std::nullopt,
                           std::nullopt, "CARD-78", 900);
    ASSERT_TRUE(pumpUntil([] { return dlgs::topAlert() != nullptr; }));
    EXPECT_FALSE(followed);
    // The first retry offers OK alone, so it says what OK does rather than asking.
    EXPECT_EQ(alertText(), language::get(57) + "\n" + language::get(464) + "\n" + language::get(387));
    EXPECT_EQ(booked(), 0);
    EXPECT_EQ(journalled("Send payment unknown reply"), 1);
    EXPECT_EQ(journalled("Payment Not Booked (till) CHECK 1001"), 1);
    // Sent again on the clerk's word, from what the till showed.
    pressAlert(1);
    ASSERT_TRUE(pumpUntil([&followed] { return followed && !Globals.inComms; }));
    EXPECT_EQ(booked(), 1);
    EXPECT_TRUE(queued().empty());
}

TEST_F(PaymentsOnTill, ACardBookingTheTillRefusesReleasesTheLockAfterTheAlert)
{
    open("1001", true);
    ASSERT_TRUE(lock("1001", true));
    command("next CHECKPAYMENT failederror \"Card not accepted here\" EDECLINED");
    comms::CheckEFTPayment(2, 900, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, "CARD-79", 900);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(alertText(), "Card not accepted here");
    // The lock is still held while the clerk reads the refusal; pressing the button releases it. A
    // plain refusal settles the payment, so neither the booking nor an unlock is queued.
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
    // No type is given, and the journal entry checked below shows that the unlock is then made for
    // a table.
    comms::unlockTable("21", std::nullopt, [&unlocked] { unlocked = true; });
    ASSERT_TRUE(pumpUntil([&unlocked] { return unlocked; }));
    EXPECT_EQ(tillBusy("21"), 0);
    EXPECT_EQ(journalled("TABLE 21 UNLOCKED"), 1);

    command("always SETPASSWORD drop");
    // Both are put back first, because the earlier answer would end the wait at once and the old
    // list would hide that a failed request gives none.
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
    // Keeps the stock request reading its reply, so that the queue send meets a busy link. The
    // assertion two lines down makes sure this really is the case.
    command("next GETOUTOFSTOCKITEMS keepalive 1 0.2");
    comms::GetOutOfStockFromTill();
    ASSERT_TRUE(comms::isReceiving());
    const comms::SocketRef stock = comms::currentExchangeSocket();
    bool done = false;
    comms::sendPendingEftPayments([&done] { done = true; });
    // Checked directly after the call, before any tick: the send must not have replaced the
    // connection in use. It starts only after the stock reply, which the order of the last three
    // requests confirms.
    EXPECT_EQ(comms::currentExchangeSocket(), stock) << "the stock poll keeps its reply";
    ASSERT_TRUE(pumpUntil([&done] { return done && !Globals.inComms; }));
    EXPECT_EQ(booked(), 1);
    const auto tags = requestTags();
    // A queued payment is preceded by a read of the table, to settle a lost answer from.
    EXPECT_EQ(std::vector<std::string>(tags.end() - 3, tags.end()),
              (std::vector<std::string> { "GETOUTOFSTOCKITEMS", "GETCHECKLIST", "CHECKPAYMENT" }));
}

// Paying a check normally ends with clearing the sale. Here the payment comes from the queue and
// concerns check 1001, while the screen holds two of product 101 for a new customer, so the
// clean-up must leave those lines alone.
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
    // Lets a clean-up that was only scheduled run too, so that a late one would still be caught.
    h.advance(50);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, lines);
    EXPECT_EQ(booked(), 1);
}

} // namespace

// A busy answer keeps the unlock in the queue and ends the first send without calling its
// completion, which is held back. The second send finds the rule used up, delivers the unlock and
// calls both completions. Without that, a payment waiting on the first send would never go on.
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
