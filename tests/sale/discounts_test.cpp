// Amount and percentage discounts, their rounding, their refusals, and cancelling a sale.
#include "comms/communications.h"
#include "sale/discounts.h"
#include "sale_support.h"

#include <gtest/gtest.h>

namespace {

using saletest::SaleTest;

TEST(CalcDiscountAmount, RoundsHalfUpOnWholeCents)
{
    struct Case {
        double amount;
        double percentage;
        double discount;
    };
    for (const Case c : { Case { 2.50, 15, 0.38 }, Case { 0.25, 10, 0.03 }, Case { 7.00, 7, 0.49 },
                          Case { 19.99, 15, 3.00 }, Case { 2.01, 50, 1.01 }, Case { 0.01, 50, 0.01 },
                          Case { 0.01, 49, 0.00 }, Case { 10.00, 100, 10.00 }, Case { 1.15, 10, 0.12 },
                          Case { 4.35, 10, 0.44 }, Case { -1.005, 100, -1.00 }, Case { 9.01, 12.5, 1.13 } }) {
        EXPECT_DOUBLE_EQ(CalcDiscountAmount(c.amount, c.percentage), c.discount) << c.amount << " at " << c.percentage;
    }
}

class DiscountTest : public SaleTest {
protected:
    // The base SetUp has to run first: it replaces the product table, and products added before it
    // would be lost.
    void SetUp() override
    {
        SaleTest::SetUp();
        plu(10, "Burger", 8.00);
        plu(11, "Pizza", 5.00);
        // plu() returns the entry stored in the table, so the flag set through this reference is
        // what AddToSale later sees.
        tPLU& extra = plu(40, "Extra", 0.50);
        extra.Condiment = true;
    }
    static void percent(double p) { add("DiscountPercent", p); }
};

// The discount base is the product plus its condiments: 8.00 + 0.50 + 0.50 = 9.00, of which 10% is
// 0.90. The whole 0.90 comes off the product's net price (7.10), while its unit price stays at
// 8.00.
TEST_F(DiscountTest, PercentTakesTheProductWithItsCondiments)
{
    sell(10);
    select(1);
    sell(40);
    select(1);
    sell(40);
    select(3);
    percent(10);
    ASSERT_EQ(lines(), 4);
    EXPECT_EQ(line(4).file, tLineKind::DiscountPercent);
    EXPECT_EQ(line(4).name, "Discount 10%");
    EXPECT_DOUBLE_EQ(line(4).unitPrice, -0.90);
    EXPECT_TRUE(line(4).isCondiment());
    EXPECT_DOUBLE_EQ(*line(1).netPrice, 7.10);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 8.00);
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 8.10, 1e-9);
    EXPECT_EQ(Globals.nSelectedItem, 4);
    const auto entries = journalEntries();
    EXPECT_EQ(entries.back()[1], "DiscountPercent");
    // The sale line holds -0.90, but the journal entry carries the discount as a positive number.
    EXPECT_EQ(entries.back()[3], "0.9");

    // The discount was asked for through a condiment, yet it belongs to the product, so a second
    // one through the product line is refused.
    select(1);
    percent(10);
    EXPECT_EQ(alertText(), "This item already has a discount");
    EXPECT_EQ(lines(), 4);
}

// The net price is kept per unit and the discount line as one amount: 2 x 5.00 at 10% gives a
// single line of -1.00 and a net price of (10.00 - 1.00) / 2 = 4.50.
TEST_F(DiscountTest, PercentOnSeveralUnitsKeepsTheNetPricePerUnit)
{
    sell(11, 2);
    select(1);
    percent(10);
    EXPECT_DOUBLE_EQ(line(2).unitPrice, -1.00);
    EXPECT_DOUBLE_EQ(*line(1).netPrice, 4.50);
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 9.00, 1e-9);

    // Three units make 15.00, so the discount is worked out again as 1.50. It stays one line with
    // quantity 1, and the net price per unit does not move.
    setLineQuantity(1, 3);
    EXPECT_DOUBLE_EQ(line(2).unitPrice, -1.50) << "the discount follows the quantity";
    EXPECT_DOUBLE_EQ(line(2).qty, 1);
    EXPECT_DOUBLE_EQ(*line(1).netPrice, 4.50);
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 13.50, 1e-9);

    // Writing the price straight into the line recalculates nothing by itself; recountSale()
    // brings the discount to 10% of 18.00 and the total to 16.20.
    g_tCurrentSale.line(1).unitPrice = 6.00;
    recountSale();
    EXPECT_DOUBLE_EQ(line(2).unitPrice, -1.80) << "and the price";
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 16.20, 1e-9);

    removeSaleLine(2);
    EXPECT_DOUBLE_EQ(*line(1).netPrice, 6.00) << "removing the discount gives it back";
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 18.00, 1e-9);
}

TEST_F(DiscountTest, APercentWorkedOutAgainIsJournalledSoTheJournalAddsUpToWhatIsSent)
{
    sell(10);
    select(1);
    percent(10);
    ASSERT_DOUBLE_EQ(line(2).unitPrice, -0.80);
    // Adding the discount moved the selection to its line, so the burger is selected again before
    // the condiment is sold.
    select(1);
    sell(40);  // a condiment on the discounted burger: the discount grows to 0.85
    double discount = -1;
    // The line is looked up by name, so the test does not depend on whether the condiment lands
    // above or below the discount.
    for (const auto& l : g_tCurrentSale.tItems)
        if (l.name == "Discount 10%")
            discount = -l.unitPrice;
    ASSERT_DOUBLE_EQ(discount, 0.85);

    const std::string sent = comms::GenerateSendSaleXML(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_NE(sent.find("<DISCOUNT type=\"percent\" text=\"Discount\" value=\"0.85\"/>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("total=\"7.65\""), std::string::npos) << sent;

    // The discount entries carry the positive discount; the line entries their values.
    double journalledDiscount = 0;
    double journalledLines = 0;
    // The sums have to agree whatever entries the recalculation wrote: the discount first stood at
    // 0.80 and must add up to 0.85, and the lines make 8.00 + 0.50 = 8.50, which leaves the 7.65
    // that is sent.
    for (const auto& e : journalEntries()) {
        if (e[1] == "DiscountPercent")
            journalledDiscount += std::stod(e[3]);
        else if (e[1] == "PLU")
            journalledLines += std::stod(e[3]);
    }
    EXPECT_NEAR(journalledDiscount, 0.85, 1e-9);
    EXPECT_NEAR(journalledLines - journalledDiscount, 7.65, 1e-9);

    // A change that leaves the discount as it was journals nothing more.
    const auto before = journalEntries().size();
    recountSale();
    EXPECT_EQ(journalEntries().size(), before);
}

TEST_F(DiscountTest, PercentRefusals)
{
    percent(10);
    EXPECT_EQ(alertText(), "Please select an item first");
    pressAlert();

    add("Message", "note");
    // With this setting off the message is a line of its own and no condiment, so there is no
    // product for the discount to fall on.
    Globals.treatMessagesAsCondiments = false;
    select(1);
    percent(10);
    EXPECT_EQ(alertText(), "Please select an item first") << "a message is no product";
    pressAlert();

    (*g_tPLUs)[11].SetMenu = 3;
    sell(11);
    select(2);
    percent(10);
    EXPECT_EQ(alertText(), "Set menu items cannot be discounted");
    pressAlert();
    EXPECT_EQ(lines(), 2);

    // Percentages of zero, below zero or above 100 are dropped without an alert. Each pass sells a
    // new burger, so the refusal cannot come from an earlier discount.
    for (double p : { 0.0, 150.0, -1.0 }) {
        sell(10);
        select(lines());
        percent(p);
        EXPECT_EQ(line(lines()).file, tLineKind::PLU) << p;
        EXPECT_EQ(dlgs::topAlert(), nullptr) << p;
    }
}

TEST_F(DiscountTest, AmountIsTypedInMinorUnits)
{
    sell(10);
    // 150 stands for 1.50. A typed 0 is accepted and leaves a line worth nothing, whereas -1 adds
    // no line.
    add("DiscountAmount", 150);
    EXPECT_EQ(line(2).name, "DISCOUNT AMT:");
    EXPECT_DOUBLE_EQ(line(2).unitPrice, -1.50);
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 6.50, 1e-9);
    add("DiscountAmount", 0);
    EXPECT_EQ(lines(), 3);
    EXPECT_DOUBLE_EQ(line(3).unitPrice, 0);
    add("DiscountAmount", -1);
    EXPECT_EQ(lines(), 3);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nNumberOfItems, 1) << "discounts are no items";
}

class CancelTest : public DiscountTest {};

TEST_F(CancelTest, YesEmptiesTheSaleAndTheReopenedTable)
{
    // The reopened table gets lines, a total and a text so that the test can tell that cancelling
    // clears them along with the new lines.
    g_tOldCheckItems.lines.resize(3);
    g_tOldCheckItems.nNumOfLines = 3;
    g_tOldCheckItems.nTotalPrice = 30;
    g_tOldCheckItems.text = "window";
    g_tCurrentSale.nTableNumber = "12";
    sell(10);
    sell(11);
    g_tCurrentSale.covers = 2;
    g_tCurrentSale.nCurrentAtShift = 3;
    const int consec = Globals.nConsecutiveNumber;
    // Button 1 is the Yes of the question and button 2 the No.
    cancelSale({ "clicked", 1 });
    const auto entries = journalEntries();
    EXPECT_EQ(entries.back()[0], "Cancel");
    EXPECT_EQ(entries.back()[1], "cancelSale");
    // The entry takes back what was sold in this sale: two items and 8.00 + 5.00 = 13. The
    // reopened table's 30 is not part of it.
    EXPECT_EQ(entries.back()[2], "-2");
    EXPECT_EQ(entries.back()[3], "-13");
    EXPECT_EQ(lines(), 0);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 0);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    EXPECT_FALSE(g_tCurrentSale.covers);
    EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 0);
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 0);
    EXPECT_TRUE(g_tOldCheckItems.lines.empty());
    EXPECT_EQ(g_tOldCheckItems.text, "");
    // A cancelled sale uses up its consecutive number.
    EXPECT_EQ(Globals.nConsecutiveNumber, consec + 1);
    EXPECT_TRUE(journal::pendingLines().empty()) << "the journal was written";
}

TEST_F(CancelTest, NoKeepsEveryLine)
{
    sell(10);
    cancelSale({ "clicked", 2 });
    EXPECT_EQ(lines(), 1);
}

TEST_F(CancelTest, ClerkRuleAfterACancel)
{
    (*g_tClerks)[1].PriceLevel = 2;
    struct Case {
        double rule;
        bool autoSignOff;
        int clerkAfter;
        int levelAfter;
    };
    // Rule 3 keeps the clerk even with the clerk's own flag set, rule 2 signs off even without it,
    // and rule 1 follows the flag. A clerk who stays brings back their own price level 2; after a
    // sign-off the level is 1.
    for (const Case c : { Case { 3, true, 1, 2 }, Case { 1, false, 1, 2 }, Case { 1, true, 0, 1 }, Case { 2, false, 0, 1 } }) {
        // An earlier pass may have signed the clerk off, and without a clerk sell() would ask for
        // a sign-on instead of adding the line.
        Globals.nCurrentClerk = 1;
        Globals.nCurrentPriceLevel = 1;
        Globals.newEnableAutoLogoff = c.rule;
        (*g_tClerks)[1].AutoSignOff = c.autoSignOff;
        sell(10);
        cancelSale({ "clicked", 1 });
        EXPECT_EQ(Globals.nCurrentClerk, c.clerkAfter) << c.rule << " " << c.autoSignOff;
        EXPECT_EQ(g_tCurrentSale.nPriceLevel, c.levelAfter) << c.rule << " " << c.autoSignOff;
    }
}

} // namespace
