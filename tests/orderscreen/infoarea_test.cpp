// The info strip: its texts, the link icon, the allergen icon and what its zones do.
#include "orderscreen_support.h"

#include "device/tableview.h"
#include "sale/clerks.h"

namespace {

using namespace ostest;

// Checks the info strip by putting the sale, the clerk and the link flags into a known state, then
// reading the strip's texts and icons or tapping its zones and looking at the dialogs that open.
// The state lives in Globals and g_tCurrentSale, which the strip reads. After writing to it
// directly, a test calls infoArea::update() or signs a clerk on before it looks at the strip. The
// tests run once for each entry of kAllCases, so tap points are worked out from the safe area
// instead of being fixed.
class InfoStrip : public OrderScreenTest {
protected:
    dev::Image* linkIcon()
    {
        // The strip is looked up afresh on each call, so no pointer is kept across an update(). A
        // missing strip, one that is not a group and a missing icon all give nullptr.
        auto* strip = dynamic_cast<dev::Group*>(infoArea::strip().get());
        return strip ? dynamic_cast<dev::Image*>(strip->findByName("commsStatus")) : nullptr;
    }
    // The zones from left to right: price level, clerk, table.
    dev::Point zone(int i)
    {
        const dev::Rect safe = lib::safeArea();
        // These are the middles of a quarter, a half and a quarter of the width: with a safe area
        // 400 wide starting at 0, the taps land at 50, 200 and 350. The index must be 0 to 2.
        const double centres[] = { 0.125, 0.5, 0.875 };
        return { safe.x + centres[i] * safe.width, safe.y + Globals.topBarHeight / 2 };
    }
    bool shows(const std::string& text) { return s.h.findText(text) != nullptr; }
};

TEST_P(InfoStrip, ShowsThePriceLevelTheClerkAndTheTable)
{
    s.loadProgramming();
    EXPECT_TRUE(shows("Standard"));
    EXPECT_TRUE(shows(language::get(190))) << "nobody signed on";
    EXPECT_TRUE(shows(language::get(193)));
    g_tCurrentSale.nPriceLevel = 5;
    // No update() follows, so the strip has to be current after the sign-on alone.
    s.signOn(2);
    EXPECT_TRUE(shows(*fixedCharacter(26)));
    EXPECT_TRUE(shows("Tobias Fenn"));

    struct Case {
        std::string number;
        bool check;
        std::string shown;
    };
    // The check flag chooses the text before the number, 396 for a check and 193 for a table. Both
    // "0" and an empty number mean no table, and then text 193 stands alone even with the check
    // flag set.
    const Case cases[] = {
        { "12", true, language::get(396) + "12" }, { "7", false, language::get(193) + "7" },
        { "0", false, language::get(193) },       { "", true, language::get(193) },
    };
    for (const Case& c : cases) {
        g_tCurrentSale.nTableNumber = c.number;
        g_tCurrentSale.bTableIsCheck = c.check;
        infoArea::update();
        EXPECT_EQ(infoArea::tableText(), c.shown) << "table \"" << c.number << "\"";
        EXPECT_TRUE(shows(c.shown));
    }
}

TEST_P(InfoStrip, WithoutFixedCharactersThePriceZoneShowsABlank)
{
    // The programming is deliberately not loaded, so the price level has no name to show; the
    // result is one space, not an empty string.
    infoArea::update();
    EXPECT_EQ(infoArea::priceLevelText(), " ");
}

TEST_P(InfoStrip, TheLinkIconLightsForTillAndPrinterExchangesButNotForACardPayment)
{
    struct Case {
        bool comms, background, printer, card, lit;
    };
    // Each row sets at most one flag, so every flag is tried on its own and none can hide behind
    // another.
    const Case cases[] = {
        { false, false, false, false, false }, { true, false, false, false, true }, { false, true, false, false, true },
        { false, false, true, false, true },   { false, false, false, true, false },
    };
    for (const Case& c : cases) {
        Globals.inComms = c.comms;
        Globals.inBackgroundComms = c.background;
        Globals.inPrinterComms = c.printer;
        Globals.inEFTComms = c.card;
        infoArea::update();
        ASSERT_NE(linkIcon(), nullptr);
        ASSERT_TRUE(linkIcon()->tint());
        // The icon stays in the strip when unlit and is only made transparent, which is why it
        // must be found in every case.
        EXPECT_EQ(linkIcon()->tint()->a, c.lit ? 1 : 0);
        EXPECT_DOUBLE_EQ(linkIcon()->contentBounds().right(), lib::safeArea().right());
    }
    Globals.inComms = Globals.inBackgroundComms = Globals.inPrinterComms = Globals.inEFTComms = false;
}

TEST_P(InfoStrip, AResidueBelowOneMinorUnitIsClearedFromTheTotal)
{
    // update() changes the sale itself, not just the display: 0.004 and -0.004 both become exactly
    // 0, while 0.01, a whole minor unit, must survive.
    for (double residue : { 0.004, -0.004 }) {
        g_tCurrentSale.nTotalPrice = residue;
        infoArea::update();
        EXPECT_EQ(g_tCurrentSale.nTotalPrice, 0);
    }
    g_tCurrentSale.nTotalPrice = 0.01;
    infoArea::update();
    EXPECT_EQ(g_tCurrentSale.nTotalPrice, 0.01);
}

TEST_P(InfoStrip, TheClerkZoneAsksForTheClerkNumberWhenNobodyIsSignedOn)
{
    s.loadProgramming();
    s.tap(zone(1));
    ASSERT_EQ(Globals.nDialogsOnScreen, 1);
    EXPECT_EQ(Globals.currentDialogs.back()->ID, dlgs::kNumberPadDialogId);
    EXPECT_TRUE(shows(language::get(1)));
}

TEST_P(InfoStrip, AClerkSignedOnIsSignedOffByTheClerkZoneUnlessTheSaleHasLines)
{
    s.loadProgramming();
    s.signOn();
    s.tap(zone(1));
    EXPECT_EQ(Globals.nCurrentClerk, 0);
    EXPECT_TRUE(shows(language::get(190)));
}

TEST_P(InfoStrip, PriceLevelChangesFollowTheSettingAndTheClerk)
{
    s.loadProgramming();
    Globals.allowPriceLevelChange = false;
    s.tap(zone(0));
    ASSERT_EQ(Globals.nDialogsOnScreen, 1);
    EXPECT_EQ(Globals.currentDialogs.back()->message, language::get(190));
    // Closing the dialog lets the next count of 1 stand for the next tap alone.
    killDialogs();
    s.signOn();
    s.tap(zone(0));
    ASSERT_EQ(Globals.nDialogsOnScreen, 1);
    EXPECT_EQ(Globals.currentDialogs.back()->message, language::get(189));
    killDialogs();

    Globals.allowPriceLevelChange = true;
    s.tap(zone(0));
    ASSERT_EQ(Globals.nDialogsOnScreen, 1) << "the list of price levels";
    EXPECT_TRUE(shows("Happy Hour"));
    killDialogs();
    // The clerk is removed directly while changes are still allowed. Unlike the first tap of this
    // test, made with changes forbidden, this one opens no message either.
    Globals.nCurrentClerk = 0;
    s.tap(zone(0));
    EXPECT_EQ(Globals.nDialogsOnScreen, 0) << "nothing without a clerk";
}

TEST_P(InfoStrip, ChoosingTheTerminalsLevelAfterAClerksDefaultPutsTheSaleAtIt)
{
    s.loadProgramming();
    Globals.allowPriceLevelChange = true;
    ASSERT_EQ(Globals.nCurrentPriceLevel, 1);
    SignOnClerk(3333);  // a clerk whose own level is 2
    ASSERT_EQ(g_tCurrentSale.nPriceLevel, 2);
    // The terminal is at level 1 and the clerk has moved the sale to 2. Code that compared the
    // choice only with nCurrentPriceLevel would see no change and leave the sale at 2.
    s.tap(zone(0));
    ASSERT_FALSE(Globals.currentDialogs.empty());
    auto list = Globals.currentDialogs.back();
    ASSERT_EQ(list->ID, dlgs::kListDialogId);
    auto* view = dynamic_cast<dev::TableView*>(list->findByName("list"));
    ASSERT_NE(view, nullptr);
    // Only a row that has been rendered can be tapped, so this is checked before the pointer is
    // used.
    ASSERT_NE(view->renderedRow(0), nullptr);
    s.tap(*view->renderedRow(0));
    s.h.advance(200);
    dev::DisplayObject* ok = list->findByName("button:" + language::get(71));
    ASSERT_NE(ok, nullptr);
    s.tap(*ok);
    EXPECT_EQ(g_tCurrentSale.nPriceLevel, 1) << "the level chosen is the sale's level";
    EXPECT_EQ(infoArea::priceLevelText(), "Standard");
    EXPECT_TRUE(shows("Standard"));
}

TEST_P(InfoStrip, ZonesDoNothingWhileTheTillLinkIsBusyOrADialogIsUp)
{
    s.loadProgramming();
    Globals.inComms = true;
    s.tap(zone(1));
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    // The flag is cleared so that the second half tests the open dialog alone.
    Globals.inComms = false;
    dlgs::Alert({}, "", "up", { "OK" });
    s.tap(zone(2));
    // The alert already counts as one, so a count still at 1 shows that the tap added nothing.
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);
}

TEST_P(InfoStrip, TheAllergenIconShowsOnlyForAllergensOnTheSaleItself)
{
    s.loadProgramming(false);
    Globals.showAllergenWarningIconSale = true;
    tSaleItem reopened;
    reopened.name = "Old";
    reopened.file = tLineKind::PLU;
    reopened.allergens = tAllergens { true, 1u };
    // The line goes among the old check's items, not into the current sale, so its allergen must
    // not bring up the icon.
    g_tOldCheckItems.lines = { reopened };
    g_tOldCheckItems.nNumOfLines = 1;
    infoArea::update();
    auto* strip = dynamic_cast<dev::Group*>(infoArea::strip().get());
    EXPECT_EQ(strip->findByName("allergenSaleIcon"), nullptr);

    tSaleItem sold = reopened;
    sold.name = "New";
    // Bit n - 1 stands for allergen n, so 32 uses the top bit of a 32-bit mask.
    sold.allergens = tAllergens { true, (1u << 2) | (1u << 31) };  // 3 and 32
    g_tCurrentSale.tItems = { sold };
    // The lines were assigned directly, so the sale is recounted before the strip is updated from
    // it.
    recountSale();
    infoArea::update();
    strip = dynamic_cast<dev::Group*>(infoArea::strip().get());
    dev::DisplayObject* icon = strip->findByName("allergenSaleIcon");
    ASSERT_NE(icon, nullptr);
    s.tap(*icon);
    ASSERT_EQ(Globals.nDialogsOnScreen, 1);
    EXPECT_TRUE(shows(language::get(332)));
    // The two texts follow 329 + n: allergen 3 gives 332 and allergen 32 gives 361.
    EXPECT_TRUE(shows(language::get(361))) << "allergen 32 is listed, without an image of ours";
}

// Without this line the TEST_P bodies above would not be run for any look.
INSTANTIATE_TEST_SUITE_P(Looks, InfoStrip, ::testing::ValuesIn(kAllCases), caseName);

} // namespace
