// The sale window: rows of the reopened check and of the sale, the selection, swipes, the
// double tap to the big window, and the totals bar.
#include "orderscreen_support.h"
#include "orderscreen/screenobjects.h"

namespace {

using namespace ostest;

// Builds a line with price shift and level 1. The net price is the unit price and is not
// multiplied by the quantity. Tests that depend on a programmed item pass its number; the others
// leave it at 0.
tSaleItem line(const std::string& name, double qty, double price, tLineKind file = tLineKind::PLU, int number = 0)
{
    tSaleItem l;
    l.name = name;
    l.qty = qty;
    l.unitPrice = price;
    l.netPrice = price;
    l.file = file;
    l.number = number;
    l.priceShift = 1;
    l.priceLevel = 1;
    return l;
}

// Replaces the lines and recounts, since the counts and totals are kept apart from the lines
// themselves. Nothing is redrawn, so a test calls refresh() before it looks at the window.
void setSale(std::vector<tSaleItem> lines)
{
    g_tCurrentSale.tItems = std::move(lines);
    recountSale();
}

// The totals are given separately and need not match the lines. The number of items is left alone,
// so a test that wants the reopened items counted in the totals bar sets nNumberOfItems itself.
void setReopened(std::vector<tSaleItem> lines, double total = 0, double tax = 0, double service = 0)
{
    g_tOldCheckItems.lines = std::move(lines);
    g_tOldCheckItems.nNumOfLines = static_cast<int>(g_tOldCheckItems.lines.size());
    g_tOldCheckItems.nTotalPrice = total;
    g_tOldCheckItems.nTaxAmount = tax;
    g_tOldCheckItems.nServiceCharge = service;
}

class SaleWindow : public OrderScreenTest {
protected:
    dev::Group* row(std::size_t index) { return salewindow::list()->renderedRow(index); }
    // Gives null both when the row is not rendered and when it holds no text of that name. Tests
    // use this to show that a column was left out.
    dev::Text* inRow(std::size_t index, const std::string& name)
    {
        dev::Group* r = row(index);
        return r ? dynamic_cast<dev::Text*>(r->findByName(name)) : nullptr;
    }
    // The placeholder turns a missing text into a readable mismatch instead of a null access.
    std::string totalsText(const std::string& name)
    {
        auto* t = dynamic_cast<dev::Text*>(dynamic_cast<dev::Group*>(salewindow::totalsBar().get())->findByName(name));
        return t ? t->text() : "<none>";
    }
    // Dereferences the row, so it may be asked only for one that is rendered. The point is a copy
    // and stays usable after a redraw, as long as the row keeps its place.
    dev::Point rowCentre(std::size_t index) { return dev::ScreenHarness::centreOf(*row(index)); }
};

TEST_P(SaleWindow, WithNoLinesTheTotalsBarShowsZeroItemsAndZeroMoney)
{
    EXPECT_EQ(salewindow::list()->rowCount(), 0u);
    EXPECT_EQ(totalsText("itemCount"), " 0");
    EXPECT_EQ(totalsText("total"), g_szCurrency + "0.00");
    EXPECT_NE(s.h.findText(language::get(191)), nullptr);
    EXPECT_NE(s.h.findText(language::get(192)), nullptr);
}

// A discount of nothing is a price of minus zero; neither the line nor the totals may read
// "-0.00", while a real discount keeps its sign.
TEST_P(SaleWindow, NoAmountNeverShowsAsANegativeZero)
{
    struct Case {
        double price;
        const char* shown;
    };
    // Minus zero compares equal to zero but formats with a sign, and -0.004 becomes a signed zero
    // once rounded to two decimals. The -2.5 case makes sure that the cure does not drop the sign
    // of real amounts.
    for (const Case& c : { Case { -0.0, "0.00" }, Case { -0.004, "0.00" }, Case { -2.5, "-2.50" }, Case { 0.0, "0.00" } }) {
        setSale({ line(language::get(28), 1, c.price, tLineKind::DiscountAmount) });
        refresh();
        EXPECT_EQ(inRow(0, "price")->text(), g_szCurrency + c.shown) << c.price;
        EXPECT_EQ(totalsText("total"), g_szCurrency + c.shown) << c.price;
    }
    // A count taken down to nothing by a negative quantity.
    setSale({});
    // Written after setSale, because a recount could overwrite it.
    g_tCurrentSale.nNumberOfItems = -0.0;
    refresh();
    EXPECT_EQ(totalsText("itemCount"), " 0");
}

// The selection number runs on through both lists: three reopened lines and two new ones make the
// last row, index 4, item 5, and row 1 item 2.
TEST_P(SaleWindow, ReopenedLinesComeFirstWithADividerAndARowTapSelectsByItsNumber)
{
    s.loadProgramming(false);
    setReopened({ line("Old A", 1, 1), line("Old B", 1, 2), line("Old C", 1, 3) }, 6);
    setSale({ line("New A", 1, 4), line("New B", 1, 5) });
    refresh();
    dev::TableView* list = salewindow::list();
    ASSERT_EQ(list->rowCount(), 5u);
    // Index 2 is the last reopened line, so the divider falls between the old lines and the new
    // ones.
    EXPECT_EQ(list->rowOptions(2).lineColor, salewindow::Colours.saleWindowDivider);
    EXPECT_FALSE(list->rowOptions(3).lineColor) << "no separator shows under the other rows";
    EXPECT_EQ(inRow(0, "name")->text(), "Old A");
    EXPECT_EQ(inRow(4, "name")->text(), "New B");
    s.tap(rowCentre(4));
    EXPECT_EQ(Globals.nSelectedItem, 5);
    EXPECT_EQ(list->rowOptions(4).colors.normal, salewindow::Colours.saleWindowBgSelected);
    if (modern()) {
        // The extra parentheses keep the commas of the braced colour from being read as separate
        // macro arguments.
        EXPECT_EQ(inRow(4, "name")->color(), (dev::Color { 1, 1, 1, 1 }));
    } else {
        // The classic look keeps the white row and shows the selection in red.
        EXPECT_EQ(list->rowOptions(4).colors.normal, (dev::Color { 1, 1, 1, 1 }));
        EXPECT_EQ(inRow(4, "name")->color(), (dev::Color { 1, 0, 0, 1 }));
        EXPECT_EQ(inRow(3, "name")->color(), (dev::Color { 0, 0, 0, 1 }));
    }
    s.tap(rowCentre(1));
    EXPECT_EQ(Globals.nSelectedItem, 2);
    // Selecting a reopened line may draw the window anew, so the list is looked up again.
    EXPECT_EQ(salewindow::list()->rowOptions(4).colors.normal, salewindow::Colours.saleWindowBg);
}

// Began is sent without Ended, so the selection can come only from the hold. It is still unset at
// 100 ms and made by 120 ms, which brackets the delay.
TEST_P(SaleWindow, AHeldTouchSelectsTheRowAfterTheDelay)
{
    setSale({ line("One", 1, 1), line("Two", 1, 2) });
    refresh();
    // Cleared after the redraw so that a selection already in place cannot pass for the one made
    // by the touch.
    Globals.nSelectedItem = 0;
    const dev::Point p = rowCentre(1);
    s.h.touch(dev::TouchPhase::Began, p);
    s.h.advance(100);
    EXPECT_EQ(Globals.nSelectedItem, 0);
    s.h.advance(20);
    EXPECT_EQ(Globals.nSelectedItem, 2);
    // Lifts the finger so that no touch is left open at the end of the test.
    s.h.touch(dev::TouchPhase::Ended, p);
}

TEST_P(SaleWindow, AUsedDeferredCourseCannotBeSelectedByATap)
{
    setReopened({ line("Course", 0, 0, tLineKind::UsedDefer) });
    refresh();
    Globals.nSelectedItem = 0;
    s.tap(rowCentre(0));
    EXPECT_EQ(Globals.nSelectedItem, 0);
}

// The two condiments differ only in price. Both go without a quantity, but only the one priced
// zero loses its price as well; the 0.50 one still has to show what it adds to the bill.
TEST_P(SaleWindow, ACondimentPricedZeroIsIndentedWithoutQuantityOrPrice)
{
    tSaleItem mixer = line("Tonic", 1, 0, tLineKind::PLU, 801);
    mixer.condiment = true;
    tSaleItem paid = line("Soda", 1, 0.5, tLineKind::PLU, 802);
    paid.condiment = true;
    setSale({ line("Gin", 1, 4, tLineKind::PLU, 104), mixer, paid });
    refresh();
    EXPECT_EQ(inRow(1, "name")->text(), "   Tonic");
    EXPECT_EQ(inRow(1, "qty"), nullptr);
    EXPECT_EQ(inRow(1, "price"), nullptr);
    EXPECT_EQ(inRow(2, "price")->text(), g_szCurrency + "0.50");
    EXPECT_EQ(inRow(2, "qty"), nullptr);
    EXPECT_EQ(inRow(0, "qty")->text(), "1");
}

TEST_P(SaleWindow, TheNameColumnMakesRoomForTheWidestQuantity)
{
    setSale({ line("Many", 12, 1), line("Few", 2, 1) });
    refresh();
    const double leftInset = kb::leftInset();
    // The column starts no nearer than 32.5 plus the inset, and moves right when the widest
    // quantity needs more. The W in front of 12 adds the width of one broad letter as spacing. The
    // row with quantity 2 starts its name at the same place, so the names line up.
    const double widest = dev::fontMetrics().advance({ Globals.szSaleFont, 13, false }, "W12");
    EXPECT_DOUBLE_EQ(inRow(0, "name")->x(), std::max(32.5 + leftInset, widest));
    EXPECT_DOUBLE_EQ(inRow(1, "name")->x(), inRow(0, "name")->x());
    // The price's right edge: the list's width less the margin.
    EXPECT_NEAR(inRow(0, "price")->x() + inRow(0, "price")->width(), salewindow::list()->width() - 5, 1e-9);
}

TEST_P(SaleWindow, SwipesChangeTheQuantityOfTheLineSwipedAndSelectIt)
{
    s.loadProgramming();
    s.signOn();
    s.tapKey("Draught");
    s.tapKey("Lager");
    s.tapKey("Wrenfield Pale");
    g_tCurrentSale.line(1).qty = 3;
    recountSale();
    refresh(true);
    ASSERT_EQ(Globals.nSelectedItem, 2);
    const dev::Point p = rowCentre(0);
    s.h.swipe(p, { p.x - 120, p.y });
    s.h.advance(10);
    EXPECT_EQ(Globals.nSelectedItem, 1);
    EXPECT_EQ(g_tCurrentSale.line(1).qty, 2);
    EXPECT_EQ(inRow(0, "qty")->text(), "2");
    s.h.swipe(p, { p.x + 120, p.y });
    s.h.advance(10);
    EXPECT_EQ(g_tCurrentSale.line(1).qty, 3);
    // Three of the first line and one of the second.
    EXPECT_EQ(totalsText("itemCount"), " 4");
    // A swipe left on a single item removes the line.
    const dev::Point q = rowCentre(1);
    s.h.swipe(q, { q.x - 120, q.y });
    s.h.advance(10);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);
    EXPECT_EQ(salewindow::list()->rowCount(), 1u);
}

// A swipe to the right goes from shift 1 to shift 2, which changes both the name and the price,
// and one to the left goes back. A shift that is not set counts as 1.
TEST_P(SaleWindow, WithSwipeActionTwoASwipeStepsThroughThePriceShifts)
{
    s.loadProgramming();
    s.signOn();
    Globals.swipeAction = 2;
    s.tapKey("Wine");
    s.tapKey("House Red");
    const dev::Point p = rowCentre(0);
    s.h.swipe(p, { p.x + 120, p.y });
    s.h.advance(10);
    EXPECT_EQ(g_tCurrentSale.line(1).priceShift.value_or(1), 2);
    EXPECT_EQ(inRow(0, "name")->text(), "Small House Red");
    EXPECT_EQ(inRow(0, "price")->text(), g_szCurrency + "4.20");
    s.h.swipe(p, { p.x - 120, p.y });
    s.h.advance(10);
    EXPECT_EQ(g_tCurrentSale.line(1).priceShift.value_or(1), 1);
}

// A name longer than its row has room for ends with an ellipsis before the seat and the
// price, whose backing would otherwise cut it off mid-word, in the small and the big window.
TEST_P(SaleWindow, ALongNameEndsWithAnEllipsisBeforeTheSeatAndThePrice)
{
    s.loadProgramming();
    s.signOn();
    // A substitute line shows the set menu part it belongs to in brackets after its name, which
    // makes it long enough to be cut in the narrower layouts.
    tSaleItem subst = line(language::get(30), 1, 2, tLineKind::Substitute);
    subst.fromSetMenu = 1;
    subst.setMenuItemNumber = 1;
    tSaleItem seated = line("Pan-fried sea bass with crushed new potatoes, samphire and a lemon butter sauce", 1, 16.5, tLineKind::PLU, 9901);
    seated.seat = 3;
    setSale({ line("Soup", 1, 6.5, tLineKind::PLU, 9902), subst, seated });
    const std::string ellipsis = "\xE2\x80\xA6";
    // Indexed by row, so the order must follow the lines given to setSale above.
    const std::string whole[] = { "Soup", language::get(30) + "(Lunch Starters)", seated.name };
    // The small window has to come first, because the sidebar opened for the big one is not closed
    // again.
    for (bool big : { false, true }) {
        SCOPED_TRACE(big ? "big window" : "small window");
        refresh();
        if (big)
            MA::setCurrentSidebar(4);
        s.h.advance(5);
        ASSERT_EQ(salewindow::isBig(), big);
        EXPECT_EQ(inRow(0, "name")->text(), "Soup") << "a name that fits is left whole";
        for (std::size_t row : { 1u, 2u }) {
            dev::Text* name = inRow(row, "name");
            dev::Text* price = inRow(row, "price");
            ASSERT_TRUE(name && price);
            if (name->text().ends_with(ellipsis))
                EXPECT_TRUE(whole[row].starts_with(name->text().substr(0, name->text().size() - ellipsis.size())));
            else
                EXPECT_EQ(name->text(), whole[row]);
            // A gap of 5 is kept before the price. The bounds are those of the drawn text, so this
            // also catches a name that was shortened but not by enough.
            EXPECT_LE(name->contentBounds().right(), price->contentBounds().x - 5) << name->text();
            if (dev::Text* seat = inRow(row, "seat")) {
                EXPECT_LE(name->contentBounds().right(), seat->contentBounds().x) << name->text();
            }
        }
        EXPECT_TRUE(inRow(2, "name")->text().ends_with(ellipsis)) << "too long for any window";
        if (big && !landscape()) {
            EXPECT_TRUE(inRow(1, "name")->text().ends_with(ellipsis)) << "the big window's sidebar takes its room";
        }
        EXPECT_NE(inRow(2, "seat"), nullptr);
        if (big)
            s.snapshot("salewindow-long-names-big-" + describe(GetParam()));
    }
}

// A pair 300 ms apart counts as a double tap and a pair 500 ms apart does not. The same point
// serves throughout, as it lies within the list in both sizes.
TEST_P(SaleWindow, ADoubleTapOpensTheOrderSidebarAndTheBigWindowAndAnotherClosesThem)
{
    s.loadProgramming();
    s.tapKey("Draught");
    // Noted before anything opens, to compare with the height after the window has closed again.
    const double smallHeight = salewindow::list()->height();
    const dev::Point p = dev::ScreenHarness::centreOf(*salewindow::list());
    s.tap(p);
    s.h.advance(300);
    s.tap(p);
    ASSERT_TRUE(g_tOrderScreen.orderToolBar);
    EXPECT_TRUE(g_tOrderScreen.orderToolBar->isVisible());
    EXPECT_TRUE(salewindow::isBig());
    EXPECT_GT(salewindow::list()->height(), smallHeight);
    EXPECT_FALSE(g_tKeyboard) << "the keyboard is hidden";
    EXPECT_FALSE(GroupsGroup->isVisible());
    // The totals bar rests on the toolbar, so its top is the bottom of the safe area less the
    // heights of both bars.
    const double barTop = lib::safeArea().bottom() - Globals.nToolbarButtonHeight;
    EXPECT_DOUBLE_EQ(salewindow::totalsBar()->y(), barTop - Globals.totalBarHeight);

    // Two touches too far apart are no double tap.
    s.h.advance(1000);
    s.tap(p);
    s.h.advance(500);
    s.tap(p);
    EXPECT_TRUE(g_tOrderScreen.orderToolBar->isVisible());
    // The last tap of the pair that was too slow still counts as a first tap, so one more within
    // 100 ms completes a double tap and closes the window.
    s.h.advance(100);
    s.tap(p);
    EXPECT_FALSE(g_tOrderScreen.orderToolBar->isVisible());
    EXPECT_FALSE(salewindow::isBig());
    EXPECT_DOUBLE_EQ(salewindow::list()->height(), smallHeight);
    ASSERT_TRUE(g_tKeyboard) << "the level shown before comes back";
    EXPECT_EQ(*Globals.nCurrentScreen, 1);
}

// The clock does not move between the taps, so by time alone the two on the list would make a
// pair. Only the key touched in between can break it.
TEST_P(SaleWindow, ATouchOnAKeyBetweenTwoTapsEndsTheDoubleTap)
{
    s.loadProgramming();
    const dev::Point p = dev::ScreenHarness::centreOf(*salewindow::list());
    s.tap(p);
    s.tap(dev::ScreenHarness::centreOf(*s.h.findText("Wine")));
    s.tap(p);
    EXPECT_FALSE(g_tOrderScreen.orderToolBar->isVisible());
}

// More lines than the window holds: the newest shows whole at the foot, the top row shows
// whole as well (never half a line under the info strip), and a shade along the top says
// that more lines lie above; scrolled to the top, the shade goes.
TEST_P(SaleWindow, AFullWindowShowsWholeRowsAndSaysMoreLieAbove)
{
    std::vector<tSaleItem> lines;
    for (int i = 1; i <= 20; ++i)
        lines.push_back(line("Line " + std::to_string(i), 1, 1.0, tLineKind::PLU, 101));
    // Twenty lines are meant to overflow the window in each layout; the check on the offset below
    // stops the test if they ever fit.
    setSale(lines);
    salewindow::DrawSaleWindow();
    s.h.advance(500);
    s.snapshot("salewindow-full-" + describe(GetParam()));
    dev::TableView* list = salewindow::list();
    const double offset = list->scrollOffset().y;
    ASSERT_GT(offset, 0) << "the window holds fewer than 20 rows";
    // Finds the last row that starts at or above the scroll offset, which is the one at the top
    // edge. With rows 40 high and an offset of 320 that is row 8, whose top is exactly 320; an
    // offset of 330 would also give row 8, but cut by 10.
    std::size_t first = 0;
    while (first + 1 < list->rowCount() && list->rowTop(first + 1) <= offset)
        ++first;
    EXPECT_DOUBLE_EQ(list->rowTop(first), offset) << "the top row shows whole";
    EXPECT_LE(list->rowTop(19) + list->rowOptions(19).height, offset + list->height() + 1e-9) << "the newest line shows whole";
    dev::DisplayObject* shade = list->findByName("moreAbove");
    ASSERT_NE(shade, nullptr) << "a sign of the lines above";
    EXPECT_TRUE(shade->isVisible());
    EXPECT_DOUBLE_EQ(shade->contentBounds().y, list->contentBounds().y) << "along the top of the window";
    // The same shade object is kept and only shown or hidden, so scrolling back down must bring it
    // back.
    list->scrollToTop();
    EXPECT_FALSE(shade->isVisible()) << "nothing lies above the first line";
    list->scrollToBottom();
    EXPECT_TRUE(shade->isVisible());
}

TEST_P(SaleWindow, TheTotalIncludesTheReopenedCheckWithTaxAndService)
{
    setReopened({ line("Old", 2, 5) }, 10, 1.5, 1);
    setSale({ line("New", 1, 5) });
    refresh();
    EXPECT_EQ(totalsText("total"), g_szCurrency + "17.50");
    EXPECT_EQ(totalsText("itemCount"), " 1");
    // The count was 1 because the reopened check had no item count yet; 2 old items and 1 new one
    // make 3. The bar alone is redrawn from here on, so redrawTotal has to read the figures
    // afresh.
    g_tOldCheckItems.nNumberOfItems = 2;
    salewindow::redrawTotal();
    EXPECT_EQ(totalsText("itemCount"), " 3");
    Globals.currencyDP = 3;
    salewindow::redrawTotal();
    EXPECT_EQ(totalsText("total"), g_szCurrency + "17.500");
}

TEST_P(SaleWindow, ALineWithAllergensShowsTheMarkAndItsListWithoutImagesPastOurOwn)
{
    s.loadProgramming(false);
    Globals.showAllergenWarningIconItem = true;
    tSaleItem l = line("Cake", 1, 5, tLineKind::PLU, 601);
    // Bit n stands for allergen n + 1, so bits 0 and 19 are allergens 1 and 20. Their names are
    // looked up in the same step: text 330 for the first and 330 + 19 = 349 for the twentieth.
    l.allergens = tAllergens { true, (1u << 0) | (1u << 19) };  // allergens 1 and 20
    setSale({ l });
    refresh();
    dev::DisplayObject* mark = row(0)->findByName("allergenMark");
    ASSERT_NE(mark, nullptr);
    s.tap(*mark);
    ASSERT_EQ(Globals.nDialogsOnScreen, 1) << "a list of two allergens";
    EXPECT_NE(s.h.findText(language::get(330)), nullptr);
    EXPECT_NE(s.h.findText(language::get(349)), nullptr);
}

// Without this the TEST_P bodies above would not run at all. A case added to kAllCases is taken up
// by every one of them.
INSTANTIATE_TEST_SUITE_P(Looks, SaleWindow, ::testing::ValuesIn(kAllCases), caseName);

} // namespace
