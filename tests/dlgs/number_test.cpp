/*
 * Number pads are opened through GetNumber with a filled tGetNumberParams, worked by screen taps
 * or hardware keys, and judged by the answer handed to a Recorder. A table of cases covers how
 * typed digits, limits, minimums and aborts turn into an answer. Separate tests cover what
 * surrounds the entry: relayouts, hidden digits, key positions and the queue. Hardware keys are
 * shared state: the newest open pad takes them, and closing it must hand them to the pad below or
 * to the listener that was there before.
 */
#include "dialogs_support.h"

#include "core/lib/lib.h"
#include "core/text/language.h"

#include <optional>

using namespace dlgtest;

namespace {

struct PadCase {
    const char* name;
    lib::Value maxLength;
    lib::Value initial;
    bool allowedNil;
    lib::Value minValue;
    lib::Value returnOnAbort;  // nil: left to the default
    const char* keys;          // digits, E for ESC, K for OK
    lib::Value expected;       // nil: answers nothing
};

class NumberPadCases : public DialogTest {
protected:
    void openPad(const PadCase& c)
    {
        dlgs::tGetNumberParams p;
        p.returnDetails = rec.details("a1", "a2");
        p.titleString = "Quantity";
        p.maxLength = c.maxLength;
        p.intialValue = c.initial;
        p.allowedNil = c.allowedNil;
        p.minValue = c.minValue;
        // A nil in the table means the field is not touched, so the default of the parameters
        // applies. Copying the nil would hide that default, which the abort case expects to be -1.
        if (!c.returnOnAbort.isNil())
            p.returnOnAbort = c.returnOnAbort;
        dlgs::GetNumber(p);
    }
    void press(const char* keys)
    {
        // Walks the string up to its terminating zero; any character other than E and K is tapped
        // as the key of that name.
        for (const char* k = keys; *k; ++k) {
            if (*k == 'E')
                tapNamed("key:ESC");
            else if (*k == 'K')
                tapNamed("key:OK");
            else
                tapNamed(std::string("key:") + *k);
        }
    }
    Recorder rec;
};

// At a limit of 2, "123" keeps 12, but an initial "123" stays whole and takes no more digits. In
// "45EE" the first ESC clears the digits and the second aborts with -1. A minimum of 5 raises both
// 3 and an empty field to 5, yet an allowed empty answer stays nil. A limit of 40 is cut to 15
// digits, which a double still holds exactly. An initial 4 followed by a typed 2 gives 42.
const PadCase kPadCases[] = {
    { "third digit ignored at max length 2", 2, {}, false, {}, {}, "123K", 12 },
    { "initial value longer than the limit stays whole", 2, "123", false, {}, {}, "45K", 123 },
    { "empty field answers 0", {}, {}, false, {}, {}, "K", 0 },
    { "empty field answers nothing when allowed", {}, {}, true, {}, {}, "K", {} },
    { "empty field is raised to the minimum", {}, {}, false, 5, {}, "K", 5 },
    { "a low number is raised to the minimum", {}, {}, false, 5, {}, "3K", 5 },
    { "minimum leaves an allowed empty answer empty", {}, {}, true, 5, {}, "K", {} },
    { "zeros answer 0", {}, {}, false, {}, {}, "000K", 0 },
    { "leading zeros drop", {}, {}, false, {}, {}, "012K", 12 },
    { "ESC on digits clears, ESC again aborts", {}, {}, false, {}, {}, "45EE", -1 },
    { "an explicit abort value of 0 stays 0", {}, {}, false, {}, 0, "E", 0 },
    { "max length given as text", "3", {}, false, {}, {}, "1234K", 123 },
    { "max length that is no number counts as 8", "many", {}, false, {}, {}, "123456789K", 12345678 },
    { "max length past what a number holds is capped", 40, {}, false, {}, {},
      "99999999999999999999K", 999999999999999.0 },
    { "initial value that is no number answers 0", {}, "12a", false, {}, {}, "K", 0 },
    { "initial value that is no number answers nothing when allowed", {}, "x", true, {}, {}, "K", {} },
    { "a minimum that is no number sets no minimum", {}, {}, false, "none", {}, "3K", 3 },
    { "initial number is typed on", {}, 4, false, {}, {}, "2K", 42 },
};

TEST_P(NumberPadCases, AnswersAsTheUserTyped)
{
    for (const PadCase& c : kPadCases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the whole table, so it is emptied first; the check for exactly
        // one answer then applies to this case alone.
        rec.answers.clear();
        openPad(c);
        ASSERT_EQ(count(), 1);
        press(c.keys);
        ASSERT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.last(), c.expected);
        EXPECT_EQ(rec.answers[0].Arg1, lib::Value("a1"));
        EXPECT_EQ(rec.answers[0].Arg2, lib::Value("a2"));
        // Two context values were given when the pad was opened, so the third comes back nil.
        EXPECT_TRUE(rec.answers[0].Arg3.isNil());
        EXPECT_EQ(count(), 0);
        EXPECT_TRUE(Globals.currentDialogs.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, NumberPadCases, ::testing::Bool(), lookName);

class NumberPad : public DialogTest {
protected:
    // The optional function adjusts the parameters just before the pad opens. The return value is
    // whatever dialog is on top afterwards, which is the new pad.
    dlgs::DialogRef open(Recorder& r, std::function<void(dlgs::tGetNumberParams&)> tune = {})
    {
        dlgs::tGetNumberParams p;
        p.returnDetails = r.details();
        p.titleString = "Code";
        // Calling an empty std::function throws, so the default argument has to be skipped.
        if (tune)
            tune(p);
        dlgs::GetNumber(p);
        return top();
    }
};

TEST_P(NumberPad, ESCOnDigitsOnlyEmptiesTheField)
{
    Recorder rec;
    open(rec);
    typeOnPad("45");
    EXPECT_EQ(padField(), "45");
    // With digits in the field ESC is a clear key: the pad stays open and nothing is answered.
    tapNamed("key:ESC");
    EXPECT_EQ(padField(), "");
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_EQ(count(), 1);
}

TEST_P(NumberPad, AnswersAfterItHasLeftTheScreenAndTheRegister)
{
    Recorder rec;
    // Both values start as the opposite of what is expected, so the test also fails if the
    // callback never runs.
    int seenCount = -1;
    bool seenOnScreen = true;
    rec.then = [&](const Answer&) {
        seenCount = count();
        // Checks the stage for the pad by name as well as for its OK key. A callback may open
        // another dialog, so the old pad must be gone by then.
        seenOnScreen = named("key:OK", nullptr) != nullptr || h.stage().findByName(dlgs::kNumberPadDialogId);
    };
    open(rec);
    typeOnPad("7");
    tapNamed("key:OK");
    EXPECT_EQ(seenCount, 0);
    EXPECT_FALSE(seenOnScreen);
}

TEST_P(NumberPad, HiddenEntryShowsStarsAcrossARelayoutAndIsNeverLogged)
{
    std::vector<std::string> logged;
    // Collects each console line while the pad is used, so the digits can be searched for
    // afterwards.
    lib::setConsole([&](const std::string& line) { logged.push_back(line); });
    Recorder rec;
    open(rec, [](auto& p) { p.isPassword = true; });
    typeOnPad("1234");
    EXPECT_EQ(padField(), "****");
    h.setWindowSize(480, 320);
    dlgs::orderDialogs();
    // The relayout has to show the hidden field as stars again while the real digits are kept,
    // since OK still answers 1234.
    EXPECT_EQ(padField(), "****");
    tapNamed("key:OK");
    // Put back before the ASSERT below, which can leave the test early while the console would
    // still point at a local vector.
    lib::setConsole(lib::writeToStdout);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.last(), lib::Value(1234));
    for (const std::string& line : logged)
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
}

TEST_P(NumberPad, HardwareDigitsAndEnterWorkThePadThenGoBack)
{
    std::vector<std::string> before;
    // Stands in for whoever listened to the hardware keys before the pad was opened.
    g_NumberListener = [&](const std::string& k) {
        before.push_back(k);
        return true;
    };
    Recorder rec;
    open(rec);
    hardwareKey("1");
    hardwareKey("2");
    EXPECT_EQ(padField(), "12");
    hardwareKey("enter");
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.last(), lib::Value(12));
    // While the pad was up it used the keys itself and passed none of them on.
    EXPECT_TRUE(before.empty());
    hardwareKey("5");
    hardwareKey("enter");
    // After the pad has closed, the digit reaches the earlier listener again; enter does not
    // arrive there and does not make the closed pad answer twice.
    EXPECT_EQ(before, std::vector<std::string> { "5" });
    EXPECT_EQ(rec.count(), 1u);
}

TEST_P(NumberPad, AListOrAlertOverThePadLeavesItTheHardwareKeys)
{
    Recorder pad, list;
    open(pad);
    dlgs::GetListOption(list.details(), "Pick", dlgs::optionsFromTexts({ "a", "b" }));
    // Neither the list nor the alert claims the hardware keys, so the 3 and enter go to the pad
    // beneath them. The pad closes from under both, which leaves two dialogs open.
    lib::showAlert({});
    hardwareKey("3");
    hardwareKey("enter");
    ASSERT_EQ(pad.count(), 1u);
    EXPECT_EQ(pad.last(), lib::Value(3));
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(count(), 2);
}

TEST_P(NumberPad, StackedPadsHandTheKeysBackInTurn)
{
    Recorder first, second;
    auto a = open(first);
    auto b = open(second);
    hardwareKey("9");
    hardwareKey("enter");
    ASSERT_EQ(second.count(), 1u);
    EXPECT_EQ(second.last(), lib::Value(9));
    EXPECT_EQ(first.count(), 0u);
    // Closing the upper pad gives the keys to the lower one and not straight to the listener from
    // before.
    hardwareKey("4");
    hardwareKey("enter");
    ASSERT_EQ(first.count(), 1u);
    EXPECT_EQ(first.last(), lib::Value(4));
}

TEST_P(NumberPad, APadTakenOffOutOfOrderNeverAnswersAgain)
{
    std::vector<std::string> before;
    g_NumberListener = [&](const std::string& k) {
        before.push_back(k);
        return true;
    };
    Recorder first, second;
    auto a = open(first);
    auto b = open(second);
    // The first pad goes while the second is still up, as a partial teardown would do it.
    dlgs::removeDialog(a);
    // Leaving the register and leaving the screen are two separate steps, so the test does both to
    // take the pad away completely.
    a->removeSelf();
    hardwareKey("6");
    hardwareKey("enter");
    ASSERT_EQ(second.count(), 1u);
    EXPECT_EQ(second.last(), lib::Value(6));
    // When the second pad closes, the one opened before it no longer exists for the keys. They
    // must pass over it to the earlier listener, which gets the 8.
    hardwareKey("8");
    hardwareKey("enter");
    EXPECT_EQ(first.count(), 0u);
    EXPECT_EQ(before, std::vector<std::string> { "8" });
}

TEST_P(NumberPad, KillDialogsReleasesTheHardwareKeys)
{
    std::vector<std::string> before;
    g_NumberListener = [&](const std::string& k) {
        before.push_back(k);
        return true;
    };
    Recorder a, b;
    open(a);
    open(b);
    ASSERT_EQ(count(), 2);
    // Drops both stacked pads without an answer. The earlier listener must be back at once, with
    // no pad left as owner of the keys.
    dlgs::killDialogs();
    EXPECT_EQ(count(), 0);
    hardwareKey("1");
    hardwareKey("enter");
    EXPECT_EQ(a.count() + b.count(), 0u);
    EXPECT_EQ(before, std::vector<std::string> { "1" });
    EXPECT_EQ(dlgs::hardwareKeyOwner(), nullptr);
}

TEST_P(NumberPad, TypedDigitsSurviveARelayout)
{
    Recorder rec;
    open(rec);
    typeOnPad("56");
    h.setWindowSize(480, 320);
    dlgs::orderDialogs();
    EXPECT_EQ(padField(), "56");
    // Typing on after the relayout shows that the digits survived as the real entry and not just
    // as displayed text: 56 and 7 answer 567.
    typeOnPad("7");
    tapNamed("key:OK");
    EXPECT_EQ(rec.last(), lib::Value(567));
}

TEST_P(NumberPad, KeysStandWhereEachLookPutsThem)
{
    Recorder rec;
    open(rec);
    const dev::Rect one = named("key:1")->contentBounds();
    const dev::Rect three = named("key:3")->contentBounds();
    const dev::Rect seven = named("key:7")->contentBounds();
    const dev::Rect zero = named("key:0")->contentBounds();
    const dev::Rect esc = named("key:ESC")->contentBounds();
    const dev::Rect ok = named("key:OK")->contentBounds();
    EXPECT_LT(one.y, seven.y);
    EXPECT_GT(esc.x, three.x);
    // In the modern look ESC is level with the top row, OK is taller than two and a half keys and
    // 0 is wider than that. In the other look ESC is level with 7 and OK with 0.
    if (modern()) {
        EXPECT_NEAR(esc.y, one.y, 0.5);
        EXPECT_GT(ok.height, 2.5 * one.height);
        EXPECT_GT(zero.width, 2.5 * one.width);
    } else {
        EXPECT_NEAR(esc.y, seven.y, 0.5);
        EXPECT_NEAR(ok.y, zero.y, 0.5);
        EXPECT_NE(text(language::get(97)), nullptr);
    }
    // Every key lies inside the screen.
    const dev::Rect screen = h.screen().visibleArea();
    for (const dev::Rect& r : { one, three, seven, zero, esc, ok }) {
        EXPECT_GE(r.x, screen.x);
        EXPECT_LE(r.right(), screen.right());
        EXPECT_LE(r.bottom(), screen.bottom());
    }
}

TEST_P(NumberPad, QueuedNumberEntryOpensWithItsRecord)
{
    Recorder rec;
    dlgs::tGetNumberParams p;
    // The context travels with the queued record and must come back with the answer, although the
    // pad opens later than it was asked for.
    p.returnDetails = rec.details(lib::Value("ctx"));
    p.titleString = "Price";
    p.maxLength = 4;
    p.allowedNil = true;
    Globals.dialogStack.push_back(dlgs::pendingNumber(p));
    EXPECT_TRUE(dlgs::openNextQueuedDialog());
    EXPECT_TRUE(Globals.dialogStack.empty());
    EXPECT_NE(text("Price"), nullptr);
    typeOnPad("12345");
    tapNamed("key:OK");
    ASSERT_EQ(rec.count(), 1u);
    // The limit of 4 was queued as well: the fifth digit of 12345 is ignored.
    EXPECT_EQ(rec.last(), lib::Value(1234));
    EXPECT_EQ(rec.answers[0].Arg1, lib::Value("ctx"));
}

INSTANTIATE_TEST_SUITE_P(Looks, NumberPad, ::testing::Bool(), lookName);

} // namespace
