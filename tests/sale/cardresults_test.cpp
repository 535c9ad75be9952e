// Card results: an authorised payment is booked once with its reference, a result handled
// before is refused, a decline releases the table, a recovery always ends, and a result
// that finds the link busy waits in the saved queue until the link is free.
#include "card_support.h"

#include "core/text/language.h"
#include "sale/cardresults.h"
#include "sale/finalise.h"
#include "support/param_names.h"

using namespace saletest;

namespace {

// Adds one product and makes key 3 the card key. The payment amount is set directly in the record,
// so it need not match the price of the product sold.
class CardResultTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        plu(101, "Soup", 4.5);
        Globals.finaliseKey3Name = "Card";
        Globals.finaliseKey3IsEFT = true;
    }

    // Table 12 locked and its card payment of 14.00 handed to the terminal.
    void cardPaymentStarted()
    {
        sell(101);
        g_tCurrentSale.nTableNumber = "12";
        auto& p = g_tCurrentSale.finaliseSaleData;
        // Starts from an empty record, since a test may start several payments on one fixture and
        // fields of the last one must not carry over.
        p = {};
        // Amounts are whole hundredths: 1400 is 14.00.
        p.number = 1400;
        p.change = 0;
        p.keyNumber = 3;
        p.tableNumber = "12";
        p.isCheck = false;
        p.serialNumber = "S77";
        p.bDoNotShowChange = true;
        p.tableLocked = true;
        comms::lockTableForPaymentParam.lockedTable = "12";
        comms::lockTableForPaymentParam.lockedTableType = "TABLE";
        Globals.bDoingPayChain = true;
        // This number names the numbered copy of the saved state, salestate_41.json, which some
        // tests delete to take that source away.
        Globals.nConsecutiveNumber = 41;
        // Saved only once the record is complete, because a result that finds its record gone
        // reads the table and key back from the saved copy.
        ASSERT_TRUE(salestate::saveSaleState());
        // The last source for the table, used when both the payment record and the numbered state
        // are gone.
        eft::last.szTableNumber = "12";
        eft::last.serialNumber = "S77";
    }

    // Builds a terminal answer; code 1 is the authorised one. The decline text is set whatever the
    // code, so a test that sees it in an alert knows the text came from the result.
    static eft::tEftResult result(int code, double total, std::string transactionId = "", std::string paymentRef = "")
    {
        eft::tEftResult r;
        r.Result = code;
        r.Total = total;
        r.TransactionId = std::move(transactionId);
        r.PaymentRef = std::move(paymentRef);
        r.RefundableAmount = total;
        r.DisplayMessage = "DECLINED BY BANK";
        return r;
    }
};

// One pair of ids from the terminal and the reference the booking should carry; nullopt means it
// is booked without any. With uniqueIds false the reject-all module chosen in SetUp stays in use.
struct ReferenceCase {
    std::string label;
    bool uniqueIds;
    std::string transactionId;
    std::string paymentRef;
    std::optional<std::string> reference;
};

void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.label;
}

class CardReferenceTest : public CardResultTest, public ::testing::WithParamInterface<ReferenceCase> {};

// Sends the same authorised result twice. The first must give one booking, and the second must be
// refused only if there is a reference to recognise it by.
TEST_P(CardReferenceTest, anAuthorisedPaymentIsBookedOnceWithItsReference)
{
    const auto& c = GetParam();
    if (c.uniqueIds)
        useUniqueIdPlugin();
    cardPaymentStarted();
    processEFTResult(result(1, 1400, c.transactionId, c.paymentRef));
    h.advance(1000);

    ASSERT_EQ(bookings.size(), 1u);
    const Booking& b = bookings[0];
    EXPECT_EQ(b.keyNumber, 3);
    EXPECT_EQ(b.amount, 1400);
    EXPECT_EQ(b.tableNumber, "12");
    // Comparing the optional with false passes only if it holds false; an argument left out would
    // fail here.
    EXPECT_EQ(b.isCheck, false);
    EXPECT_EQ(b.serialNumber, "S77");
    EXPECT_EQ(b.reference, c.reference);
    // The pay chain ends once the booking is handed over, before its follow-up has run, whereas
    // the saved state has to wait for the follow-up.
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_TRUE(docExists("salestate.json")) << "kept until the till has the booking";
    EXPECT_TRUE(Globals.PendingCommsQueue.Length() == 0);

    // Called before the second result, because b refers into the vector and another booking could
    // move its elements.
    b.followUp();
    EXPECT_FALSE(docExists("salestate.json"));

    // The same result again is not booked a second time when it carries a reference.
    processEFTResult(result(1, 1400, c.transactionId, c.paymentRef));
    h.advance(1000);
    // Without a reference nothing marks the result as a repeat, so a second booking is expected.
    EXPECT_EQ(bookings.size(), c.reference ? 1u : 2u);
    if (c.reference) {
        ASSERT_TRUE(dlgs::topAlert());
        EXPECT_EQ(dlgs::topAlert()->message, language::get(434));
    }
}

// The payment reference wins when it is present and not "0": P1 beats T1, while "0" or an empty
// one falls back to T1. That fallback needs a plug-in with unique ids, so the fourth case has T1
// but books without a reference.
INSTANTIATE_TEST_SUITE_P(
    CardResult, CardReferenceTest,
    ::testing::Values(ReferenceCase { "payment reference first", false, "T1", "P1", "P1" },
                      ReferenceCase { "reference 0 takes the transaction id", true, "T1", "0", "T1" },
                      ReferenceCase { "unique ids without payment reference", true, "T1", "", "T1" },
                      ReferenceCase { "no reference without unique ids", false, "T1", "", std::nullopt },
                      ReferenceCase { "empty reference outside a recovery", true, "", "", std::nullopt }),
    testing_support::ByLabel());

// The booking takes its 1400 from the payment record here, as the result carries 0.
TEST_F(CardResultTest, aTotalOfZeroBooksTheAmountAskedFor)
{
    cardPaymentStarted();
    processEFTResult(result(1, 0, "T9", "P9"));
    ASSERT_EQ(bookings.size(), 1u);
    EXPECT_EQ(bookings[0].amount, 1400);
}

TEST_F(CardResultTest, aResultHandledBeforeIsRefusedAndReleasesTheTable)
{
    useUniqueIdPlugin();
    cardPaymentStarted();
    // Set after the payment started, so the arriving T1 equals the last reference handled. It is
    // then taken for the answer to an earlier payment, which is why the record and the saved state
    // of this one must survive.
    eft::last.szUniqueTransactionRef = "T1";
    processEFTResult(result(1, 1400, "T1"));
    h.advance(1000);
    EXPECT_TRUE(bookings.empty());
    ASSERT_TRUE(dlgs::topAlert());
    EXPECT_EQ(dlgs::topAlert()->message, language::get(434));
    EXPECT_EQ(unlockedLocks, std::vector<std::string> { "12" });
    EXPECT_EQ(g_tCurrentSale.finaliseSaleData.keyNumber, 3) << "the payment record stays";
    EXPECT_TRUE(docExists("salestate.json")) << "this payment's own outcome is still to be had";
}

// Codes 0, 2 and 7 must all end the same way: alert first, then the unlock on a later timer step,
// with the sale lines untouched and the saved state removed.
TEST_F(CardResultTest, anythingButAuthorisedShowsTheTerminalsTextAndReleasesTheTable)
{
    for (const int code : { 0, 2, 7 }) {
        SCOPED_TRACE(code);
        // The passes share one fixture, so the unlocks and the alert of the last code have to be
        // cleared before the next.
        unlockedLocks.clear();
        dlgs::killDialogs();
        cardPaymentStarted();
        // Taken after the payment starts, since each pass sells the product once more and the list
        // of lines may differ from the last pass.
        const auto linesBefore = names();
        processEFTResult(result(code, 1400, "T" + std::to_string(code)));
        ASSERT_TRUE(dlgs::topAlert());
        EXPECT_EQ(dlgs::topAlert()->message, "DECLINED BY BANK");
        EXPECT_EQ(dlgs::topAlert()->title, language::get(65));
        EXPECT_TRUE(unlockedLocks.empty()) << "released only after the alert is up";
        h.advance(Globals.receiveTimerInterval);
        EXPECT_EQ(unlockedLocks, std::vector<std::string> { "12" });
        EXPECT_FALSE(Globals.bDoingPayChain);
        EXPECT_TRUE(bookings.empty());
        EXPECT_EQ(names(), linesBefore) << "the sale stays";
        EXPECT_FALSE(docExists("salestate.json"));
    }
}

// The last three fields are expectations: whether a booking is made, whether the payment record is
// cleared, and whether the table lock is released.
struct RecoveryCase {
    std::string label;
    int code;
    std::string transactionId;
    bool booked;
    bool recordEmptied;
    bool unlocked;
};

void PrintTo(const RecoveryCase& c, std::ostream* os)
{
    *os << c.label;
}

class RecoveryTest : public CardResultTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, endsWhateverTheTerminalAnswers)
{
    const auto& c = GetParam();
    useUniqueIdPlugin();
    cardPaymentStarted();
    // The reference of the sale before this one. An answer that repeats it tells nothing about the
    // payment being recovered.
    eft::last.szUniqueTransactionRef = "T-PREVIOUS";
    cardresults::startRecovery();
    // Starting the recovery marks the link as in use. Clearing the flag plays the end of the
    // query; a result that finds the link busy would go to the queue instead of being booked.
    SetCommState({ .inEFTComms = false });
    ASSERT_TRUE(cardresults::inRecovery());

    processEFTResult(result(c.code, 1400, c.transactionId));
    h.advance(1000);
    EXPECT_FALSE(cardresults::inRecovery());
    EXPECT_EQ(bookings.size(), c.booked ? 1u : 0u);
    EXPECT_EQ(cleanUps, c.booked ? 1 : 0) << "a booked recovery cleans up the sale";
    // A missing key number is what shows that the record was emptied.
    EXPECT_EQ(!g_tCurrentSale.finaliseSaleData.keyNumber, c.recordEmptied);
    EXPECT_EQ(unlockedLocks.size(), c.unlocked ? 1u : 0u);
    EXPECT_EQ(docExists("salestate.json"), c.booked) << "kept only until the booking is safe";
    if (c.booked) {
        bookings[0].followUp();
        EXPECT_FALSE(docExists("salestate.json"));
    }
    // An authorised answer with an empty or old reference gets message 432 here, while outside a
    // recovery a repeated reference gets 434.
    if (!c.booked && c.code == 1) {
        ASSERT_TRUE(dlgs::topAlert());
        EXPECT_EQ(dlgs::topAlert()->message, language::get(432));
    }
    // Nothing of the recovery is left to fire later.
    h.advance(cardresults::kRecoveryTimeoutMs);
    EXPECT_EQ(unlockedLocks.size(), c.unlocked ? 1u : 0u);
}

// Only a reference that is neither empty nor T-PREVIOUS books: T-NEW with code 1 does, T-NEW with
// code 0 does not. In the other four cases the record is emptied and the table released.
INSTANTIATE_TEST_SUITE_P(
    CardResult, RecoveryTest,
    ::testing::Values(RecoveryCase { "new reference books", 1, "T-NEW", true, false, false },
                      RecoveryCase { "empty reference", 1, "", false, true, true },
                      RecoveryCase { "previous reference", 1, "T-PREVIOUS", false, true, true },
                      RecoveryCase { "declined", 0, "T-NEW", false, true, true },
                      RecoveryCase { "query refused", 2, "", false, true, true }),
    testing_support::ByLabel());

TEST_F(CardResultTest, aRecoveryWithoutAnswerEndsAfterItsTimeOut)
{
    useUniqueIdPlugin();
    cardPaymentStarted();
    cardresults::startRecovery();
    // Stops one millisecond short, so the next step of 1 pins the time-out to its exact limit.
    h.advance(cardresults::kRecoveryTimeoutMs - 1);
    EXPECT_TRUE(cardresults::inRecovery());
    EXPECT_TRUE(Globals.inEFTComms) << "the terminal is being asked";
    EXPECT_TRUE(unlockedLocks.empty());
    h.advance(1);
    EXPECT_FALSE(cardresults::inRecovery());
    EXPECT_EQ(unlockedLocks, std::vector<std::string> { "12" });
    ASSERT_TRUE(dlgs::topAlert());
    EXPECT_EQ(dlgs::topAlert()->message, language::get(432));
    // This differs from a recovery that got an answer without booking, where the saved state is
    // removed.
    EXPECT_TRUE(docExists("salestate.json")) << "the outcome is still unknown: a later check asks again";
    EXPECT_FALSE(Globals.inEFTComms) << "the query given up holds the link no longer";
}

TEST_F(CardResultTest, aResultWhileTheLinkIsBusyWaitsInTheSavedQueueUntilTheLinkIsFree)
{
    useUniqueIdPlugin();
    cardPaymentStarted();
    // Any busy part of the link will do; the printer flag is used so that the card terminal itself
    // is not marked as in use.
    SetCommState({ .inPrinterComms = true });
    processEFTResult(result(1, 1400, "T5"));

    EXPECT_TRUE(bookings.empty());
    ASSERT_EQ(Globals.PendingCommsQueue.Length(), 1);
    // The queue maps keys to message texts. Taking the first entry is valid because the length was
    // just asserted to be 1.
    const std::string message = Globals.PendingCommsQueue.GetList()->begin()->second;
    EXPECT_NE(message.find("<TABLE>12</TABLE>"), std::string::npos) << message;
    EXPECT_NE(message.find("<REFERENCE>T5</REFERENCE>"), std::string::npos) << message;
    EXPECT_NE(readDoc(kPendingQueueFile).find("T5"), std::string::npos) << "the queue is on disk at once";
    EXPECT_TRUE(Globals.DoingSplitEftPayments);
    EXPECT_TRUE(Globals.bDoingPayChain) << "the pay chain waits for the booking";
    // The state file goes on a timer step, after the queue file has been written, so the booking
    // is on disk in at least one of the two throughout.
    h.advance(Globals.receiveTimerInterval);
    EXPECT_FALSE(docExists("salestate.json")) << "the saved queue holds the booking now";

    h.advance(10000);
    EXPECT_TRUE(queueSends.empty()) << "nothing is sent while the link is busy";
    SetCommState({ .inPrinterComms = false });
    // The wait for a free link is polled, so up to one retry period may pass between the flag
    // clearing and the send.
    h.advance(cardresults::kBusyRetryMs);
    ASSERT_EQ(queueSends.size(), 1u);
    h.advance(10000);
    EXPECT_EQ(queueSends.size(), 1u) << "sent once";

    // Empties the queue as a finished send would, before the completion runs. The completion then
    // finds nothing left and ends both the split payments and the pay chain.
    Globals.PendingCommsQueue = {};
    queueSends[0]();
    EXPECT_FALSE(Globals.DoingSplitEftPayments);
    EXPECT_FALSE(Globals.bDoingPayChain);
}

TEST_F(CardResultTest, aResultThatLostItsPaymentRecordTakesTheNewestNumberedState)
{
    cardPaymentStarted();
    // Wipes the record in memory only. The table and key expected below can then come just from
    // what cardPaymentStarted saved.
    g_tCurrentSale.finaliseSaleData = {};
    processEFTResult(result(1, 1400, "T1", "P1"));
    ASSERT_EQ(bookings.size(), 1u);
    EXPECT_EQ(bookings[0].tableNumber, "12");
    EXPECT_EQ(bookings[0].keyNumber, 3);
}

TEST_F(CardResultTest, anAuthorisedResultWithNoTableKnownIsNotBookedAndKeepsItsState)
{
    cardPaymentStarted();
    // Takes away the numbered copy but leaves salestate.json, which must still be there at the
    // end.
    ASSERT_TRUE(files().remove(dev::Folder::Documents, "salestate_41.json"));
    g_tCurrentSale.finaliseSaleData = {};
    // Table "0" counts as no table, so the last fallback fails too and there is nothing to book
    // the payment on.
    eft::last.szTableNumber = "0";
    processEFTResult(result(1, 1400, "T1", "P1"));
    h.advance(1000);
    EXPECT_TRUE(bookings.empty());
    EXPECT_TRUE(Globals.PendingCommsQueue.Length() == 0);
    ASSERT_TRUE(dlgs::topAlert());
    // The alert has to name the amount, 1400 shown as 14.00, since the payment was taken but could
    // not be booked.
    EXPECT_NE(dlgs::topAlert()->message.find("14.00"), std::string::npos) << dlgs::topAlert()->message;
    EXPECT_TRUE(docExists("salestate.json"));
    EXPECT_FALSE(Globals.bDoingPayChain);
}

// With the record and the numbered state gone, table and serial number come from the last card
// sale. That holds no key number, so 3 has to come from the key that SetUp marked as the card key.
TEST_F(CardResultTest, withoutItsRecordTheLastCardSalesTableIsBookedWithTheCardKey)
{
    cardPaymentStarted();
    ASSERT_TRUE(files().remove(dev::Folder::Documents, "salestate_41.json"));
    g_tCurrentSale.finaliseSaleData = {};
    processEFTResult(result(1, 1400, "T1", "P1"));
    ASSERT_EQ(bookings.size(), 1u);
    EXPECT_EQ(bookings[0].tableNumber, "12");
    EXPECT_EQ(bookings[0].serialNumber, "S77");
    EXPECT_EQ(bookings[0].keyNumber, 3);
}

} // namespace
