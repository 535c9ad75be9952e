/*
 * Runs the text entry dialog from opening to answer. dlgs::GetText puts up a frame with a text
 * field and an on-screen keyboard, the tests tap keys or the frame's buttons, and a Recorder
 * collects what is handed back. OK answers with the text and CANCEL with nil, and either one takes
 * down the dialog and its keyboard. The TextEntry tests run once for each value of a bool
 * parameter. A last test checks the XML escaping on its own.
 */
#include "dialogs_support.h"

#include "core/lib/lib.h"
#include "core/text/language.h"

using namespace dlgtest;

namespace {

class TextEntry : public DialogTest {
protected:
    // tune runs after the defaults are filled in, so it can override any of them. The a1 and a2
    // given here come back with the answer as Arg1 and Arg2.
    void open(Recorder& r, std::function<void(dlgs::tGetTextParams&)> tune = {})
    {
        dlgs::tGetTextParams p;
        p.returnDetails = r.details("a1", "a2");
        p.titleString = "Message";
        if (tune)
            tune(p);
        dlgs::GetText(p);
    }
    std::string field()
    {
        auto* t = dynamic_cast<dev::Text*>(named("textField"));
        // A missing field gives a text of its own, so that it cannot pass for an empty one where a
        // test expects "".
        return t ? t->text() : "<no field>";
    }
    // The frame's own button, touched where the keyboard leaves it uncovered.
    void tapFrameButton(const std::string& label)
    {
        dev::DisplayObject* b = named("button:" + label);
        ASSERT_NE(b, nullptr);
        const dev::Rect r = b->contentBounds();
        h.tap({ r.x + 4, r.y + r.height / 2 });
    }
};

TEST_P(TextEntry, TypedTextComesBackAsTypedAndOnlyTheTillsQuestionsGetItEscaped)
{
    struct Case {
        bool escape;
        const char* expected;
    };
    for (const Case& c : { Case { false, "A&B" }, Case { true, "A&amp;B" } }) {
        SCOPED_TRACE(c.expected);
        Recorder rec;
        open(rec, [&](auto& p) { p.escapeAnswer = c.escape; });
        tapKey("SHIFT");
        tapKey("A");
        tapKey("123...");
        tapKey("?!(...");
        tapKey("&");
        tapKey("abc...");
        tapKey("SHIFT");
        tapKey("B");
        // The field shows the plain text in both cases; escaping is applied only to the answer.
        EXPECT_EQ(field(), "A&B");
        tapKey("OK");
        ASSERT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.last(), lib::Value(c.expected));
        EXPECT_EQ(rec.answers[0].Arg1, lib::Value("a1"));
        EXPECT_EQ(rec.answers[0].Arg2, lib::Value("a2"));
        EXPECT_EQ(count(), 0);
        EXPECT_FALSE(dlgs::osKeyboard());
    }
}

TEST_P(TextEntry, SignsAndQuotesAreEscapedForTheTill)
{
    Recorder rec;
    open(rec, [](auto& p) {
        p.escapeAnswer = true;
        p.keyboardType = "numbers";
    });
    tapKey("1");
    tapKey("[         ]");
    tapKey("?!(...");
    tapKey("<");
    tapKey("\"");
    tapKey("[         ]");
    // The layout keys go round in one direction, so the way from signs back to digits leads
    // through the letters.
    tapKey("abc...");
    tapKey("123...");
    tapKey("2");
    tapKey("OK");
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.last(), lib::Value("1 &lt;&quot; 2"));
}

TEST_P(TextEntry, EditingATextTwiceKeepsIt)
{
    // Each answer becomes the next initial value. If answers were escaped by default, the text
    // would grow from A&B to A&amp;B and then A&amp;amp;B.
    std::string text = "A&B";
    for (int round = 0; round < 2; ++round) {
        Recorder rec;
        open(rec, [&](auto& p) { p.initialValue = text; });
        EXPECT_EQ(field(), "A&B");
        tapKey("OK");
        ASSERT_EQ(rec.count(), 1u);
        text = rec.last().asString();
    }
    EXPECT_EQ(text, "A&B");
    // The till's question gets the held text escaped once.
    Recorder till;
    open(till, [&](auto& p) {
        p.initialValue = text;
        p.escapeAnswer = true;
    });
    tapKey("OK");
    EXPECT_EQ(till.last(), lib::Value("A&amp;B"));
}

// The two answers must stay distinct: an empty text is a valid entry, while nil means that there
// was none, even though "hi" had been typed.
TEST_P(TextEntry, EmptyOKAnswersAnEmptyTextAndCancelAnswersNothing)
{
    Recorder ok, cancel;
    open(ok);
    tapKey("OK");
    ASSERT_EQ(ok.count(), 1u);
    EXPECT_EQ(ok.last(), lib::Value(""));

    open(cancel);
    typeOnKeyboard("hi");
    tapKey("CANCEL");
    ASSERT_EQ(cancel.count(), 1u);
    EXPECT_TRUE(cancel.last().isNil());
    EXPECT_EQ(count(), 0);
}

TEST_P(TextEntry, TheFramesOwnButtonsAnswerToo)
{
    Recorder ok, cancel;
    open(ok, [](auto& p) { p.keyboardType = "numbers"; });
    tapKey("4");
    tapKey("2");
    // Text 71 labels the frame's OK button and text 72 its cancel button, as the answers to the
    // two taps show.
    tapFrameButton(language::get(71));
    ASSERT_EQ(ok.count(), 1u);
    EXPECT_EQ(ok.last(), lib::Value("42"));

    open(cancel, [](auto& p) { p.keyboardType = "numbers"; });
    tapKey("4");
    dev::DisplayObject* b = named("button:" + language::get(72));
    ASSERT_NE(b, nullptr);
    const dev::Rect r = b->contentBounds();
    h.tap({ r.right() - 4, r.y + r.height / 2 });
    ASSERT_EQ(cancel.count(), 1u);
    EXPECT_TRUE(cancel.last().isNil());
}

TEST_P(TextEntry, HiddenEntryShowsStarsKeepsTheTextAcrossARelayoutAndIsNeverLogged)
{
    std::vector<std::string> logged;
    lib::setConsole([&](const std::string& line) { logged.push_back(line); });
    Recorder rec;
    open(rec, [](auto& p) { p.isPassword = true; });
    typeOnKeyboard("abc");
    EXPECT_EQ(field(), "***");
    h.setWindowSize(480, 320);
    // Lays the dialogs out again for the new window size. The field must come back with stars, and
    // the entry must survive in the keyboard, which holds the real text.
    dlgs::orderDialogs();
    EXPECT_EQ(field(), "***");
    EXPECT_EQ(dlgs::osKeyboard()->getText(), "abc");
    tapKey("OK");
    // The sink refers to the local vector, so it is replaced before that vector goes out of scope.
    lib::setConsole(lib::writeToStdout);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.last(), lib::Value("abc"));
    for (const std::string& line : logged)
        EXPECT_EQ(line.find("abc"), std::string::npos) << line;
}

TEST_P(TextEntry, PositionalCallTakesTheDefaults)
{
    Recorder rec;
    dlgs::GetText(rec.details(), "Title", 40);
    auto kb = dlgs::osKeyboard();
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->currentKeyboardMode, tKeyBoardMode {}.letters_small);
    EXPECT_EQ(field(), "");
    EXPECT_EQ(kb->maxTextLength, 40u);
    typeOnKeyboard("ok");
    EXPECT_EQ(field(), "ok");
    tapKey("OK");
    EXPECT_EQ(rec.last(), lib::Value("ok"));
}

TEST_P(TextEntry, EachKeyboardTypeStartsItsLayout)
{
    struct Case {
        const char* type;
        int mode;
        const char* hasKey;
        const char* lacksKey;
    };
    const tKeyBoardMode m;
    // The last case, "qwerty", is no known type and falls back to the small letters.
    for (const Case& c : { Case { "letters_small", m.letters_small, "q", "Q" },
                           Case { "numbers", m.numbers, ".", "q" },
                           Case { "colActivate", m.colActivate, "Q", "CANCEL" },
                           Case { "qwerty", m.letters_small, "SHIFT", "Q" } }) {
        SCOPED_TRACE(c.type);
        Recorder rec;
        open(rec, [&](auto& p) { p.keyboardType = c.type; });
        auto kb = dlgs::osKeyboard();
        ASSERT_TRUE(kb);
        EXPECT_EQ(kb->currentKeyboardMode, c.mode);
        EXPECT_NE(kb->findKey(c.hasKey), nullptr);
        EXPECT_EQ(kb->findKey(c.lacksKey), nullptr);
        // Nothing was answered, so the dialog is still open and has to go before the next type is
        // tried.
        dlgs::killDialogs();
    }
}

TEST_P(TextEntry, AlphanumericTableNumbersTypeDigitsAndCapitalsUpToTheLimit)
{
    Recorder rec;
    open(rec, [](auto& p) {
        p.keyboardType = "colActivate";
        p.maxLength = Globals.MAXALPHATABLELENGTH;
        p.forceOverlay = true;
    });
    typeOnKeyboard("1A2B3");
    // The fifth character is refused, so the limit is four with fresh Globals. DEL then leaves
    // 1A2, which makes room for the C.
    EXPECT_EQ(field(), "1A2B");
    tapKey("DEL");
    tapKey("C");
    tapKey("OK");
    EXPECT_EQ(rec.last(), lib::Value("1A2C"));
}

TEST_P(TextEntry, AfterTheAnswerTouchesReachTheOrderScreenAgain)
{
    int below = 0;
    auto screen = dev::newRect(&h.stage(), 0, 0, 320, 480);
    screen->addTouchListener([&](const dev::TouchEvent& e) {
        if (e.phase == dev::TouchPhase::Ended)
            ++below;
        return true;
    });
    for (bool kill : { false, true }) {
        Recorder rec;
        open(rec);
        // The same point is tapped before and after the entry ends: first the entry must keep the
        // touch from the screen below, then the screen must get it, whether the entry ended by OK
        // or by killDialogs().
        h.tap({ 160, 460 });
        EXPECT_EQ(below, 0);
        if (kill)
            dlgs::killDialogs();
        else
            tapKey("OK");
        EXPECT_FALSE(dlgs::osKeyboard());
        EXPECT_EQ(count(), 0);
        h.tap({ 160, 460 });
        EXPECT_EQ(below, 1);
        below = 0;
    }
}

TEST_P(TextEntry, TheLimitStopsTheKeyboard)
{
    Recorder rec;
    // The limit may come as text: "3" is taken as the number 3, while "long" is no number and
    // gives the default of 40.
    open(rec, [](auto& p) { p.maxLength = "3"; });
    typeOnKeyboard("abcd");
    tapKey("OK");
    EXPECT_EQ(rec.last(), lib::Value("abc"));
    Recorder fallback;
    open(fallback, [](auto& p) { p.maxLength = "long"; });
    EXPECT_EQ(dlgs::osKeyboard()->maxTextLength, 40u);
}

TEST_P(TextEntry, AnEntryAnswersOnce)
{
    Recorder rec;
    open(rec);
    // Both are fetched before OK closes the entry, because the late calls and the last check still
    // need them.
    auto dialog = top();
    auto kb = dlgs::osKeyboard();
    tapKey("OK");
    // Calls the button handlers directly, as a second touch arriving after the answer would;
    // neither may add another answer.
    dlgs::GetText_okButtonTouch(dialog, rec.answers.empty() ? returnDetails {} : dialog->details, "again");
    dlgs::GetText_cancelButtonTouch(dialog, dialog->details);
    EXPECT_EQ(rec.count(), 1u);
    EXPECT_TRUE(kb->isDestroyed());
}

INSTANTIATE_TEST_SUITE_P(Looks, TextEntry, ::testing::Bool(), lookName);

// Tabs and apostrophes pass unchanged, while a line feed becomes a numeric reference. Text that is
// already escaped is escaped again, so a text must go through this function once only.
TEST(XmlEscape, ReservedAndUnprintableCharactersBecomeReferences)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : { Case { "A&B", "A&amp;B" }, Case { "1 < 2", "1 &lt; 2" }, Case { "a>b", "a&gt;b" },
                           Case { "say \"hi\"", "say &quot;hi&quot;" }, Case { "it's", "it's" },
                           Case { "line\nnext", "line&#xA;next" }, Case { "tab\there", "tab\there" },
                           Case { "&amp;", "&amp;amp;" }, Case { "", "" } }) {
        EXPECT_EQ(dlgs::escapeForXml(c.in), c.out) << c.in;
    }
}

} // namespace
