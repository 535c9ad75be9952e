/*
 * Drives the on-screen keyboard with simulated touches and checks the text it holds, the events
 * its listener hears and the lines it logs. The fixture resets Globals and captures the console
 * before a test starts; the test then builds a keyboard with make(), which also draws a layout,
 * and taps keys by label. tap() and labels() read the shared kb pointer, so make() has to run
 * before them. Where animation or press feedback matters, the test steps virtual time with
 * advance() and looks at the keyboard part-way.
 */
#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "device/harness.h"
#include "dlgs/onScreenKeyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        Globals = tGlobals();
        lib::setConsole([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override
    {
        // The sink set in SetUp captures this fixture, so it has to be replaced before the fixture
        // goes away.
        lib::setConsole(lib::writeToStdout);
        // A test that destroyed kb itself reaches destroy() a second time here, so a repeated call
        // has to be accepted.
        if (kb)
            kb->destroy();
    }

    // Sets the listener before drawing, so it is in place from the first key. A second call
    // overwrites kb without destroying the keyboard it held; a test that calls this in a loop
    // destroys each one itself.
    std::shared_ptr<tOnScreenKeyboard> make(tKeyboardParams params = {}, int layout = 1)
    {
        kb = tOnScreenKeyboard::create(params);
        kb->setListener([this](const tKeyboardEvent& e) {
            heard.push_back(e.key);
            return true;
        });
        kb->drawKeyBoard(layout);
        return kb;
    }
    void tap(const std::string& label)
    {
        tKeyboardKey* key = kb->findKey(label);
        // A failed ASSERT leaves only this helper, not the calling test, which carries on with its
        // next line.
        ASSERT_NE(key, nullptr) << "no key " << label;
        h.tap(dev::ScreenHarness::centreOf(*key));
    }
    bool wasLogged(const std::string& text) const
    {
        for (const auto& line : logged)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (auto* k : kb->keys())
            out.push_back(k->label);
        return out;
    }

    dev::ScreenHarness h;
    std::shared_ptr<tOnScreenKeyboard> kb;
    std::vector<std::string> heard;
    std::vector<std::string> logged;
};

// Names for the layout numbers that drawKeyBoard() takes and currentKeyboardMode reports.
const tKeyBoardMode kModes;

TEST_F(Keyboard, DeleteOnAnEmptyTextLeavesItEmptyAndStillTells)
{
    make();
    tap("DEL");
    EXPECT_EQ(kb->getText(), "");
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_TRUE(wasLogged("DEL pressed"));
}

TEST_F(Keyboard, AtTheLimitOnlyDeleteChangesTheTextAndCharactersCountNotBytes)
{
    tKeyboardParams p;
    p.MAX_TEXT_SIZE = 5;
    make(p, kModes.signs);
    // Counted in bytes this text would be over the limit of 5; counted in characters it is exactly
    // full.
    kb->setText("abcd\xC3\xA9");  // five characters, six bytes
    tap("!");
    tap("[         ]");
    tap("ENTER");
    EXPECT_EQ(kb->getText(), "abcd\xC3\xA9");
    // The three refused keys still reach the listener, although none of them changed the text.
    EXPECT_EQ(heard.size(), 3u);
    // DEL has to take both bytes of the last character; removing one would leave a broken UTF-8
    // sequence. Four characters remain, so the next key fits again.
    tap("DEL");
    EXPECT_EQ(kb->getText(), "abcd");
    tap("?");
    EXPECT_EQ(kb->getText(), "abcd?");
}

TEST_F(Keyboard, ShiftTogglesCapitalsAndTheLayoutKeysCycleKeepingTheText)
{
    make();
    tap("h");
    tap("SHIFT");
    EXPECT_EQ(kb->currentKeyboardMode, kModes.letters_large);
    tap("I");
    tap("J");
    tap("SHIFT");
    EXPECT_EQ(kb->currentKeyboardMode, kModes.letters_small);
    tap("k");
    tap("123...");
    EXPECT_EQ(kb->currentKeyboardMode, kModes.numbers);
    tap("7");
    tap("?!(...");
    EXPECT_EQ(kb->currentKeyboardMode, kModes.signs);
    tap("#");
    tap("abc...");
    EXPECT_EQ(kb->currentKeyboardMode, kModes.letters_small);
    EXPECT_EQ(kb->getText(), "hIJk7#");
    // Layout keys and SHIFT never call the listener.
    EXPECT_EQ(heard, (std::vector<std::string> { "h", "I", "J", "k", "7", "#" }));
}

TEST_F(Keyboard, ActivateLayoutTypesDigitsAndCapitalsOnly)
{
    make({}, kModes.colActivate);
    const auto keys = labels();
    for (const auto& label : keys) {
        const bool special = label == "DEL" || label == "OK";
        if (!special) {
            ASSERT_EQ(label.size(), 1u) << label;
            // The cast matters because std::isdigit and std::isupper are undefined for negative
            // values, which a plain char may hold.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(label[0])) || std::isupper(static_cast<unsigned char>(label[0])))
                << label;
        }
    }
    // 38 keys: 36 with a single character, enough for ten digits and 26 capitals, plus DEL and OK.
    EXPECT_EQ(keys.size(), 10u + 10u + 9u + 7u + 2u);
    tap("4");
    tap("Z");
    EXPECT_EQ(kb->getText(), "4Z");
}

TEST_F(Keyboard, EnterAppendsALineFeedAndOKOnlyTells)
{
    make({}, kModes.signs);
    tap("ENTER");
    EXPECT_EQ(kb->getText(), "\n");
    tap("OK");
    EXPECT_EQ(kb->getText(), "\n");
    ASSERT_EQ(heard.size(), 2u);
    // The listener gets the line feed itself as the key, not the label ENTER.
    EXPECT_EQ(heard[0], "\n");
}

TEST_F(Keyboard, OKIsMarkedAsCompletingTheInput)
{
    bool completed = false;
    make();
    kb->setListener([&](const tKeyboardEvent& e) {
        completed = e.target && e.target->inputCompleted;
        return true;
    });
    tap("a");
    EXPECT_FALSE(completed);
    tap("OK");
    EXPECT_TRUE(completed);
}

// Each case spoils one parameter of an otherwise default set. BGCOLOR appears twice, once with
// four components and once with a component of 1.5. START_Y's defaultKept returns true whatever
// happened, so its case rests on the log alone.
TEST_F(Keyboard, WrongParametersAreReportedAndTheDefaultsKept)
{
    struct Case {
        const char* message;
        std::function<void(tKeyboardParams&)> set;
        std::function<bool(const tOnScreenKeyboard&)> defaultKept;
    };
    const std::vector<Case> cases = {
        { "param MAX_TEXT_SIZE is wrong", [](auto& p) { p.MAX_TEXT_SIZE = 0; },
          [](const auto& k) { return k.maxTextLength == 0; } },
        { "param BGCOLOR is wrong", [](auto& p) { p.BGCOLOR = lib::Value::list({ 0.1, 0.2, 0.3, 0.4 }); },
          [](const auto& k) { return k.btnBgColor == std::array<double, 3> { 0.5, 0.5, 0.5 }; } },
        { "param BGCOLOR is wrong", [](auto& p) { p.BGCOLOR = lib::Value::list({ 0.1, 1.5, 0.3 }); },
          [](const auto& k) { return k.btnBgColor == std::array<double, 3> { 0.5, 0.5, 0.5 }; } },
        { "param FGCOLOR is wrong", [](auto& p) { p.FGCOLOR = "white"; },
          [](const auto& k) { return k.btnFgColor == std::array<double, 3> { 1, 1, 1 }; } },
        { "param ALPHA is wrong", [](auto& p) { p.ALPHA = 2; }, [](const auto& k) { return k.btnBgAlpha == 0.6; } },
        { "param KEY_SPACE is wrong", [](auto& p) { p.KEY_SPACE = -1; }, [](const auto& k) { return k.keySpace == 5; } },
        { "param START_Y is wrong", [](auto& p) { p.START_Y = "top"; }, [](const auto&) { return true; } },
        { "param PARENT is wrong", [](auto& p) { p.PARENT = std::shared_ptr<dev::Group>(); },
          [](const auto& k) { return k.parent == nullptr; } },
        { "param IGNORE_ORIENTATION_CHANGES is wrong", [](auto& p) { p.IGNORE_ORIENTATION_CHANGES = 1; },
          [](const auto& k) { return k.followsOrientation; } },
        { "param ANIMATIONDURATION is wrong", [](auto& p) { p.ANIMATIONDURATION = "slow"; },
          [](const auto& k) { return k.animationDuration == 0; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Two cases expect the same BGCOLOR message; without clearing, the first one's line would
        // satisfy the second.
        logged.clear();
        tKeyboardParams p;
        c.set(p);
        // Nothing is drawn here, so the parameters have to be checked and reported by create()
        // itself.
        auto k = tOnScreenKeyboard::create(p);
        EXPECT_TRUE(wasLogged(c.message));
        EXPECT_TRUE(c.defaultKept(*k));
        // This keyboard is never stored in kb, so TearDown would not destroy it.
        k->destroy();
    }
}

TEST_F(Keyboard, KeysFillTheSafeAreaDownToOneGapAboveItsFoot)
{
    tKeyboardParams p;
    p.START_Y = 288;
    p.KEY_SPACE = 2;
    make(p);
    const dev::Rect safe = h.screen().safeArea();
    const dev::Rect q = kb->findKey("q")->contentBounds();
    const dev::Rect ok = kb->findKey("OK")->contentBounds();
    const dev::Rect del = kb->findKey("DEL")->contentBounds();
    const dev::Rect p0 = kb->findKey("p")->contentBounds();
    EXPECT_NEAR(q.x, 0, 0.01);
    EXPECT_NEAR(q.y, 288, 0.01);
    EXPECT_NEAR(p0.right(), safe.right(), 0.01);
    EXPECT_NEAR(ok.right(), p0.right(), 0.01);
    EXPECT_NEAR(del.right(), p0.right(), 0.01);
    // The sides reach the edges of the safe area without a gap, while the foot keeps one gap of
    // KEY_SPACE, here 2.
    EXPECT_NEAR(ok.bottom(), safe.bottom() - 2, 0.01);
}

TEST_F(Keyboard, TheBackgroundSwallowsTouchesBetweenKeys)
{
    int below = 0;
    // Added to the stage before the keyboard, so it lies underneath and would count a touch that
    // got through.
    auto under = dev::newRect(&h.stage(), 0, 0, 320, 480);
    under->addTouchListener([&](const dev::TouchEvent&) {
        ++below;
        return true;
    });
    tKeyboardParams p;
    p.KEY_SPACE = 10;
    make(p);
    const dev::Rect q = kb->findKey("q")->contentBounds();
    // With KEY_SPACE at 10, 5 past the right edge of q is the middle of the gap, where no key can
    // take the touch.
    h.tap({ q.right() + 5, q.y + q.height / 2 });
    EXPECT_EQ(below, 0);
    EXPECT_TRUE(wasLogged("Keyboard BG swallowing Touches!"));
    EXPECT_EQ(kb->getText(), "");
}

TEST_F(Keyboard, OrientationIsFollowedUnlessTheOwnerRedrawsItself)
{
    for (bool ignore : { false, true }) {
        SCOPED_TRACE(ignore);
        h.setWindowSize(320, 480);
        tKeyboardParams p;
        p.IGNORE_ORIENTATION_CHANGES = ignore;
        make(p, kModes.numbers);
        const double before = kb->findKey("7")->contentBounds().width;
        h.setWindowSize(480, 320);
        h.advance(10);
        // Looked up again because a redraw for the new orientation may have replaced the key
        // objects.
        tKeyboardKey* seven = kb->findKey("7");
        ASSERT_NE(seven, nullptr);
        if (ignore)
            EXPECT_NEAR(seven->contentBounds().width, before, 0.01);
        else
            EXPECT_GT(seven->contentBounds().width, before + 10);
        EXPECT_EQ(kb->currentKeyboardMode, kModes.numbers);
        // Destroyed inside the loop, as the next make() overwrites kb and a leftover keyboard
        // would still react to window changes.
        kb->destroy();
        // A destroyed keyboard no longer follows.
        h.setWindowSize(320, 480);
        h.advance(10);
        EXPECT_TRUE(kb->keys().empty() || !kb->displayGroup->isOnStage());
    }
}

TEST_F(Keyboard, HideAndShowAtZeroDurationApplyAtOnce)
{
    // The default animation duration is 0, so both alpha values have to be final without advancing
    // time.
    make();
    kb->hide();
    EXPECT_EQ(kb->displayGroup->alpha(), 0);
    kb->show();
    EXPECT_EQ(kb->displayGroup->alpha(), 1);
}

TEST_F(Keyboard, ALayoutDrawsAtOnceWithoutAnimation)
{
    make({}, kModes.numbers);
    EXPECT_NE(kb->findKey("9"), nullptr);
    kb->drawKeyBoard(kModes.signs);
    EXPECT_NE(kb->findKey("@"), nullptr);
    EXPECT_EQ(kb->displayGroup->alpha(), 1);
}

TEST_F(Keyboard, CancellingEveryTransitionStillLeavesTheNewLayout)
{
    tKeyboardParams p;
    p.ANIMATIONDURATION = 200;
    make(p, kModes.letters_small);
    // Lets the first layout finish its 200 of animation, so that the cancelling below hits only
    // the switch to numbers.
    h.advance(500);
    ASSERT_NE(kb->findKey("q"), nullptr);
    kb->drawKeyBoard(kModes.numbers);
    // The shell's layout pass stops every running transition.
    h.screen().transitions().cancelAll();
    h.advance(100);
    // The second cancel catches whatever the switch started after the first one. The new layout
    // must therefore not depend on any transition running to its end.
    h.screen().transitions().cancelAll();
    h.advance(500);
    EXPECT_EQ(kb->currentKeyboardMode, kModes.numbers);
    ASSERT_NE(kb->findKey("7"), nullptr);
    EXPECT_TRUE(kb->displayGroup->isOnStage());
    EXPECT_EQ(kb->displayGroup->alpha(), 1);
}

TEST_F(Keyboard, ASwitchThatCompletesAfterDestroyDrawsNothing)
{
    tKeyboardParams p;
    p.ANIMATIONDURATION = 200;
    make(p, kModes.letters_small);
    h.advance(500);
    kb->drawKeyBoard(kModes.signs);
    // 50 of 200 leaves the switch half done when destroy() comes; the 1000 that follow go well
    // past the time it would have completed.
    h.advance(50);
    kb->destroy();
    h.advance(1000);
    EXPECT_FALSE(kb->displayGroup->isOnStage());
    // The mode changes only when the new layout is drawn, so it shows that the abandoned switch
    // never got that far.
    EXPECT_NE(kb->currentKeyboardMode, kModes.signs);
    EXPECT_EQ(h.stage().numChildren(), 0u);
}

TEST_F(Keyboard, PressFeedbackReturnsEvenWhenTransitionsAreCancelled)
{
    tKeyboardParams p;
    // A resting alpha of 1 makes the key's return easy to tell from the 0 it has while pressed.
    p.ALPHA = 1;
    make(p);
    tKeyboardKey* a = kb->findKey("a");
    h.touch(dev::TouchPhase::Began, dev::ScreenHarness::centreOf(*a));
    EXPECT_EQ(a->alpha(), 0);
    // Cancelled while the finger is still down, so the key's return cannot rely on a transition
    // that began with the press.
    h.screen().transitions().cancelAll();
    h.touch(dev::TouchPhase::Ended, dev::ScreenHarness::centreOf(*a));
    h.advance(300);
    EXPECT_EQ(a->alpha(), 1);
    EXPECT_EQ(kb->getText(), "a");
}

TEST_F(Keyboard, ALayoutNumberThatNamesNothingEmptiesTheKeyboard)
{
    make({}, kModes.numbers);
    kb->drawKeyBoard(9);
    EXPECT_TRUE(kb->keys().empty());
    // No layout was drawn, so the mode still names the last one that was.
    EXPECT_EQ(kb->currentKeyboardMode, kModes.numbers);
}

TEST_F(Keyboard, LabelsShrinkToAFloorOnKeysTooSmallForThem)
{
    make();
    auto key = kb->createButton("CANCEL", 3, 3);
    // On a 3 by 3 key the label stops shrinking at kMinLabelSize instead of going on towards
    // nothing; the 40 by 40 key below has room for size 20.
    EXPECT_EQ(key->labelText->font().size, onScreenKeyboard::kMinLabelSize);
    auto roomy = kb->createButton("q", 40, 40);
    EXPECT_EQ(roomy->labelText->font().size, 20);
}

TEST_F(Keyboard, CancelEndsTheOwnersEntryWithoutTellingTheListener)
{
    make();
    tap("x");
    tap("CANCEL");
    EXPECT_TRUE(wasLogged("Keyboard: CANCEL input"));
    // Only x was heard: the keyboard logs CANCEL but does not pass it to the listener.
    EXPECT_EQ(heard, std::vector<std::string> { "x" });
}

} // namespace
