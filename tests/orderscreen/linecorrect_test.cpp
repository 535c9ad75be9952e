// Line Correct through the menus: what goes with a corrected line, the deferred course of a
// reopened check, the list or course offered back in place, the selection afterwards and
// the press feedback.
#include "lineentry_support.h"
#include "orderscreen/screenobjects.h"

#include "sale/setmenus.h"

namespace {

using ostest::LineEntryTest;

// Checks what the Line Correct entry removes, brings back and leaves selected. A test builds its
// lines with sell() or AddToSale() in g_tCurrentSale, or as reopened ones in g_tOldCheckItems,
// sets Globals.nSelectedItem, presses the entry and answers the list if one opens. The two sets of
// lines share one run of positions, reopened lines first: select() adds their count, while a test
// that means a reopened line assigns Globals.nSelectedItem directly. The reopened check therefore
// has to be in place before select() is called.
class LineCorrect : public LineEntryTest {
protected:
    // A product of the reopened check and a course it holds deferred.
    static void reopenedWithDeferredCourse(int setMenu, int course)
    {
        tSaleItem main;
        main.name = "Two Course Lunch";
        main.file = tLineKind::PLU;
        main.number = 505;
        main.qty = 1;
        tSaleItem deferred;
        deferred.name = "DEFER";
        deferred.file = tLineKind::Defer;
        deferred.fromSetMenu = setMenu;
        deferred.setMenuItemNumber = course;
        g_tOldCheckItems.lines = { main, deferred };
        // The count is held apart from the vector and select() adds it, so the two have to agree:
        // with 2 here, select(1) gives position 3.
        g_tOldCheckItems.nNumOfLines = 2;
    }
};

TEST_F(LineCorrect, ACondimentGoesAloneAndLeavesItsSiblings)
{
    sell(301);
    select(1);
    sell(801);
    sell(802);
    ASSERT_EQ(names(), (std::vector<std::string> { "Cola", "Tonic", "Soda" }));
    // Position 2 is Tonic. Cola above and Soda below must both stay, which leaves 2.80 + 0.50 =
    // 3.30 and Soda at position 2.
    select(2);
    press("Line Correct");
    EXPECT_EQ(names(), (std::vector<std::string> { "Cola", "Soda" }));
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 2.80 + 0.50, 1e-9);
    EXPECT_EQ(Globals.nSelectedItem, 2) << "the last line";

    select(1);
    press("Line Correct");
    EXPECT_TRUE(names().empty()) << "a product takes its condiments along";
}

TEST_F(LineCorrect, ADeferredCourseOfTheReopenedCheckIsUsedAndSoldAtTheEnd)
{
    reopenedWithDeferredCourse(2, 1);
    sell(301);
    // Assigned directly because select(2) would give 4: the reopened lines hold positions 1 and 2,
    // and Cola is 3.
    Globals.nSelectedItem = 2;
    press("Line Correct");
    // The deferred line stays in the reopened check with a new kind and a suffix on its name; the
    // course itself becomes a line of the current sale.
    EXPECT_EQ(g_tOldCheckItems.lines[1].file, tLineKind::UsedDefer);
    EXPECT_EQ(g_tOldCheckItems.lines[1].name, "DEFER" + language::get(31));
    ASSERT_EQ(names(), (std::vector<std::string> { "Cola", "Sticky Toffee Pudding" }));
    EXPECT_DOUBLE_EQ(line(2).unitPrice, 0) << "at set-menu pricing";
    EXPECT_EQ(line(2).fromSetMenu, 2);
    EXPECT_EQ(line(2).setMenuItemNumber, 1);
    EXPECT_TRUE(line(2).isCondiment());
}

TEST_F(LineCorrect, ADeferredListCourseOfTheReopenedCheckOffersItsListWithTheFixedRows)
{
    // Course 2 of set menu 1 is a list, so the press opens a dialog, where course 1 of set menu 2
    // sells its product straight away.
    reopenedWithDeferredCourse(1, 2);
    Globals.nSelectedItem = 2;
    press("Line Correct");
    ASSERT_EQ(topId(), dlgs::kListDialogId);
    EXPECT_EQ(rows(), (std::vector<std::string> { "*DEFER", "Fish and Chips", "Mushroom Risotto" }))
        << "the course takes no substitute";
    pick("Mushroom Risotto");
    s.h.advance(50);
    ASSERT_EQ(names(), (std::vector<std::string> { "Mushroom Risotto" }));
    EXPECT_EQ(line(1).fromSetMenu, 1);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 0);
}

TEST_F(LineCorrect, ACancelledCourseListOfTheReopenedCheckDefersTheCourseAgain)
{
    reopenedWithDeferredCourse(1, 2);
    Globals.nSelectedItem = 2;
    press("Line Correct");
    // A cancel must not lose the course: a Defer line for the same course 2 arrives in the current
    // sale, which was empty until now.
    cancelList();
    s.h.advance(50);
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    EXPECT_EQ(line(1).file, tLineKind::Defer);
    EXPECT_EQ(line(1).setMenuItemNumber, 2);
}

TEST_F(LineCorrect, AListChoiceIsOfferedAgainAndTheNewChoiceTakesItsPlace)
{
    sell(303);
    ASSERT_EQ(topId(), dlgs::kListDialogId) << "Orange Juice asks for a mixer";
    pick("Tonic");
    s.h.advance(50);
    sell(302);
    ASSERT_EQ(names(), (std::vector<std::string> { "Orange Juice", "Tonic", "Lemonade" }));
    select(2);
    press("Line Correct");
    ASSERT_EQ(topId(), dlgs::kListDialogId);
    EXPECT_EQ(rows(), (std::vector<std::string> { "Tonic", "Soda", "Ginger Ale" }));
    s.snapshot("linecorrect-list-offered-again");
    pick("Ginger Ale");
    s.h.advance(50);
    EXPECT_EQ(names(), (std::vector<std::string> { "Orange Juice", "Ginger Ale", "Lemonade" }));
    EXPECT_EQ(line(2).listnumber, 1);
    EXPECT_TRUE(line(2).isCondiment());
    EXPECT_EQ(Globals.nSelectedItem, 2);
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 3.00 + 0.90 + 2.60, 1e-9);

    // The correction stands even when the list is cancelled. Ginger Ale is gone and Lemonade moves
    // up, unlike a deferred course, which comes back as a Defer line.
    select(2);
    press("Line Correct");
    cancelList();
    s.h.advance(50);
    EXPECT_EQ(names(), (std::vector<std::string> { "Orange Juice", "Lemonade" })) << "a cancel adds nothing";
}

TEST_F(LineCorrect, AListChoiceAtAPriceShiftIsOfferedWithTheShiftsLabels)
{
    // Bound by reference so that the edits reach the programmed list itself; changes to a copy
    // would not show in the dialog's rows.
    tListPLU& wines = (*g_tListPLUs)[9];
    wines.name = "Wines";
    wines.products = { { 201 }, { 203 } };
    (*g_tPLUs)[203].AltText2.clear();
    tAddToSaleArgs small;
    small.thingToAdd = 201.0;
    small.szType = tLineKind::PLU;
    // The list number ties this condiment to list 9. The price shift has to carry over to the
    // second choice, so the replacement is sold at shift 2 as well.
    small.listnumber = 9;
    small.condiment = true;
    small.priceShift = 2;
    sell(301);
    AddToSale(small);
    select(2);
    press("Line Correct");
    EXPECT_EQ(rows(), (std::vector<std::string> { "Small  House Red", "Half  Coast Rosé" }))
        << "its own text, else the shift's fixed character, before the name";
    pick(rows().back());
    s.h.advance(50);
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 2);
    EXPECT_EQ(line(2).number, 203);
    EXPECT_EQ(line(2).priceShift, 2);
    EXPECT_DOUBLE_EQ(line(2).unitPrice, 4.40);
}

TEST_F(LineCorrect, ADeferredCourseOfTheSaleIsOfferedAgainInItsPlace)
{
    sell(301);
    // Added through AddToSale() because sell() makes PLU lines only. The chosen course has to land
    // at position 2, between Cola and Lemonade, and not at the end.
    tAddToSaleArgs defer;
    defer.szType = tLineKind::Defer;
    defer.fromSetMenu = 1;
    defer.setMenuItemNumber = 2;
    defer.condiment = false;
    AddToSale(defer);
    sell(302);
    select(2);
    press("Line Correct");
    ASSERT_EQ(topId(), dlgs::kListDialogId);
    EXPECT_EQ(rows(), (std::vector<std::string> { language::get(25), "Fish and Chips", "Mushroom Risotto" }));
    pick("Mushroom Risotto");
    s.h.advance(50);
    EXPECT_EQ(names(), (std::vector<std::string> { "Cola", "Mushroom Risotto", "Lemonade" }));

    // A product course comes back at once.
    tAddToSaleArgs pudding = defer;
    // The copied arguments keep the Defer kind. Three lines are already in the sale, so this one
    // is selected as 4.
    pudding.fromSetMenu = 2;
    pudding.setMenuItemNumber = 1;
    AddToSale(pudding);
    select(4);
    press("Line Correct");
    EXPECT_EQ(names(), (std::vector<std::string> { "Cola", "Mushroom Risotto", "Lemonade", "Sticky Toffee Pudding" }));
    EXPECT_EQ(line(4).setMenuItemNumber, 1);
}

TEST_F(LineCorrect, EmptyingTheSaleSelectsTheLastReopenedLine)
{
    reopenedWithDeferredCourse(2, 1);
    sell(301);
    // This is position 3, after the two reopened lines. Once Cola is removed the selection falls
    // back to 2, not to 0.
    select(1);
    press("Line Correct");
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    EXPECT_EQ(Globals.nSelectedItem, 2);
}

TEST_F(LineCorrect, TheButtonShowsItsPressWhileHeldAndACancelledTouchCorrectsNothing)
{
    sell(301);
    select(1);
    menubar::tSideBarButton* button = entry("Line Correct");
    ASSERT_NE(button, nullptr);
    // press() opens toolbar k through child k + 1, so child 2 opens the second toolbar. The raw
    // touches below need the button on screen, and press() would complete the tap.
    s.tap(*dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get())->child(2));
    const dev::Point centre = dev::ScreenHarness::centreOf(*button);
    s.h.touch(dev::TouchPhase::Began, centre);
    EXPECT_TRUE(button->pressed);
    s.h.touch(dev::TouchPhase::Cancelled, centre);
    EXPECT_FALSE(button->pressed);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);
}

} // namespace
