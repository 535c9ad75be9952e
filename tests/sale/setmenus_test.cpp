// List PLUs, set menus with deferral and substitution, and the allergen prompt, answered
// through the list dialogs as the clerk answers them.
#include "sale_support.h"

#include <gtest/gtest.h>

namespace {

using saletest::SaleTest;

class SetMenuTest : public SaleTest {
protected:
    void SetUp() override
    {
        SaleTest::SetUp();
        plu(1, "Steak", 0);
        plu(2, "Soup", 4.00);
        plu(3, "Salad", 3.50);
        plu(4, "Sorbet", 2.00);
        plu(5, "Coffee", 1.80);
        tPLU& menu = plu(100, "Menu of the day", 25.00);
        menu.SetMenu = 7;
        list(50, "Starters", { 2, 3 });
        tSetMenu& m = (*g_tSetMenus)[7];
        m.name = "Lunch";
        // The -3.00 on the list course is the credit given when the clerk substitutes it. The
        // noSubst flag below keeps the *SUBSTITUTE row out of the list until a test clears it.
        m.items = { course(1, "PLU"), course(50, "LISTPLU", -3.00), course(4, "PLU") };
        m.items[1].noSubst = true;
    }
};

TEST_F(SetMenuTest, CoursesArriveInCourseOrderWithTheirListInBetween)
{
    sell(100);
    EXPECT_EQ(names(), (std::vector<std::string> { "Menu of the day" }));
    ASSERT_EQ(topId(), dlgs::kListDialogId) << "the second course's list shows at once";
    EXPECT_EQ(topTitle(), "Lunch");
    EXPECT_EQ(rows(), (std::vector<std::string> { "*DEFER", "Soup", "Salad" }));
    // The courses are added from the event loop, so Steak arrives only when virtual time moves,
    // even though the list is already open.
    h.advance(10);
    EXPECT_EQ(names(), (std::vector<std::string> { "Menu of the day", "Steak" }));
    // Row numbers count from 0 and include the option rows: *DEFER is row 0, so Salad is row 2.
    pickRow(2);
    EXPECT_EQ(names(), (std::vector<std::string> { "Menu of the day", "Steak", "Salad" }));
    // The walk stops at an unanswered list, so Sorbet can follow only after the pick and another
    // turn of the loop.
    h.advance(10);
    EXPECT_EQ(names(), (std::vector<std::string> { "Menu of the day", "Steak", "Salad", "Sorbet" }));
    for (int p = 2; p <= 4; ++p) {
        EXPECT_EQ(line(p).fromSetMenu, 7);
        EXPECT_DOUBLE_EQ(line(p).unitPrice, 0) << "set-menu lines are priced 0";
        // A served course carries no item number. Only a deferred or substituted one keeps it, as
        // the next two tests show.
        EXPECT_FALSE(line(p).setMenuItemNumber);
    }
    EXPECT_EQ(line(3).listnumber, 50);
    // Only the menu's own 25.00 counts. The usual 3.50 for Salad and 2.00 for Sorbet are not
    // added.
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 25.00);
    EXPECT_FALSE(setMenuWalkIsWaiting());
}

TEST_F(SetMenuTest, CancelledCourseIsDeferredUnlessItMayNotBe)
{
    sell(100);
    h.advance(10);
    cancelList();
    h.advance(20);
    EXPECT_EQ(names(), (std::vector<std::string> { "Menu of the day", "Steak", "DEFER", "Sorbet" }));
    EXPECT_EQ(line(3).file, tLineKind::Defer);
    EXPECT_EQ(line(3).fromSetMenu, 7);
    // The item number counts from 1, so the course at items[1] is recorded as 2.
    EXPECT_EQ(line(3).setMenuItemNumber, 2);
    EXPECT_DOUBLE_EQ(line(3).qty, 0);

    resetSale();
    (*g_tSetMenus)[7].items[1].noDefer = true;
    sell(100);
    // With noDefer set here and noSubst still set by the fixture, both option rows are gone.
    // Cancelling then skips the course and leaves no line for it.
    EXPECT_EQ(rows(), (std::vector<std::string> { "Soup", "Salad" }));
    cancelList();
    h.advance(20);
    EXPECT_EQ(names(), (std::vector<std::string> { "Menu of the day", "Steak", "Sorbet" }));
}

TEST_F(SetMenuTest, SubstitutionCreditsTheCoursePrice)
{
    (*g_tSetMenus)[7].items[1].noSubst = false;
    sell(100);
    EXPECT_EQ(rows(), (std::vector<std::string> { "*DEFER", "*SUBSTITUTE", "Soup", "Salad" }));
    // Row 1 is *SUBSTITUTE, because *DEFER still stands above it.
    pickRow(1);
    h.advance(20);
    ASSERT_EQ(lines(), 4);
    EXPECT_EQ(line(3).file, tLineKind::Substitute);
    EXPECT_EQ(line(3).name, "SUBSTITUTION");
    EXPECT_DOUBLE_EQ(line(3).unitPrice, -3.00);
    EXPECT_EQ(line(3).setMenuItemNumber, 2);
    // The substitution line takes the course's credit off the menu price: 25.00 - 3.00 = 22.00.
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 22.00);
}

TEST_F(SetMenuTest, CourseOfOnlyProductsSellsTheChosenProduct)
{
    (*g_tSetMenus)[7].items[1].noDefer = true;
    sell(100);
    // Without option rows the products start at row 0, so row 1 is Salad here and not *SUBSTITUTE.
    pickRow(1);
    h.advance(20);
    EXPECT_EQ(line(3).name, "Salad");
}

TEST_F(SetMenuTest, PremiumItemInsideASetMenuIsSoldAtItsThirdPrice)
{
    tPLU& salad = (*g_tPLUs)[3];
    salad.SMPremiumItem = true;
    // The three possible prices differ, so the result shows which one was used: 3.50 is the normal
    // price, 0 the usual set-menu price and 1.50 the third price.
    salad.PriceLevels[1].Price3 = 1.50;
    sell(100);
    pickRow(2);
    EXPECT_DOUBLE_EQ(line(3).unitPrice, 1.50);
}

TEST_F(SetMenuTest, ListFromAKeyStaysUntilCancelledAndItsPlaceholderGoesAtTheEnd)
{
    // With stayTilEsc the list opens again after each pick, and only cancelList() ends the chain.
    list(60, "Sides", { 3, 5 }).repeatOptions.stayTilEsc = true;
    tAddToSaleArgs key;
    key.thingToAdd = 60;
    key.szType = tLineKind::ListPLU;
    AddToSale(key);
    ASSERT_EQ(topTitle(), "Sides");
    pickRow(0);
    EXPECT_EQ(topTitle(), "Sides") << "the list comes back";
    pickRow(1);
    EXPECT_EQ(topTitle(), "Sides");
    cancelList();
    EXPECT_EQ(top(), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string> { "Salad", "Coffee" })) << "the placeholder went when the chain ended";
    EXPECT_EQ(line(1).listnumber, 60);
    // Outside a set menu the picks keep their normal prices: 3.50 + 1.80 = 5.30.
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 5.30);
}

TEST_F(SetMenuTest, ForcedZeroPriceHoldsForTheFirstPicksOnly)
{
    tListPLU& sides = list(60, "Sides", { 5 });
    sides.repeatOptions.stayTilEsc = true;
    sides.repeatOptions.forceZeroPrice = true;
    sides.repeatOptions.repeatsAtZero = 2;
    // The list holds a single product, and the picks below need it to be shown as a dialog all the
    // same.
    sides.repeatOptions.showSingleItem = true;
    tAddToSaleArgs key;
    key.thingToAdd = 60;
    key.szType = tLineKind::ListPLU;
    AddToSale(key);
    pickRow(0);
    pickRow(0);
    // This third pick is past repeatsAtZero = 2, so it is charged the normal 1.80 while the first
    // two stay at 0.
    pickRow(0);
    cancelList();
    ASSERT_EQ(lines(), 3);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 0);
    EXPECT_DOUBLE_EQ(line(2).unitPrice, 0);
    EXPECT_DOUBLE_EQ(line(3).unitPrice, 1.80);
}

TEST_F(SetMenuTest, AttachedListsShowFirstToLastAndPicksKeepTheirPlaces)
{
    plu(10, "Burger", 8.00);
    list(61, "Sauce", { 3 }).repeatOptions.showSingleItem = true;
    list(62, "Drink", { 5 }).repeatOptions.showSingleItem = true;
    tPLU& meal = plu(20, "Meal add-on", 1.00);
    meal.Condiment = true;
    // The second value of each pair is zeroPrice: the sauce would be charged, the drink is free.
    meal.ListPLUs = { { 61, false }, { 62, true } };
    sell(10);
    // The burger is selected first so that the condiment sold next is added to it.
    select(1);
    sell(20);
    EXPECT_EQ(names(), (std::vector<std::string> { "Burger", "Meal add-on" }));
    ASSERT_EQ(topTitle(), "Sauce");
    cancelList();
    // The cancelled sauce holds its place with a "Not Chosen" line while the drink list is open.
    // That line is gone once the last list has been answered.
    EXPECT_EQ(names(), (std::vector<std::string> { "Burger", "Meal add-on", "Not Chosen" }));
    ASSERT_EQ(topTitle(), "Drink");
    pickRow(0);
    EXPECT_EQ(names(), (std::vector<std::string> { "Burger", "Meal add-on", "Coffee" }));
    // Coffee's product is not marked as a condiment here. Its line becomes one because the list
    // hangs on the condiment "Meal add-on".
    EXPECT_TRUE(line(3).isCondiment());
    EXPECT_DOUBLE_EQ(line(3).unitPrice, 0) << "a list attached with zeroPrice is free";
}

TEST_F(SetMenuTest, ProductsNotSellableAtTheListShiftAreLeftOut)
{
    Globals.nProtocolInUse = 2.8;
    (*g_tPLUs)[2].Qty2 = 1;
    tListPLU& l = list(60, "Large", { 2, 3 });
    l.repeatOptions.priceShift = 2;
    l.repeatOptions.showSingleItem = true;
    tAddToSaleArgs key;
    key.thingToAdd = 60;
    key.szType = tLineKind::ListPLU;
    AddToSale(key);
    EXPECT_EQ(rows(), (std::vector<std::string> { "Soup" }));
}

TEST_F(SetMenuTest, AllergenPromptAfterAProductAndItsCancel)
{
    Globals.promptWithAllergensAfterItem = true;
    tPLU& prawns = plu(30, "Prawns", 6.00);
    // Each set bit of the mask stands for one allergen. 0b101 has two bits set, so the prompt
    // shows two rows.
    prawns.allergens = { true, 0b101 };
    sell(30);
    ASSERT_EQ(topTitle(), "Allergens");
    EXPECT_EQ(rows(), (std::vector<std::string> { "Celery", "Crustaceans" }));
    tapNamed("button:" + language::get(71));
    EXPECT_EQ(top(), nullptr) << "OK without a touch answers the default";
    EXPECT_EQ(lines(), 1);

    list(61, "Sauce", { 3 }).repeatOptions.showSingleItem = true;
    // The attached sauce list has to wait behind the allergen prompt, which is why dialogStack is
    // not empty while the prompt is up.
    prawns.ListPLUs = { { 61, false } };
    sell(30);
    ASSERT_EQ(topTitle(), "Allergens");
    EXPECT_FALSE(Globals.dialogStack.empty());
    cancelList();
    EXPECT_EQ(top(), nullptr);
    EXPECT_TRUE(Globals.dialogStack.empty()) << "the waiting list is dropped";
    // The one Prawns line left is from the first sale. Cancelling the prompt removed only the
    // second.
    EXPECT_EQ(names(), (std::vector<std::string> { "Prawns" })) << "the new product is taken out again";
}

TEST_F(SetMenuTest, ACancelledAllergenPromptOfACondimentTakesOutTheCondimentAlone)
{
    Globals.promptWithAllergensAfterItem = true;
    plu(10, "Burger", 8.00);
    tPLU& satay = plu(31, "Satay", 0.50);
    satay.Condiment = true;
    satay.allergens = { true, 0b1 };
    sell(10);
    select(1);
    sell(31);
    ASSERT_EQ(topTitle(), "Allergens");
    cancelList();
    EXPECT_EQ(names(), (std::vector<std::string> { "Burger" })) << "the product it was added to stays";
    // The 0.50 for the condiment went with its line, so only the burger's 8.00 is left.
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 8.00);
}

TEST_F(SetMenuTest, CompulsionSettingsAlwaysNeverOrByTheClerk)
{
    (*g_tClerks)[1].flags.compulsions = tClerkCompulsionFlags { .orderNumber = true };
    struct Case {
        double setting;
        int clerk;
        bool asked;
    };
    // Setting 1 follows the clerk's flag, so clerk 1 is asked but clerks 0 and 9 are not. Setting
    // 2 asks even with clerk 0, and setting 3 does not ask even clerk 1, who has the flag.
    for (const Case c : { Case { 1, 1, true }, Case { 1, 0, false }, Case { 1, 9, false }, Case { 2, 0, true },
                          Case { 3, 1, false } }) {
        Globals.nOrdernumberAtStart = c.setting;
        EXPECT_EQ(CheckGlobalClerkFlagCompulsion("nOrdernumberAtStart", c.clerk, "orderNumber"), c.asked)
            << c.setting << " " << c.clerk;
    }
    // The setting is looked up by its name. An unknown name answers false even for a clerk whose
    // flag is set.
    EXPECT_FALSE(CheckGlobalClerkFlagCompulsion("noSuchSetting", 1, "orderNumber"));
}

} // namespace
