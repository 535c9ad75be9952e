// Pictures of the order screen with a real sale, in both looks and orientations, for a
// person to look at (written under the build folder's screens/ when a renderer is
// installed). Each also checks that the picture holds what a user would read.
#include "orderscreen_support.h"

#include "core/text/language.h"
#include "dlgs/saledialogs.h"

namespace {

using namespace ostest;

class Snapshot : public OrderScreenTest {};

TEST_P(Snapshot, OrderScreenWithASaleShowsTheLinesTheTotalAndTheKeys)
{
    s.loadProgramming();
    s.signOn();
    s.snapshot("groups-" + caseName({ GetParam(), 0 }));
    s.tapKey("Draught");
    s.tapKey("Wrenfield Pale");
    s.tapKey("Lager");
    s.tapKey("Lager");
    Globals.bPrintReceipt = false;
    s.h.advance(10);
    s.snapshot("sale-" + caseName({ GetParam(), 0 }));
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 3);
    EXPECT_NE(s.h.findText("Wrenfield Pale"), nullptr);
    EXPECT_NE(s.h.findText("Mara Quill"), nullptr);
    auto* total = dynamic_cast<dev::Text*>(dynamic_cast<dev::Group*>(salewindow::totalsBar().get())->findByName("total"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text(), g_szCurrency + "13.60");
}

TEST_P(Snapshot, SidebarsOpenAboveTheBarAndTheOrderSidebarMakesTheSaleWindowBig)
{
    s.loadProgramming();
    s.signOn();
    s.tapKey("Starters");
    s.tapKey("Soup");
    ASSERT_EQ(Globals.nDialogsOnScreen, 0);
    MA::setCurrentSidebar(1);
    s.h.advance(5);
    s.snapshot("config-sidebar-" + caseName({ GetParam(), 0 }));
    EXPECT_TRUE(g_tToolBars[0]->isVisible());
    EXPECT_NE(s.h.findText(language::get(46)), nullptr);
    MA::setCurrentSidebar(4);
    s.h.advance(5);
    s.snapshot("order-sidebar-" + caseName({ GetParam(), 0 }));
    EXPECT_TRUE(salewindow::isBig());
    EXPECT_NE(s.h.findText(language::get(199)), nullptr);
}

// The tender prompt after too little was tendered: its long title breaks after its pause
// into two even lines, and the field and keys stand below it.
TEST_P(Snapshot, TheShortTenderPromptBreaksItsTitleWhereItReadsAndKeepsTheFieldClear)
{
    s.loadProgramming();
    s.signOn();
    saledlg::NumberDialog dialog;
    dialog.title = language::get(5);
    dialog.allowedNil = true;
    saledlg::showNumber(dialog);
    s.h.advance(10);
    s.snapshot("tender-short-" + caseName({ GetParam(), 0 }));
    dev::Text* title = s.h.findText(language::get(5));
    ASSERT_NE(title, nullptr);
    const auto& lines = title->layout().lines;
    if (lines.size() > 1) {
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_EQ(lib::strip(lines[0].text), "Not Enough Tendered...");
        EXPECT_EQ(lib::strip(lines[1].text), "Tender Amount");
    }
    ASSERT_FALSE(Globals.currentDialogs.empty());
    auto* dialogGroup = Globals.currentDialogs.back().get();
    dev::DisplayObject* band = dialogGroup->findByName("title");
    dev::DisplayObject* field = dialogGroup->findByName("numberFieldBox");
    ASSERT_TRUE(band && field);
    EXPECT_GE(field->contentBounds().y, band->contentBounds().bottom()) << "the title leaves the field clear";
    dev::DisplayObject* zero = dialogGroup->findByName("key:0");
    ASSERT_NE(zero, nullptr);
    EXPECT_LE(zero->contentBounds().bottom(), Globals.currentDialogs.back()->background->getBgRect().bottom())
        << "the keys stay within the panel";
    dlgs::killDialogs();
}

INSTANTIATE_TEST_SUITE_P(Looks, Snapshot, ::testing::ValuesIn(kAllCases), caseName);

} // namespace
