// Lines entering the sale through AddToSale: every kind, prices by level and shift, the
// zero-price and stock rules, condiment placement, the start-of-sale questions.
#include "sale/clerks.h"
#include "sale/sale.h"
#include "sale_support.h"

#include <gtest/gtest.h>

namespace {

using saletest::SaleTest;

// A level or shift in the request goes before that of the sale, and 0 counts as not given. In the
// last case level 0 and shift 0 therefore mean the sale's level 3 at shift 1, which is 2.50, while
// level 3 with shift 2 on a level 1 sale costs 3.00.
TEST_F(SaleTest, ProductIsPricedAtTheSaleLevelAndTheRequestedShift)
{
    tPLU& cola = plu(10, "Cola", 2.00);
    cola.PriceLevels[3] = { 2.50, 3.00, 3.50, std::nullopt };
    // The quantities mark shifts 2 and 3 as offered; a price alone does not, as the protocol test
    // below shows.
    cola.Qty2 = 1;
    cola.Qty3 = 1;
    struct Case {
        int saleLevel;
        std::optional<int> requestLevel;
        std::optional<int> shift;
        double price;
    };
    for (const Case c : { Case { 1, std::nullopt, std::nullopt, 2.00 }, Case { 3, std::nullopt, std::nullopt, 2.50 },
                          Case { 3, std::nullopt, 3, 3.50 }, Case { 1, 3, 2, 3.00 }, Case { 3, 0, 0, 2.50 } }) {
        resetSale();
        g_tCurrentSale.nPriceLevel = c.saleLevel;
        tAddToSaleArgs a;
        a.thingToAdd = 10;
        a.szType = tLineKind::PLU;
        a.priceLevel = c.requestLevel;
        a.priceShift = c.shift;
        AddToSale(a);
        ASSERT_EQ(lines(), 1) << c.saleLevel;
        EXPECT_DOUBLE_EQ(line(1).unitPrice, c.price) << c.saleLevel << " " << c.shift.value_or(-1);
        EXPECT_DOUBLE_EQ(*line(1).netPrice, c.price);
        // A missing shift and a shift of 0 are both stored on the line as 1.
        EXPECT_EQ(line(1).priceShift, c.shift.value_or(1) == 0 ? 1 : c.shift.value_or(1));
        EXPECT_EQ(line(1).file, tLineKind::PLU);
        EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, c.price);
        EXPECT_DOUBLE_EQ(g_tCurrentSale.nNumberOfItems, 1);
    }
}

// A shift chosen beforehand holds for one line only. The message takes it without having a price,
// stays at shift 1 itself, and the cola after it costs 2.00 again. Chosen once more directly
// before the cola, the shift gives 2.80.
TEST_F(SaleTest, WaitingShiftIsUsedUpByTheNextLineOfAnyKind)
{
    tPLU& cola = plu(10, "Cola", 2.00);
    cola.PriceLevels[1].Price3 = 2.80;
    cola.Qty3 = 1;
    g_tCurrentSale.nCurrentAtShift = 3;
    add("Message", "no ice");
    EXPECT_EQ(line(1).priceShift, 1);
    EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 1);
    sell(10);
    EXPECT_DOUBLE_EQ(line(lines()).unitPrice, 2.00);

    g_tCurrentSale.nCurrentAtShift = 3;
    sell(10);
    EXPECT_DOUBLE_EQ(line(lines()).unitPrice, 2.80);
    EXPECT_EQ(line(lines()).priceShift, 3);
}

TEST_F(SaleTest, QuantityPricesTheLineAndCountsItsItems)
{
    plu(10, "Cola", 2.25);
    sell(10, 3);
    EXPECT_DOUBLE_EQ(line(1).qty, 3);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 6.75);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nNumberOfItems, 3);
    const auto entries = journalEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][0], "Cola");
    EXPECT_EQ(entries[0][1], "PLU");
    EXPECT_EQ(entries[0][2], "3");
    // The journal carries the value of the line, 3 x 2.25, and not the price of one.
    EXPECT_EQ(entries[0][3], "6.75");
}

TEST_F(SaleTest, ShiftNotOfferedForTheProductIsRefusedFromProtocol28)
{
    tPLU& cola = plu(10, "Cola", 2.00);
    // The shift has a price but no quantity, so it is not offered. Protocol 2.8 drops the request
    // without an alert, while 2.7 still sells it at 2.40.
    cola.PriceLevels[1].Price2 = 2.40;
    tAddToSaleArgs a;
    a.thingToAdd = 10;
    a.szType = tLineKind::PLU;
    a.priceShift = 2;
    Globals.nProtocolInUse = 2.8;
    AddToSale(a);
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    Globals.nProtocolInUse = 2.7;
    AddToSale(a);
    ASSERT_EQ(lines(), 1);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 2.40);
}

TEST_F(SaleTest, LevelWithoutPricesFallsBackToLevelOneOnlyWithTheTillSetting)
{
    tPLU& cola = plu(10, "Cola", 2.00);
    // Without this flag the price of 0 would be refused with an alert, and the missing level could
    // not be seen on a line.
    cola.AllowZero = true;
    // plu() creates levels 1 to 9, so level 4 has to be taken out for the sale to stand at a level
    // the product lacks.
    cola.PriceLevels.erase(4);
    g_tCurrentSale.nPriceLevel = 4;
    sell(10);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 0);
    Globals.usePrice1WhenNoPrice = true;
    sell(10);
    EXPECT_DOUBLE_EQ(line(2).unitPrice, 2.00);
}

TEST_F(SaleTest, ZeroPriceAsksForThePriceWhenItMayBeTyped)
{
    tPLU& open = plu(20, "Open food", 0);
    open.AllowOveride = true;
    sell(20);
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(topTitle(), "Price");
    answerNumber("0");
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(topTitle(), "Price") << "a typed 0 asks again";
    // The price is typed in minor units: 250 becomes 2.50. The line is then added without a second
    // key press.
    answerNumber("250");
    ASSERT_EQ(lines(), 1);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 2.50);
    EXPECT_DOUBLE_EQ(*line(1).netPrice, 2.50);
    EXPECT_EQ(top(), nullptr);

    // Leaving the pad drops the waiting product, so the count stays at the one line sold before.
    sell(20);
    escapeNumber();
    EXPECT_EQ(lines(), 1) << "a cancelled price adds nothing";
}

TEST_F(SaleTest, ZeroPriceRulesByTheProductsFlags)
{
    struct Case {
        bool allowZero;
        bool allowOveride;
        bool dialog;
        bool added;
        std::string alert;
    };
    // AllowOveride decides first: the pad opens even where a zero price is allowed. Without it,
    // AllowZero adds the line at 0, and with neither flag the product is refused with an alert.
    for (const Case& c : { Case { true, false, false, true, "" }, Case { true, true, true, false, "" },
                          Case { false, false, false, false, "Zero Price" }, Case { false, true, true, false, "" } }) {
        resetSale();
        // A pad or alert left by the previous pass would be mistaken for this pass's result.
        dlgs::killDialogs();
        tPLU& p = plu(20, "Open food", 0);
        p.AllowZero = c.allowZero;
        p.AllowOveride = c.allowOveride;
        sell(20);
        EXPECT_EQ(topId() == dlgs::kNumberPadDialogId, c.dialog) << c.allowZero << c.allowOveride;
        EXPECT_EQ(lines() == 1, c.added) << c.allowZero << c.allowOveride;
        EXPECT_EQ(alertText(), c.alert);
    }
}

TEST_F(SaleTest, NegativeProductLowersTheTotal)
{
    tPLU& voucher = plu(30, "Voucher", 1.50);
    // The price is programmed as positive; the flag turns the sign when the line is made, so 2.00
    // - 1.50 leaves 0.50.
    voucher.Negative = true;
    plu(10, "Cola", 2.00);
    sell(10);
    sell(30);
    EXPECT_DOUBLE_EQ(line(2).unitPrice, -1.50);
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 0.50, 1e-6);
}

TEST_F(SaleTest, CondimentGoesUnderTheProductAboveTheSelectedLine)
{
    plu(10, "Burger", 8.00);
    plu(11, "Fries", 2.00);
    tPLU& cheese = plu(40, "Cheese", 0.50);
    cheese.Condiment = true;
    sell(10);
    add("Message", "well done");
    sell(11);
    select(2);
    sell(40);
    EXPECT_EQ(names(), (std::vector<std::string> { "Burger", "Cheese", "well done", "Fries" }));
    EXPECT_TRUE(line(2).isCondiment());
    EXPECT_EQ(Globals.nSelectedItem, 2);
}

TEST_F(SaleTest, CondimentWithoutAProductToSitUnderIsRefused)
{
    tPLU& cheese = plu(40, "Cheese", 0.50);
    cheese.Condiment = true;
    plu(10, "Burger", 8.00);
    Globals.dialogStack.push_back(dlgs::pendingNumber({}));
    sell(40);
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(alertText(), "Please select an item first");
    EXPECT_EQ(Globals.dialogStack.size(), 1u) << "waiting dialogs are kept";
    pressAlert();

    g_tOldCheckItems.lines.push_back({});
    g_tOldCheckItems.nNumOfLines = 1;
    sell(10);
    // Set directly because select() would skip the reopened table's line, and that line is the one
    // meant here. It cannot be changed, so the condiment is refused although the new sale holds a
    // burger.
    Globals.nSelectedItem = 1;
    sell(40);
    EXPECT_EQ(lines(), 1);
    EXPECT_EQ(alertText(), "You cannot make changes to items from a check/table");
}

TEST_F(SaleTest, MissingProductDiscardsTheWaitingDialogs)
{
    Globals.dialogStack.push_back(dlgs::pendingNumber({}));
    // Number 99 is not programmed, so questions waiting behind this product have lost their
    // purpose and are dropped.
    sell(99);
    EXPECT_EQ(alertText(), "PLU not found");
    EXPECT_TRUE(Globals.dialogStack.empty());
    EXPECT_EQ(lines(), 0);
}

TEST_F(SaleTest, StockWarningComesFirstAndInhibitedStockIsRefused)
{
    plu(10, "Cola", 2.00);
    // An error mark only warns: the line waits for the alert to be pressed and is then sold
    // without another request.
    g_tOutOfStockProducts[10] = { .error = true };
    sell(10);
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(alertText(), "Stock is low for this item");
    pressAlert();
    EXPECT_EQ(lines(), 1) << "sold once the warning was seen";

    // An inhibit mark refuses the product and clears the waiting dialogs, unless the setting
    // further down tells the till to ignore it.
    g_tOutOfStockProducts[10] = { .inhibit = true };
    Globals.dialogStack.push_back(dlgs::pendingNumber({}));
    sell(10);
    EXPECT_EQ(lines(), 1);
    EXPECT_TRUE(Globals.dialogStack.empty());
    Globals.ingoreInhibitOnSale = true;
    sell(10);
    EXPECT_EQ(lines(), 2);
}

TEST_F(SaleTest, NothingIsAddedWhileAnExchangeRuns)
{
    plu(10, "Cola", 2.00);
    // Requests made during an exchange are dropped for good and not kept for later, for products
    // and messages alike.
    Globals.inComms = true;
    sell(10);
    add("Message", "x");
    EXPECT_EQ(lines(), 0);
}

TEST_F(SaleTest, WithoutAClerkTheSameProductIsAddedAfterSignOn)
{
    plu(10, "Cola", 2.00);
    Globals.nCurrentClerk = 0;
    sell(10);
    EXPECT_EQ(lines(), 0);
    // The refused request is kept as a callback, which the sign-on runs once the number 11 has
    // matched clerk 1. That is how the cola gets added.
    ASSERT_TRUE(Globals.SignOnCallBack);
    EXPECT_EQ(topTitle(), language::get(1));
    answerNumber("11");
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    EXPECT_EQ(lines(), 1) << "added without a second key press";

    resetSale();
    Globals.nCurrentClerk = 0;
    // With prompting switched off there is no pad to sign on with, so the clerk gets an alert and
    // the request is lost.
    Globals.promptToSignOn = false;
    sell(10);
    EXPECT_EQ(lines(), 0);
    EXPECT_FALSE(alertText().empty());
}

TEST_F(SaleTest, MessagesKeepTheTextAsTypedAndSitUnderTheSelection)
{
    plu(10, "Cola", 2.00);
    plu(11, "Tea", 1.50);
    sell(10);
    sell(11);
    select(1);
    // The text holds an entity and a bare "<" to prove that it is stored character for character.
    add("Message", "Fish &amp; chips <3");
    EXPECT_EQ(names(), (std::vector<std::string> { "Cola", "Fish &amp; chips <3", "Tea" })) << "nothing is decoded";
    EXPECT_EQ(line(2).file, tLineKind::Message);
    // A message counts as no item and has no net price at all, which is different from a net price
    // of 0.
    EXPECT_DOUBLE_EQ(line(2).qty, 0);
    EXPECT_FALSE(line(2).netPrice);
    EXPECT_TRUE(line(2).isCondiment());
    EXPECT_EQ(Globals.nSelectedItem, 2);

    Globals.treatMessagesAsCondiments = false;
    g_tPresetMessages = std::vector<std::string> { "Birthday", "Allergy" };
    // Preset messages are counted from 1, so 2 is "Allergy". Number 0 and an empty text add
    // nothing, which leaves Cola, the typed message, Tea and Allergy as the four lines.
    add("PresetMessage", 2);
    EXPECT_EQ(line(lines()).name, "Allergy");
    EXPECT_EQ(line(lines()).condiment, false);
    add("PresetMessage", 0);
    add("Message", "");
    EXPECT_EQ(lines(), 4);
}

TEST_F(SaleTest, CategoryShiftNamesTheCategory)
{
    g_tKPCategories = std::vector<tKPCategory> { { "No Category", "0" }, { "Starters", "7" } };
    // The category is picked by its place in the list, counted from 1, and the line keeps that
    // place (2) rather than the category's own number "7".
    add("CategoryShift", 2);
    ASSERT_EQ(lines(), 1);
    EXPECT_EQ(line(1).name, "Category shift, Starters");
    EXPECT_EQ(line(1).number, 2);
    add("CategoryShift", 0);
    EXPECT_EQ(lines(), 1);
}

TEST_F(SaleTest, StartOfSaleQuestionsComeBeforeTheFirstLineOnly)
{
    plu(10, "Cola", 2.00);
    Globals.nOrdernumberAtStart = 2;
    Globals.nCoverPromptAtStart = 2;
    // The product waits behind both questions, order number first and covers second, and is added
    // once the last one is answered. The second cola finds a sale that has begun and is not held
    // up.
    sell(10);
    EXPECT_EQ(topTitle(), "Order Number");
    answerNumber("42");
    EXPECT_EQ(topTitle(), "Covers");
    answerNumber("4");
    ASSERT_EQ(lines(), 1);
    EXPECT_EQ(g_tCurrentSale.orderNumber, 42);
    EXPECT_EQ(g_tCurrentSale.covers, 4);
    sell(10);
    EXPECT_EQ(lines(), 2);
    EXPECT_EQ(top(), nullptr);
}

TEST_F(SaleTest, CancelledStartOfSaleQuestionAddsNothingAndStoresNothing)
{
    plu(10, "Cola", 2.00);
    Globals.nCoverPromptAtStart = 2;
    sell(10);
    // Escaping drops the product along with the question. As the sale still has no line, the next
    // product counts as the first and the question returns.
    escapeNumber();
    EXPECT_EQ(lines(), 0);
    EXPECT_FALSE(g_tCurrentSale.covers);
    sell(10);
    EXPECT_EQ(topTitle(), "Covers") << "asked again with the next line";
}

TEST_F(SaleTest, CoversFollowTheClerksCompulsionFlag)
{
    plu(10, "Cola", 2.00);
    sell(10);
    // The setting for the till is left alone in this test, so the clerk's flag is what makes the
    // difference.
    EXPECT_EQ(lines(), 1) << "a clerk without the covers flag is not asked";
    resetSale();
    (*g_tClerks)[1].flags.compulsions = tClerkCompulsionFlags { .covers = true };
    sell(10);
    EXPECT_EQ(topTitle(), "Covers");
}

TEST_F(SaleTest, EatInChoiceChangesThePriceLevelBeforeTheFirstLine)
{
    // Level 3 has a price of its own, so the line shows whether it was priced before or after the
    // choice was made.
    tPLU& cola = plu(10, "Cola", 2.00);
    cola.PriceLevels[3].Price1 = 2.60;
    Globals.nEatinTakeawayAtStart = 2;
    Globals.StatusKeys[5] = { "Eat In", 5, 163, 3, 0 };
    Globals.StatusKeys[6] = { "Take Out", 6, 164, 0, 0 };
    sell(10);
    ASSERT_EQ(topId(), dlgs::kListDialogId);
    EXPECT_EQ(rows(), (std::vector<std::string> { "Eat In", "Take Out" }));
    // The first row is status key 5, which carries price level 3. The level has to change before
    // the waiting cola is priced, hence 2.60 and not 2.00.
    pickRow(0);
    EXPECT_EQ(g_tCurrentSale.eita, 5);
    EXPECT_EQ(g_tCurrentSale.nPriceLevel, 3);
    ASSERT_EQ(lines(), 1);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 2.60);
}

TEST_F(SaleTest, ProductByCodeComparesTheCodeAsText)
{
    tPLU& cola = plu(10, "Cola", 2.00);
    cola.RandomCode = "5012345678900";
    // The number arrives as a double and must turn into exactly these 13 digits, without exponent
    // or decimals, to match the code. A double holds whole numbers of this size exactly.
    SellPLUByNumber(5012345678900.0);
    EXPECT_EQ(lines(), 1);
    // A negative number is ignored without an alert, whereas an unknown code is reported together
    // with the code.
    SellPLUByNumber(-1);
    EXPECT_EQ(lines(), 1);
    SellPLUByNumber(777);
    EXPECT_EQ(alertText(), "PLU not found\n PLU 777");
}

TEST_F(SaleTest, ProductNumberKeyAsksForTheCode)
{
    // The code differs from the product number 10, so a search by number would not find the cola.
    plu(10, "Cola", 2.00).RandomCode = "4711";
    add("PLUNumber", lib::Value());
    EXPECT_EQ(topTitle(), "PLU Number");
    answerNumber("4711");
    ASSERT_EQ(lines(), 1);
    EXPECT_EQ(line(1).name, "Cola");
}

TEST_F(SaleTest, RequestOfAWordThatNamesNoKindAddsNothing)
{
    plu(10, "Cola", 2.00);
    // A used course is a kind of line, never a request; the others name no kind.
    for (const char* word : { "Bogus", "plu", "SUBST", "USEDDEFER", "" }) {
        add(word, 10);
        EXPECT_EQ(lines(), 0) << word;
        EXPECT_EQ(dlgs::topAlert(), nullptr) << word;
    }
    // A kind given as a number is no word either and is refused in the same way. The last request
    // shows that the product itself could be sold all along.
    AddToSale(10, lib::Value(7));
    EXPECT_EQ(lines(), 0);
    add("PLU", 10);
    EXPECT_EQ(lines(), 1);
}

TEST_F(SaleTest, ProductNamesAtAShift)
{
    tPLU& cola = plu(10, "Cola", 2.00);
    // A shift needs a quantity to have a name; shift 3 has none and therefore gives no result.
    cola.Qty2 = 1;
    cola.AltText2 = "Lrg";
    // The product's own text is put in front exactly as programmed, with no blank: "Lrg" and
    // "Cola" make "LrgCola". The till's fixed text, used when that one is empty, is set apart by a
    // blank.
    EXPECT_EQ(PluNameAtPriceName(10, 2), "LrgCola");
    cola.AltText2.clear();
    g_tFixedCharacters = tFixedCharacters { { std::string("Large") } };
    EXPECT_EQ(PluNameAtPriceName(10, 2), "Large Cola");
    EXPECT_EQ(GetPluAltText(10, 2), "Large");
    EXPECT_EQ(PluNameAtPriceName(10, 3), std::nullopt) << "no quantity for shift 3";
    // The last argument takes the place of the product's programmed name.
    EXPECT_EQ(PluNameAtPriceName(10, 1, std::nullopt, std::string("Pepsi")), "Pepsi");
    EXPECT_EQ(PluNameAtPriceName(99, 1), std::nullopt);
    EXPECT_EQ(GetPluAltText(10, 1), "");
}

TEST_F(SaleTest, FullSaleTotalAddsTheReopenedTableInMinorUnits)
{
    plu(10, "Cola", 2.25);
    sell(10);
    EXPECT_EQ(fullSaleTotal(), 225);
    g_tCurrentSale.nTableNumber = "12";
    g_tOldCheckItems.nTotalPrice = 10.00;
    g_tOldCheckItems.nTaxAmount = 0.50;
    g_tOldCheckItems.nServiceCharge = 1.00;
    // The sale's 2.25 is joined by the table's 10.00, its tax of 0.50 and its service charge of
    // 1.00: 13.75, returned as 1375. numberToPrice() below takes whole currency units instead, so
    // 5 is five pounds.
    EXPECT_EQ(fullSaleTotal(), 1375);
    EXPECT_EQ(numberToPrice(5), "£5.00");
}

TEST_F(SaleTest, RemovingAProductTakesItsCondimentsAndRecounts)
{
    plu(10, "Burger", 8.00);
    tPLU& cheese = plu(40, "Cheese", 0.50);
    cheese.Condiment = true;
    plu(11, "Tea", 1.50);
    sell(10);
    select(1);
    sell(40);
    sell(11);
    EXPECT_EQ(removeSaleLine(1), 2);
    EXPECT_EQ(names(), (std::vector<std::string> { "Tea" }));
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 1.50);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nNumberOfItems, 1);
}

} // namespace
