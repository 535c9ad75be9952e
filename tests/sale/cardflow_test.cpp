// A card payment on a table through the on-screen simulator, from the sale state saved to
// the booking and the filed receipt, with the bridge's slots bound as start-up binds them.
#include "card_support.h"

#include "sale/eftreceipts.h"
#include "sale/finalise.h"
#include "support/param_names.h"

#include <filesystem>

using namespace saletest;

namespace {

class CardFlowTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        plu(101, "Soup", 4.5);
        Globals.finaliseKey3Name = "Card";
        Globals.finaliseKey3IsEFT = true;
        Globals.eftPluginToUse = eft::scripted::kSimulatorModule;
        eft::resultCallback = processEFTResult;
        eft::receiptCallback = sendEftReceipt;
        Globals.eftReceiptStore.reset();
    }

    // What the finalise flow does before it hands the payment to the bridge.
    void startCardPayment()
    {
        sell(101);
        g_tCurrentSale.nTableNumber = "12";
        auto& p = g_tCurrentSale.finaliseSaleData;
        p = {};
        p.number = 1400;
        p.change = 0;
        p.keyNumber = 3;
        p.tableNumber = "12";
        p.isCheck = false;
        p.bDoNotShowChange = true;
        p.tableLocked = true;
        comms::lockTableForPaymentParam.lockedTable = "12";
        comms::lockTableForPaymentParam.lockedTableType = "TABLE";
        Globals.bDoingPayChain = true;
        ASSERT_TRUE(salestate::saveSaleState());
        eft::DoEFTSale(eft::saleRequest(1400));
        h.advance(100);
        ASSERT_NE(h.stage().findByName(eft::scripted::kCoverName), nullptr) << "the simulator waits for a touch";
    }
    void touch(const char* bar)
    {
        dev::DisplayObject* o = h.stage().findByName(bar);
        ASSERT_NE(o, nullptr) << bar;
        h.tap(dev::ScreenHarness::centreOf(*o));
    }
};

TEST_F(CardFlowTest, theGreenBarBooksThePaymentOnceAndFilesItsReceipt)
{
    startCardPayment();
    touch(eft::scripted::kAcceptBarName);
    h.advance(100);

    ASSERT_EQ(bookings.size(), 1u);
    const std::string reference = bookings[0].reference.value_or("");
    EXPECT_EQ(reference.rfind("EFTSIM", 0), 0u) << reference;
    EXPECT_EQ(bookings[0].amount, 1400);
    EXPECT_EQ(bookings[0].tableNumber, "12");
    EXPECT_EQ(bookings[0].keyNumber, 3);
    bookings[0].followUp();
    EXPECT_FALSE(docExists("salestate.json"));

    h.advance(kReceiptRetryMs);
    ASSERT_EQ(billFetches.size(), 1u);
    EXPECT_EQ(billFetches[0].table, "12");
    comms::tReceiptDataResult noBill;
    noBill.szError = "no bill";
    billFetches[0].callback(noBill);
    ASSERT_TRUE(Globals.eftReceiptStore);
    ASSERT_EQ(Globals.eftReceiptStore->size(), 1u);
    EXPECT_NE(Globals.eftReceiptStore->front().PrintData.find(reference), std::string::npos);
    EXPECT_EQ(bookings.size(), 1u);
}

TEST_F(CardFlowTest, theRedBarDeclinesBooksNothingAndReleasesTheTable)
{
    startCardPayment();
    touch(eft::scripted::kDeclineBarName);
    h.advance(kReceiptRetryMs * 2);
    EXPECT_TRUE(bookings.empty());
    EXPECT_EQ(unlockedLocks, std::vector<std::string> { "12" });
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_TRUE(billFetches.empty()) << "no receipt after a decline";
    EXPECT_TRUE(dlgs::topAlert());
    EXPECT_FALSE(docExists("salestate.json"));
    EXPECT_EQ(lines(), 1) << "the sale stays";
}

// A card key on a table that the till does not lock (an older protocol, or the new check of
// the automatic mode, "0"): the card sale starts at once, after the sale state is saved.
struct UnlockedCardCase {
    const char* label;
    double protocol;
    const char* table;
};

void PrintTo(const UnlockedCardCase& c, std::ostream* os) { *os << c.label; }

class CardKeyWithoutLock : public CardFlowTest, public ::testing::WithParamInterface<UnlockedCardCase> {};

const UnlockedCardCase kUnlocked[] = {
    { "a table below the locking protocol", 2.7, "12" },
    { "the new check at the locking protocol", 2.8, "0" },
};

TEST_P(CardKeyWithoutLock, theCardSaleStartsAtOnceForTheAmountDueAndBooksIt)
{
    Globals.nProtocolInUse = GetParam().protocol;
    Globals.lastEftBill = "an earlier bill";
    g_tCurrentSale.nTableNumber = GetParam().table;
    g_tOldCheckItems.nNumberOfItems = 2;
    g_tOldCheckItems.nTotalPrice = 12.5;

    finaliseSale(lib::Value(2000.0), true, 3, true);

    EXPECT_TRUE(docExists("salestate.json")) << "saved before the terminal takes over";
    EXPECT_EQ(Globals.lastEftBill, std::string());
    EXPECT_TRUE(Globals.bDoingPayChain);
    EXPECT_FALSE(g_tCurrentSale.finaliseSaleData.tableLocked.value_or(true));
    EXPECT_EQ(g_tCurrentSale.finaliseSaleData.number, 1250) << "a card pays no more than is due";
    h.advance(100);
    ASSERT_NE(h.stage().findByName(eft::scripted::kCoverName), nullptr) << "the simulator waits for a touch";
    touch(eft::scripted::kAcceptBarName);
    h.advance(100);

    ASSERT_EQ(bookings.size(), 1u);
    EXPECT_EQ(bookings[0].amount, 1250);
    EXPECT_EQ(bookings[0].keyNumber, 3);
    EXPECT_EQ(bookings[0].tableNumber, GetParam().table);
    EXPECT_TRUE(unlockedLocks.empty()) << "nothing was locked";
}

INSTANTIATE_TEST_SUITE_P(Cases, CardKeyWithoutLock, ::testing::ValuesIn(kUnlocked), testing_support::ByLabel());

// Without a saved state a kill during the payment could not be resumed: the card sale never
// starts, the user is told, the lock the payment took is released and the sale stays.
TEST_F(CardFlowTest, aSaleStateThatCannotBeSavedStartsNoCardPaymentAndKeepsTheSale)
{
    // A folder where the state file belongs makes every write of it fail.
    std::filesystem::create_directory(*files().pathFor(dev::Folder::Documents, "salestate.json"));
    sell(101);
    Globals.nProtocolInUse = 2.7;
    g_tCurrentSale.nTableNumber = "12";
    g_tOldCheckItems.nNumberOfItems = 2;
    g_tOldCheckItems.nTotalPrice = 12.5;
    comms::lockTableForPaymentParam.lockedTable = "12";
    const tCurrentSale before = g_tCurrentSale;

    finaliseSale(lib::Value(2000.0), true, 3, true);
    h.advance(100);

    EXPECT_EQ(h.stage().findByName(eft::scripted::kCoverName), nullptr) << "no card sale was started";
    EXPECT_NE(alertText().find("The card payment was not started"), std::string::npos) << alertText();
    EXPECT_TRUE(bookings.empty());
    EXPECT_EQ(g_tCurrentSale.nTableNumber, before.nTableNumber);
    EXPECT_EQ(g_tCurrentSale.tItems.size(), before.tItems.size());
    EXPECT_DOUBLE_EQ(g_tOldCheckItems.nTotalPrice, 12.5);
    pressAlert();
    h.advance(1000);
    EXPECT_EQ(unlockedLocks, std::vector<std::string> { "12" });
    EXPECT_EQ(cleanUps, 0);
}

} // namespace
