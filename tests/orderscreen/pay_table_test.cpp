// Paying an open table or check from the finalise keys, on virtual time with no till
// behind the link: the amount and change worked out, the lock asked for only where the
// till locks, the end of a payment that must first send queued card bookings, and the
// send-and-reopen chain ending cleanly when its send cannot reach the till.
#include "core/lib/journal.h"
#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "orderscreen_support.h"
#include "sale/finalise.h"

#include <gtest/gtest.h>

namespace {

using ostest::OrderScreen;

// Starts each test signed on, with table 12 open and owing 12.50. No new lines are added here, so
// an amount the tests see comes from the reopened check unless the test rings something up itself.
class PayTable : public ::testing::Test {
protected:
    // The member s is built before this body runs, so the settings below are written over whatever
    // its construction leaves. Protocol 2.7 is below the one that locks tables; the locking test
    // raises it to 2.8.
    PayTable()
    {
        s.loadProgramming();
        s.signOn();
        Globals.allowCheckPayments = true;
        Globals.nProtocolInUse = 2.7;
        openTable("12", 12.50);
    }
    // Splits the amount owed so that total, tax and service charge add up to it again: 12.50 is
    // stored as 11.50 + 0.50 + 0.50. Code that reads only the total would come out 1.00 short,
    // which the tender cases would show. An amount below 1.00 would make the stored total
    // negative.
    void openTable(const std::string& number, double owed)
    {
        g_tCurrentSale.nTableNumber = number;
        g_tCurrentSale.serialNumber = "S-77";
        g_tOldCheckItems.nNumberOfItems = 3;
        g_tOldCheckItems.nTotalPrice = owed - 1.0;
        g_tOldCheckItems.nTaxAmount = 0.5;
        g_tOldCheckItems.nServiceCharge = 0.5;
    }
    // Reads the console trace to tell whether a function ran. The name must be spelt as the trace
    // has it, because a misspelt one simply reads as not entered and lets an EXPECT_FALSE pass.
    bool entered(const std::string& function) const { return s.consoleIndexOf("Entering: " + function) >= 0; }
    OrderScreen s;
};

// One tender and the record expected from it, with money in hundredths: 1250 is 12.50. The name
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct TenderCase {
    const char* name;
    bool card;
    std::int64_t tender;
    std::int64_t paid;
    std::int64_t change;
};

// GoogleTest finds this overload by argument type and prints the case name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const TenderCase& c, std::ostream* os) { *os << c.name; }

class TableTender : public PayTable, public ::testing::WithParamInterface<TenderCase> {};

// The table owes 12.50 (its total, tax and service charge together).
const TenderCase kTenders[] = {
    { "cash_above_the_amount_due_gives_change", false, 2000, 2000, 750 },
    { "cash_equal_to_the_amount_due_gives_none", false, 1250, 1250, 0 },
    { "cash_short_of_it_is_a_part_payment", false, 500, 500, 0 },
    { "a_card_above_it_is_lowered_to_it", true, 2000, 1250, 0 },
};

// Cash of 2000 against 1250 due is recorded as 2000 with 750 change, while a card for 2000 is cut
// to 1250 with none. Cash of 500 leaves change at 0, not at minus 750.
TEST_P(TableTender, TheRecordOfThePaymentHoldsTheAmountTheChangeAndTheTable)
{
    const TenderCase& c = GetParam();
    // The flag belongs to key 2, so it has to go with the key number 2 passed in the next call,
    // and be set before it.
    Globals.finaliseKey2IsEFT = c.card;
    finaliseSale(lib::Value(static_cast<double>(c.tender)), true, 2, false);
    s.h.advance(100);
    const tFinaliseSaleData& r = g_tCurrentSale.finaliseSaleData;
    EXPECT_EQ(r.number, c.paid);
    EXPECT_EQ(r.change, c.change);
    EXPECT_EQ(r.keyNumber, 2);
    EXPECT_EQ(r.tableNumber, "12");
    EXPECT_EQ(r.isCheck, false);
    EXPECT_EQ(r.serialNumber, "S-77");
    EXPECT_EQ(r.bDoNotShowChange, c.card) << "a card payment never shows change";
    EXPECT_EQ(r.tableLocked, false) << "a till below the locking protocol is not locked";
    EXPECT_FALSE(entered("lockTableForPayment"));
    EXPECT_EQ(entered("CheckPayment"), !c.card) << "cash goes to the till at once";
    EXPECT_EQ(Globals.bDoingPayChain, c.card) << "a card payment runs until the card bridge answers; cash leaves none";
}

INSTANTIATE_TEST_SUITE_P(Cases, TableTender, ::testing::ValuesIn(kTenders),
                         [](const auto& info) { return std::string(info.param.name); });

// The tender is 20.00 against 12.50, so there is change to write. The journal has to be flushed
// before the day's file is read back.
TEST_F(PayTable, CashIsJournalledAsACheckPaymentWithItsChange)
{
    finaliseSale(lib::Value(2000.0), true, 1, false);
    journal::flushJournal();
    const auto day = dev::files().read(dev::Folder::Documents, journal::dayFileName(journal::currentFileDate()));
    ASSERT_TRUE(day);
    EXPECT_NE(day->find("CheckPayment"), std::string::npos);
    EXPECT_NE(day->find("Change"), std::string::npos);
}

TEST_F(PayTable, AtTheLockingProtocolTheTableIsLockedBeforeAnyPayment)
{
    // Replaces the 2.7 set by the fixture, and must come before the payment starts.
    Globals.nProtocolInUse = 2.8;
    finaliseSale(lib::Value(), true, 1, true);
    EXPECT_TRUE(entered("lockTableForPayment"));
    // Checked before the clock moves: the record is marked as locked when the lock is asked for,
    // not when the till grants it.
    EXPECT_EQ(g_tCurrentSale.finaliseSaleData.tableLocked, true);
    EXPECT_EQ(g_tCurrentSale.finaliseSaleData.number, 1250) << "no tender is the amount due";
    s.h.advance(3000);
    EXPECT_FALSE(entered("CheckPayment")) << "the lock did not succeed, so nothing is paid";
    EXPECT_FALSE(Globals.bDoingPayChain) << "a failed lock ends the chain";
}

// A tender of -1 stands for a prompt that was escaped, unlike the empty value in the test above,
// which means the full amount due.
TEST_F(PayTable, AnEscapedTenderPromptPaysNothing)
{
    finaliseSale(lib::Value(-1.0), true, 1, false);
    EXPECT_FALSE(entered("CheckPayment"));
    EXPECT_FALSE(g_tCurrentSale.finaliseSaleData.number);
}

// The end of a payment while a card booking waits in the queue.
class SplitPayment : public PayTable {
protected:
    // Fills the record by hand so that finaliseHandler can be called directly, without going
    // through finaliseSale first. It pays the whole 12.50 with no change.
    SplitPayment()
    {
        Globals.DoingSplitEftPayments = true;
        record.number = 1250;
        record.change = 0;
        record.keyNumber = 1;
        record.tableNumber = "12";
        record.bDoNotShowChange = true;
    }
    // Counts the trace lines rather than using entered(), so that a queue sent twice is told apart
    // from one sent once.
    long sends() const
    {
        long n = 0;
        for (const auto& line : s.console)
            if (line.find("Entering: sendPendingEftPayments") != std::string::npos)
                ++n;
        return n;
    }
    tFinaliseSaleData record;
};

TEST_F(SplitPayment, WhileTheLinkIsBusyItWaitsAndSendsTheQueueOnceItIsFree)
{
    // The booking must be queued and the link marked busy before the handler runs, or the handler
    // would find nothing to wait for.
    Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT/>\r\n");
    SetCommState({ .inBackgroundComms = true });
    finaliseHandler(record, std::nullopt);
    s.h.advance(1000);
    EXPECT_EQ(sends(), 0) << "no second exchange over a running one";
    EXPECT_TRUE(Globals.DoingSplitEftPayments);
    SetCommState({ .inBackgroundComms = false });
    s.h.advance(400);
    EXPECT_EQ(sends(), 1) << "the queue goes as soon as the link is free";
}

// The clock is not advanced here: with nothing queued and nothing running, both flags must be down
// by the time the call returns.
TEST_F(SplitPayment, WithTheLinkFreeAndTheQueueEmptyThePaymentEnds)
{
    Globals.bDoingPayChain = true;
    EXPECT_TRUE(finaliseHandler(record, std::nullopt));
    EXPECT_EQ(sends(), 0);
    EXPECT_FALSE(Globals.DoingSplitEftPayments);
    EXPECT_FALSE(Globals.bDoingPayChain);
}

// A wait that called itself directly instead of through a timer would never return to the test.
// The queue is empty, so freeing the link ends the payment without a send.
TEST_F(SplitPayment, ABusyFlagThatIsNeverClearedDoesNotRecurse)
{
    SetCommState({ .inComms = true });
    finaliseHandler(record, std::nullopt);
    s.h.advance(5000);
    EXPECT_EQ(sends(), 0);
    EXPECT_TRUE(Globals.DoingSplitEftPayments) << "it keeps waiting, a step at a time";
    SetCommState({ .inComms = false });
    s.h.advance(400);
    EXPECT_FALSE(Globals.DoingSplitEftPayments);
}

// The send-and-reopen chain, with no till to take the lines.
TEST_F(PayTable, AChainWhoseSendFailsEndsItselfAndKeepsTheNewLines)
{
    s.tapKey("Draught");
    s.tapKey("Lager");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    // Without the tender prompt the button goes straight into the chain, with no dialog waiting
    // for an amount.
    Globals.finaliseKey1PromptForTender = false;
    MA::doPaymentButton(1);
    EXPECT_TRUE(Globals.bDoingPayChain) << "the chain holds the keys while it runs";
    EXPECT_TRUE(Globals.inComms);
    // The chain notes the table, the pay button and the amount before it sends.
    ASSERT_EQ(g_tReopen.get("Table"), lib::Value("12"));
    EXPECT_EQ(g_tReopen.get("PayButtonId"), lib::Value(1));
    EXPECT_EQ(g_tReopen.get("AmountBeforeSend"), lib::Value(static_cast<double>(fullSaleTotal())));
    s.h.advance(3000);
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1) << "the lines that did not reach the till stay";
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "12");
    EXPECT_FALSE(entered("CheckPayment"));
}

TEST(ReceiptStore, TheButtonOpensTheStoredReceiptsAfterItIsReleasedAndNotDuringAnExchange)
{
    // Needs no open table, so it builds its own screen instead of using the fixture.
    OrderScreen s;
    dev::TouchEvent e;
    e.phase = dev::TouchPhase::Ended;
    SetCommState({ .inBackgroundComms = true });
    MA::printReceiptFromStoreTouch(e);
    s.h.advance(100);
    EXPECT_EQ(dlgs::topAlert(), nullptr) << "refused while a stock poll runs";
    SetCommState({ .inBackgroundComms = false });
    MA::printReceiptFromStoreTouch(e);
    // Only 10 of the 20 ms have passed here; the 50 ms step below carries the clock beyond the
    // delay.
    s.h.advance(10);
    EXPECT_EQ(dlgs::topAlert(), nullptr) << "the list opens 20 ms later";
    s.h.advance(50);
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->message, language::get(435)) << "no receipts are stored";
}

} // namespace
