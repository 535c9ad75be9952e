// The screen shell: where the windows stand in each orientation, their stacking, the
// dialogs on screen, the pending banner and following the device's orientation.
#include "orderscreen/orderscreen_support.h"
#include "orderscreen/screenobjects.h"

namespace {

using namespace ostest;

// Expected geometry for one orientation. The values depend on each other: across times keyWidth
// fills the screen width, as 5 x 64 = 320 and 8 x 60 = 480, and five menu slots do the same, as 5
// x 64 and 5 x 96.
struct LayoutCase {
    Shape shape;
    double keyboardTop, keyboardHeight, screenWidth, keyWidth, menuSlot, across, barTop;
};

// Serves both the failure text and the test name, so it must return a plain word without blanks or
// signs.
std::string shapeName(Shape shape)
{
    return shape == Shape::Portrait ? "Portrait" : "Landscape";
}

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << shapeName(c.shape) << ": keyboard from " << c.keyboardTop << ", " << c.keyboardHeight << " high, " << c.across
        << " keys across";
}

class ShellLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ShellLayout, WindowsStandWhereTheOrientationPutsThem)
{
    const LayoutCase c = GetParam();
    // Building the screen runs the layout, so the globals read below already hold the values for
    // this shape.
    OrderScreen s(c.shape);
    auto* keys = dynamic_cast<dev::ScrollView*>(GroupsGroup.get());
    ASSERT_NE(keys, nullptr);
    EXPECT_DOUBLE_EQ(Globals.currentScreenWidth, c.screenWidth);
    EXPECT_DOUBLE_EQ(Globals.nTopOfKeyboard, c.keyboardTop);
    EXPECT_DOUBLE_EQ(keys->x(), 0);
    EXPECT_DOUBLE_EQ(keys->y(), c.keyboardTop);
    EXPECT_DOUBLE_EQ(keys->width(), c.screenWidth);
    EXPECT_DOUBLE_EQ(keys->height(), c.keyboardHeight);
    EXPECT_DOUBLE_EQ(Globals.nButtonWidth, c.keyWidth);
    EXPECT_DOUBLE_EQ(Globals.nToolbarButtonWidth, c.menuSlot);
    EXPECT_DOUBLE_EQ(buttonsAcross, c.across);

    auto* bar = dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->numChildren(), 6u) << "the background and one button per default menu";
    EXPECT_DOUBLE_EQ(bar->child(0)->y(), c.barTop);
    // Menus are placed from the right. In landscape menu 1 starts at 480 - 96 = 384 and menu 5 at
    // 0, while child 0 is the background behind them.
    EXPECT_DOUBLE_EQ(bar->child(1)->x(), c.screenWidth - c.menuSlot) << "menu 1 is rightmost";
    EXPECT_DOUBLE_EQ(bar->child(5)->x(), 0);

    // The sale window fills the space between the info strip and the keyboard, its totals
    // bar directly above the keyboard.
    dev::TableView* list = salewindow::list();
    ASSERT_NE(list, nullptr);
    EXPECT_DOUBLE_EQ(list->y(), Globals.topBarHeight);
    // The list gets what is left above the keyboard once the info strip and the totals bar are
    // taken off, so a change to either bar's height moves this value too.
    EXPECT_DOUBLE_EQ(list->height(), c.keyboardTop - Globals.topBarHeight - Globals.totalBarHeight);
    EXPECT_DOUBLE_EQ(salewindow::totalsBar()->y(), c.keyboardTop - Globals.totalBarHeight);
    EXPECT_DOUBLE_EQ(infoArea::strip()->y(), 0);

    // Back to front: keyboard, sale window, info strip, menu bar.
    auto& stage = s.h.stage();
    // A higher index on the stage is drawn further in front. The lookup result is dereferenced
    // without a check, so the object asked for must be on the stage.
    const auto at = [&](const DisplayRef& o) { return *stage.indexOf(*o); };
    EXPECT_LT(at(GroupsGroup), at(g_tOrderScreen.saleWindow));
    EXPECT_LT(at(g_tOrderScreen.saleWindow), at(salewindow::totalsBar()));
    EXPECT_LT(at(salewindow::totalsBar()), at(infoArea::strip()));
    EXPECT_LT(at(infoArea::strip()), at(g_tOrderScreen.menuBarGroup));
}

INSTANTIATE_TEST_SUITE_P(Orientations, ShellLayout,
                         ::testing::Values(LayoutCase { Shape::Portrait, 160, 480 - 64 - 160, 320, 64, 64, 5, 416 },
                                           LayoutCase { Shape::Landscape, 120, 320 - 64 - 120, 480, 60, 96, 8, 256 }),
                         [](const auto& info) { return shapeName(info.param.shape); });

TEST(ScreenShell, AWiderWindowLetterBoxesTheScreenAndTheKeyboardSpansIt)
{
    OrderScreen s;
    // The content is 320 wide, so a 400 wide window leaves 80 over, 40 on each side. The left edge
    // of the window is therefore at x = -40, and five menu slots of 400 / 5 = 80 span it.
    s.h.setWindowSize(400, 480);
    s.h.advance(5);
    EXPECT_DOUBLE_EQ(Globals.currentScreenWidth, 400);
    auto* keys = dynamic_cast<dev::ScrollView*>(GroupsGroup.get());
    ASSERT_NE(keys, nullptr);
    EXPECT_DOUBLE_EQ(keys->x(), -40);
    EXPECT_DOUBLE_EQ(keys->width(), 400);
    EXPECT_DOUBLE_EQ(Globals.nToolbarButtonWidth, 80);
    EXPECT_DOUBLE_EQ(salewindow::list()->x(), -40);
}

TEST(ScreenShell, FaceUpFaceDownAndTheSameOrientationChangeNothing)
{
    OrderScreen s;
    // Counts layout passes by the entry trace of onResize. The console also holds the passes made
    // while the screen was built, so the tests compare with a count taken beforehand.
    const auto layouts = [&] {
        return std::count_if(s.console.begin(), s.console.end(),
                             [](const std::string& l) { return l.find(">> Entering: onResize - (MAIN)") != std::string::npos; });
    };
    const auto before = layouts();
    s.h.screen().setOrientation(dev::Orientation::FaceUp);
    s.h.screen().setOrientation(dev::Orientation::FaceDown);
    // The handler is called directly with the orientation the screen already has, and false says
    // that it did nothing.
    EXPECT_FALSE(onResizeByOrientation({ dev::Orientation::Portrait }));
    EXPECT_EQ(layouts(), before);
    s.turn(Shape::Landscape);
    EXPECT_EQ(layouts(), before + 1) << "a turn lays the screen out once, though a resize comes with it";
    EXPECT_EQ(Globals.currentOrientation, "landscapeRight");
}

TEST(ScreenShell, TheBackButtonKeepsItsVisibilityAcrossALayoutPass)
{
    OrderScreen s;
    // Checked again after the first refresh, because a layout pass may put a new button into
    // g_backButton. What must survive is the visible state, not the object.
    ASSERT_TRUE(g_backButton);
    EXPECT_FALSE(g_backButton->isVisible());
    g_backButton->setVisible(true);
    refresh();
    ASSERT_TRUE(g_backButton);
    EXPECT_TRUE(g_backButton->isVisible());
    // This pass starts from a visible button and the next one from a hidden button, so the state
    // has to be carried over in both directions.
    refresh();
    g_backButton->setVisible(false);
    refresh();
    EXPECT_FALSE(g_backButton->isVisible());
}

TEST(ScreenShell, AMenuFileWithoutMenusGivesAnEmptyBarAndNoDivisionByZero)
{
    OrderScreen s;
    // An empty array is a valid menu file with no menus in it. The slot width is the screen width
    // divided by the number of menus, so zero menus need a case of their own, which gives the full
    // 320.
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, Globals.customMenuFile, "[]"));
    refresh();
    EXPECT_TRUE(menubar::customMenu.empty());
    EXPECT_DOUBLE_EQ(Globals.nToolbarButtonWidth, 320);
    auto* bar = dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->numChildren(), 1u) << "only the background";
    EXPECT_TRUE(g_tToolBars.empty());
}

class PendingBanner : public OrderScreenTest {
protected:
    // Returns the first text among the banner's children, or null when no banner is up. Call it
    // anew after anything that rebuilds the banner.
    dev::Text* bannerText()
    {
        auto* banner = dynamic_cast<dev::Group*>(pendingBanner.get());
        if (!banner)
            return nullptr;
        for (const auto& child : banner->children())
            if (auto* t = dynamic_cast<dev::Text*>(child.get()))
                return t;
        return nullptr;
    }
    // Position from back to front. The object must be on the stage, because the lookup result is
    // dereferenced unchecked.
    std::size_t at(const DisplayRef& o) { return *s.h.stage().indexOf(*o); }
};

TEST_P(PendingBanner, ShowsTheCountOnTheMenuBarAndStaysInFrontOfTheKeyboard)
{
    s.loadProgramming();
    for (int i = 0; i < 3; ++i)
        Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT/>\r\n");
    addPendingSalesButton();
    ASSERT_TRUE(pendingBanner);
    ASSERT_NE(bannerText(), nullptr);
    // rfind with start 0 can match at the beginning and nowhere else, so this asks for a text that
    // starts with "3 ". The blank keeps a count such as 30 from passing.
    EXPECT_EQ(bannerText()->text().rfind("3 ", 0), 0u) << bannerText()->text();
    const double barTop = lib::safeArea().bottom() - Globals.nToolbarButtonHeight;
    EXPECT_DOUBLE_EQ(pendingBanner->y(), barTop - kPendingBannerHeight);
    EXPECT_DOUBLE_EQ(pendingBanner->contentBounds().height, kPendingBannerHeight);

    // A layout pass rebuilds windows, and a rebuilt keyboard would land in front of the banner
    // unless the order is set again.
    refresh();
    ASSERT_TRUE(pendingBanner);
    EXPECT_GT(at(pendingBanner), at(GroupsGroup)) << "after a layout pass";
    EXPECT_LT(at(pendingBanner), at(g_tOrderScreen.menuBarGroup));

    // Opening a level brings up a new keyboard group and its menu toolbar, two more windows that
    // could cover the banner.
    s.tapKey("Draught");
    ASSERT_TRUE(g_tKeyboard);
    EXPECT_GT(at(pendingBanner), at(g_tKeyboard)) << "after a level opened";
    EXPECT_GT(at(pendingBanner), at(kb::MenuToolbar));
    orderWindows();
    EXPECT_GT(at(pendingBanner), at(g_tKeyboard));
    EXPECT_GT(at(pendingBanner), at(GroupsGroup));

    // Once the queue is empty the same call that put the banner up must remove it and clear
    // pendingBanner.
    while (Globals.PendingCommsQueue.Length() > 0)
        Globals.PendingCommsQueue.Dequeue();
    addPendingSalesButton();
    EXPECT_FALSE(pendingBanner);
}

INSTANTIATE_TEST_SUITE_P(Looks, PendingBanner, ::testing::ValuesIn(kAllCases), caseName);

TEST(ScreenShell, KillDialogsTakesEveryDialogDownAndNothingKeepsTheKeysOrTheListFlag)
{
    OrderScreen s;
    // Both callbacks write here, so a single entry after killDialogs would mean that closing was
    // passed on as an answer.
    std::vector<std::string> answers;
    dlgs::tGetNumberParams pad;
    pad.returnDetails.functionToCall = [&](const lib::Value& v, const lib::Value&, const lib::Value&, const lib::Value&) {
        answers.push_back(lib::toText(v));
    };
    dlgs::GetNumber(pad);
    returnDetails listAnswer;
    listAnswer.functionToCall = [&](const lib::Value& v, const lib::Value&, const lib::Value&, const lib::Value&) {
        answers.push_back(lib::toText(v));
    };
    dlgs::GetListOption(listAnswer, "Pick", dlgs::optionsFromTexts({ "One", "Two" }));
    dlgs::Alert({}, "Title", "Message", { "OK" });
    // Three kinds of dialog are up at once: a pad that holds the hardware keys, a list that sets
    // bShowingGetList and a plain alert. Each has something different to give back.
    ASSERT_EQ(Globals.nDialogsOnScreen, 3);
    ASSERT_TRUE(Globals.bShowingGetList);

    killDialogs();
    EXPECT_TRUE(Globals.currentDialogs.empty());
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_FALSE(Globals.bShowingGetList);
    EXPECT_TRUE(answers.empty()) << "the dialogs get no answer";

    // The hardware keys the pad held are the shell's again: a digit reaches no dialog.
    s.console.clear();
    // With the pad gone the shell handles the digit itself. It returns false and logs the key as
    // ignored, which shows that the pad's listener was really taken out.
    EXPECT_FALSE(g_NumberListener("5"));
    EXPECT_NE(s.consoleIndexOf("key ignored"), -1);
    EXPECT_TRUE(answers.empty());
}

TEST(ScreenShell, HardwareDigitsAndEnterReachAnOpenNumberPadThroughTheScreen)
{
    OrderScreen s;
    // The test connects the shell's key handler to the platform's events itself, so the keys below
    // take the whole way from the screen to the pad.
    dev::platform().events().key.add(onKeyEvent);
    // Being optional, it tells a pad that never answered from one that answered 0.
    std::optional<double> answer;
    dlgs::tGetNumberParams pad;
    pad.returnDetails.functionToCall = [&](const lib::Value& v, const lib::Value&, const lib::Value&, const lib::Value&) {
        answer = v.asNumber();
    };
    dlgs::GetNumber(pad);
    // The digits build up to 12 and code 13 is enter, which closes the pad and hands the number to
    // the callback.
    s.h.key('1');
    s.h.key('2');
    s.h.key(13);
    s.h.advance(5);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 12);
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    s.console.clear();
    s.h.key('3');
    EXPECT_NE(s.consoleIndexOf("key ignored"), -1) << "after the pad closed the keys do nothing";
}

TEST(ScreenShell, ATurnLaysTheDialogsOutForTheNewScreen)
{
    OrderScreen s;
    auto alert = dlgs::Alert({}, "Title", "Message", { "OK" });
    // The overlay is the full-screen layer behind the alert. Its size is checked below because it
    // has to follow the turn from 320 x 480 to 480 x 320.
    ASSERT_TRUE(alert && alert->overlay);
    s.turn(Shape::Landscape);
    EXPECT_DOUBLE_EQ(alert->overlay->width(), 480);
    EXPECT_DOUBLE_EQ(alert->overlay->height(), 320);
    // The last index on the stage is the front, so windows laid out again by the turn must not end
    // up above the dialog.
    EXPECT_EQ(*s.h.stage().indexOf(*alert), s.h.stage().numChildren() - 1) << "the dialog stays in front";
}

TEST(ScreenShell, WindowsRebuiltWhileADialogIsUpStayBehindIt)
{
    OrderScreen s;
    s.loadProgramming();
    auto alert = dlgs::Alert({}, "Title", "Message", { "OK" });
    // The alert is in front when it has the last index on the stage. Both numbers are read at each
    // call, since a rebuild changes them.
    const auto front = [&] { return *s.h.stage().indexOf(*alert) == s.h.stage().numChildren() - 1; };
    int step = 0;
    // These are the ways in which windows are built again while a dialog may be open. A function
    // that puts a new window on the stage belongs in this list.
    for (const auto& rebuild : std::vector<std::function<void()>> {
             [] { refresh(); }, [] { infoArea::update(); }, [] { salewindow::DrawSaleWindow(); },
             [] { kb::RebuildKeyboard(); }, [] { ResetSidebars(); }, [] { kb::showKeyBoardLevel(2); },
             [] { Globals.PendingCommsQueue.Enqueue("x"); addPendingSalesButton(); } }) {
        rebuild();
        s.h.advance(5);
        EXPECT_TRUE(front()) << "rebuild " << step;
        // A lambda has no name to print, so the running number tells which entry failed, counted
        // from 0.
        ++step;
    }
}

TEST(ScreenShell, AFullRefreshRebuildsTheBarAndTheSaleWindowAndCountsTheLines)
{
    OrderScreen s;
    s.loadProgramming();
    s.signOn();
    s.tapKey("Draught");
    s.tapKey("Lager");
    ASSERT_EQ(salewindow::list()->rowCount(), 1u);
    // Keeps a reference of its own to the old bar, so the object can still be asked whether it was
    // removed after refresh has put a new one in its place.
    const DisplayRef oldBar = g_tOrderScreen.menuBarGroup;
    refresh();
    EXPECT_NE(g_tOrderScreen.menuBarGroup, oldBar);
    EXPECT_TRUE(oldBar->isRemoved());
    // The sale window is built again from the sale, so the one line must be there once: neither
    // lost nor added a second time.
    EXPECT_EQ(salewindow::list()->rowCount(), 1u);
    ASSERT_TRUE(Globals.nCurrentScreen);
    // The refresh takes the open keyboard level down with the rest and has to open the same level
    // again, so the clerk stays where he was.
    EXPECT_EQ(*Globals.nCurrentScreen, 1) << "the open level is opened again";
    EXPECT_TRUE(g_tKeyboard);
}

} // namespace

namespace {

TEST(ReceiptHeader, TheTillsLogoLinesMendedCentredAndInOrder)
{
    ostest::OrderScreen s(ostest::Shape::Portrait, true, false);
    Globals.nReceiptWidth = 20;
    EXPECT_EQ(getReceiptHeader(), "") << "no logo lines";
    const std::string code = "\u00A7";
    // The rows are given out of order on purpose. Row 1 must come first, row 5 must be left out,
    // and the style code that row 1 opens but does not close must be closed at its end.
    g_tLogo = { { "3", "Tel 0123" }, { "1", code + "DInn" }, { "5", "not a header line" } };
    // "Tel 0123" has 8 characters, so on a width of 20 it gets (20 - 8) / 2 = 6 blanks in front.
    EXPECT_EQ(getReceiptHeader(), std::string(7, ' ') + code + "DInn" + code + "d\n" + std::string(6, ' ') + "Tel 0123\n");
}

} // namespace
