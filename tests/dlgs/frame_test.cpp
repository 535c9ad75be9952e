/*
 * Checks the ground that the dialogs share: sizes taken from the visible screen, the register and
 * its count, the dimming overlay, stacking order, buttons and progress messages. Dialogs are
 * opened on a harness screen, and the tests then read the geometry, the stage and the counters in
 * Globals. The count can be higher than the register, since the floor plan is counted without
 * being registered, so tests that raise it by hand lower it again at the end. Changes of window
 * size or of the dialogs below take effect on open dialogs when orderDialogs() rebuilds them.
 */
#include "dialogs_support.h"

#include "core/lib/lib.h"
#include "core/text/language.h"
#include "dlgs/frame.h"

#include <cmath>

using namespace dlgtest;

namespace {

class Frame : public DialogTest {
protected:
    // The recorder is called back through a pointer to it, so it has to outlive the alert.
    dlgs::DialogRef alert(Recorder& r, const std::string& title = "Title")
    {
        return dlgs::Alert(r.details(), title, "Message", { "OK" });
    }
    // A higher index is drawn further to the front. The group must be on the stage, because the
    // optional result is used unchecked.
    std::size_t stageIndex(const dlgs::DialogRef& d) { return *h.stage().indexOf(*d); }
};

TEST_P(Frame, SizesFollowTheVisibleScreen)
{
    struct Case {
        double w, h;
    };
    for (const Case& c : { Case { 320, 480 }, Case { 480, 320 }, Case { 640, 480 } }) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        h.setWindowSize(c.w, c.h);
        dlgs::calcSizes();
        const dev::Rect v = h.screen().visibleArea();
        // For a visible area of 320 by 480 at 0,0 the dialog is 0.85 * 320 = 272 wide and 0.7 *
        // 480 = 336 high, centred on 160,240.
        const double W = std::floor(v.width), H = std::floor(v.height);
        EXPECT_DOUBLE_EQ(*Globals.dialogWidth, 0.85 * W);
        EXPECT_DOUBLE_EQ(*Globals.dialogHeight, 0.7 * H);
        EXPECT_DOUBLE_EQ(Globals.dialogX, std::floor(v.x + 0.5 * W));
        EXPECT_DOUBLE_EQ(Globals.dialogY, std::floor(v.y + 0.5 * H));
    }
    EXPECT_EQ(dlgs::isModernLook(), modern());
}

TEST_P(Frame, TheRegisterCountsEachGroupOnceAndNeverBelowZero)
{
    std::vector<std::string> logged;
    // The console writes into a local vector through a reference, so the normal output has to be
    // restored before the test returns.
    lib::setConsole([&](const std::string& line) { logged.push_back(line); });
    auto group = dlgs::DialogGroup::make("Test");
    dlgs::addDialog(group);
    dlgs::addDialog(group);
    EXPECT_EQ(count(), 1);
    dlgs::removeDialog(group);
    dlgs::removeDialog(group);
    EXPECT_EQ(count(), 0);
    dlgs::removeDialog(dlgs::DialogGroup::make("Never added"));
    EXPECT_EQ(count(), 0);
    // A count that someone else lowered too far is held at 0.
    dlgs::addDialog(group);
    // The group is still registered, so removing it would take the count to -1. It is held at 0
    // and a line is logged.
    Globals.nDialogsOnScreen = 0;
    dlgs::removeDialog(group);
    lib::setConsole(lib::writeToStdout);
    EXPECT_EQ(count(), 0);
    bool noted = false;
    for (const auto& l : logged)
        noted = noted || l.find("dialogs on screen was less than 0") != std::string::npos;
    EXPECT_TRUE(noted);
}

TEST_P(Frame, TheFirstDialogDimsTheScreenAndOnesOverItDoNot)
{
    Recorder a, b;
    auto first = alert(a);
    auto second = alert(b, "Second");
    EXPECT_NE(first->overlay, nullptr);
    EXPECT_EQ(second->overlay, nullptr);
    // Closing the lower dialog takes its dimming away, but the one left over gets an overlay only
    // with the next orderDialogs().
    releaseAlertButton(first, 1);
    EXPECT_EQ(second->overlay, nullptr);
    dlgs::orderDialogs();
    ASSERT_NE(second->overlay, nullptr);
    EXPECT_EQ(second->overlay->contentBounds(), h.screen().visibleArea());
}

TEST_P(Frame, OverTheFloorPlanOnlyAForcedDialogDims)
{
    Globals.nDialogsOnScreen = 1;  // the floor plan counts without being registered
    Recorder r;
    auto plain = alert(r);
    EXPECT_EQ(plain->overlay, nullptr);
    dlgs::tGetNumberParams p;
    p.returnDetails = r.details();
    p.forceOverlay = true;
    dlgs::GetNumber(p);
    EXPECT_NE(top()->overlay, nullptr);
    dlgs::killDialogs();
    // killDialogs lowers the count only for the dialogs it takes off, so the floor plan's 1
    // remains.
    EXPECT_EQ(count(), 1);
    Globals.nDialogsOnScreen = 0;
}

TEST_P(Frame, TheOverlaySwallowsEveryTouchAndTap)
{
    int below = 0;
    auto screen = dev::newRect(&h.stage(), 0, 0, 320, 480);
    screen->addTouchListener([&](const dev::TouchEvent&) {
        ++below;
        return true;
    });
    screen->addTapListener([&](const dev::TapEvent&) {
        ++below;
        return true;
    });
    Recorder r;
    alert(r);
    // The first point lies near the corner, away from the panel, and the second in the middle of
    // the screen, so both the overlay and the panel are tried.
    h.tap({ 5, 5 });
    h.tap({ 160, 240 });
    EXPECT_EQ(below, 0);
    releaseAlertButton(top(), 1);
    // The same touch with the alert gone shows that the listeners do work. One tap may reach both
    // of them, so the check asks only for more than 0.
    h.tap({ 5, 5 });
    EXPECT_GT(below, 0);
}

TEST_P(Frame, AfterTurningEveryDialogIsRebuiltForTheNewScreen)
{
    Recorder r;
    auto first = alert(r);
    dlgs::GetListOption(r.details(), "List", dlgs::optionsFromTexts({ "a", "b" }));
    h.setWindowSize(480, 320);
    dlgs::orderDialogs();
    const dev::Rect screen = h.screen().visibleArea();
    EXPECT_EQ(first->overlay->contentBounds(), screen);
    for (const auto& d : Globals.currentDialogs) {
        const dev::Rect panel = d->background->getBgRect();
        EXPECT_NEAR(panel.width, *Globals.dialogWidth, 0.01);
        EXPECT_NEAR(panel.centre().x, Globals.dialogX, 0.01);
        EXPECT_NEAR(panel.centre().y, Globals.dialogY, 0.01);
        EXPECT_LE(panel.bottom(), screen.bottom());
    }
}

TEST_P(Frame, AlertsOnlyFrontsJustTheAlerts)
{
    Recorder r;
    auto a = alert(r);
    auto list = dlgs::GetListOption(r.details(), "List", dlgs::optionsFromTexts({ "a", "b" }));
    // The list was opened later and so starts in front. Passing true lifts only the alerts, and
    // the plain call restores the order of opening.
    ASSERT_LT(stageIndex(a), stageIndex(list));
    dlgs::orderDialogs(true);
    EXPECT_GT(stageIndex(a), stageIndex(list));
    dlgs::orderDialogs();
    EXPECT_LT(stageIndex(a), stageIndex(list));
}

TEST_P(Frame, KillDialogsTakesEveryDialogWithoutAnAnswer)
{
    Recorder r;
    Globals.nDialogsOnScreen = 1;  // the floor plan
    alert(r);
    dlgs::GetListOption(r.details(), "List", dlgs::optionsFromTexts({ "a", "b" }));
    dlgs::tGetNumberParams p;
    p.returnDetails = r.details();
    dlgs::GetNumber(p);
    // The floor plan's 1 plus the alert, the list and the number pad.
    EXPECT_EQ(count(), 4);
    dlgs::killDialogs();
    EXPECT_TRUE(Globals.currentDialogs.empty());
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(r.count(), 0u);
    EXPECT_FALSE(Globals.bShowingGetList);
    EXPECT_FALSE(Globals.bShowingAlert);
    EXPECT_EQ(h.stage().numChildren(), 0u);
    Globals.nDialogsOnScreen = 0;
}

TEST_P(Frame, ButtonsAreSizedAndPlacedByTheirWidthRule)
{
    // Built step by step from the frame's own functions, because the buttons need an open group
    // with its panel and contents.
    auto dialog = dlgs::frame::openGroup("Test");
    dialog->background = dlgs::frame::doDialogBackground(dialog.get());
    dlgs::frame::makeContents(*dialog);
    const double dw = *Globals.dialogWidth, m = Globals.xMargins, cx = Globals.dialogX;
    auto make = [&](std::string type, std::variant<std::string, double> width) {
        dlgs::frame::buttonParams p;
        p.dialog = dialog.get();
        p.buttonType = std::move(type);
        p.buttonWidth = width;
        return dlgs::frame::doDialogButton(p)->contentBounds();
    };
    // The modern button is drawn 2 points narrower than its share.
    const double trim = modern() ? 2 : 0;
    const dev::Rect full = make("Full", std::string("full"));
    EXPECT_NEAR(full.width, dw - 2 * m - trim, 0.01);
    EXPECT_NEAR(full.centre().x, cx, 0.01);
    const dev::Rect ok = make("OK", std::string("half"));
    const dev::Rect cancel = make("Cancel", std::string("half"));
    EXPECT_NEAR(ok.width, dw * 0.5 - 2 * m - trim, 0.01);
    // The gap is one margin from each button, plus 2 points in the modern look, where both are
    // drawn narrower.
    EXPECT_NEAR(cancel.x - ok.right(), 2 * m + trim, 0.01);
    // Small numbers are shares of the dialog's width: with a width of 272, 0.5 stands for 136 and
    // 2.0 for 544, less margins and trim. 120 is taken as points, and no margins come off.
    EXPECT_NEAR(make("A", 0.5).width, dw * 0.5 - 2 * m - trim, 0.01);
    EXPECT_NEAR(make("B", 2.0).width, dw * 2 - 2 * m - trim, 0.01);
    EXPECT_NEAR(make("C", 120.0).width, 120 - trim, 0.01);
    // Both looks keep the buttons on the panel's foot.
    const dev::Rect panel = dialog->background->getBgRect();
    EXPECT_LE(ok.bottom(), panel.bottom() - 4 + 0.01);
    EXPECT_EQ(dlgs::frame::buttonLabel("OK"), language::get(71));
    EXPECT_EQ(dlgs::frame::buttonLabel("Cancel"), language::get(72));
    EXPECT_EQ(dlgs::frame::buttonLabel("Email Logs"), language::get(96));
    // A name without a translation is used as the label unchanged.
    EXPECT_EQ(dlgs::frame::buttonLabel("Print"), "Print");
    dlgs::frame::closeGroup(dialog);
    EXPECT_EQ(count(), 0);
}

TEST_P(Frame, TheClassicPanelHasItsShadowFirst)
{
    Recorder r;
    auto a = alert(r);
    if (modern()) {
        EXPECT_EQ(a->background->numChildren(), 1u);
    } else {
        ASSERT_EQ(a->background->numChildren(), 2u);
        // Child 0 is drawn first and so lies behind the panel, 3 points to the right and 3 down.
        const dev::Rect shadow = a->background->child(0)->contentBounds();
        const dev::Rect panel = a->background->child(1)->contentBounds();
        EXPECT_NEAR(shadow.x - panel.x, 3, 0.01);
        EXPECT_NEAR(shadow.y - panel.y, 3, 0.01);
    }
}

TEST_P(Frame, ProgressMessagesReplaceEachOtherAndCountWhileTheyShow)
{
    // Taking a message away when none is showing must leave the count at 0.
    dlgs::UnShowMessage();
    EXPECT_EQ(count(), 0);
    dlgs::ShowMessage("Syncing", "Step 1", true);
    dlgs::ShowMessage("Syncing", "Step 2", true);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(text("Step 1"), nullptr);
    ASSERT_NE(text("Step 2"), nullptr);
    EXPECT_EQ(text("Step 2")->align(), dev::TextAlign::Center);
    ASSERT_TRUE(dlgs::messageDialog());
    EXPECT_EQ(dlgs::messageDialog()->ID, dlgs::kMessageDialogId);
    // The rebuild has to carry the latest text over, not just the frame around it.
    dlgs::orderDialogs();
    EXPECT_NE(text("Step 2"), nullptr);
    dlgs::UnShowMessage();
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(dlgs::messageDialog());
    EXPECT_EQ(text("Step 2"), nullptr);
}

TEST_P(Frame, AProgressMessageDimsOverOneDialogButNotOverTwo)
{
    Recorder r;
    alert(r);
    dlgs::ShowMessage("Export", "", false);
    // One dialog is already open, yet the message still dims. With two alerts below it, further
    // down, it does not.
    EXPECT_NE(dlgs::messageDialog()->overlay, nullptr);
    dlgs::UnShowMessage();
    alert(r, "Another");
    dlgs::ShowMessage("Export", "", false);
    EXPECT_EQ(dlgs::messageDialog()->overlay, nullptr);
    // Two alerts and the message. killDialogs then has to clear the message's own reference as
    // well as the register.
    EXPECT_EQ(count(), 3);
    dlgs::killDialogs();
    EXPECT_FALSE(dlgs::messageDialog());
    EXPECT_EQ(count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Looks, Frame, ::testing::Bool(), lookName);

} // namespace
