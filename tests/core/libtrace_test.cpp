/*
 * Follows printed lines to their two destinations: the console, where values are separated by
 * tabs, and the debug buffer in Globals, where each line gets a time stamp once capture is on.
 * Lines printed before capture starts are kept and enter the buffer when it does, while switching
 * capture off silences both. ScopedTrace prints an entry line when made and an exit line when
 * destroyed. Secret settings are masked in both places. Another thread collects its lines with
 * HeldPrints and hands them to replayPrints() on the loop's thread.
 */
#include "core/lib/libtrace.h"

#include "core/settings/globaldata.h"
#include "support/appfixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using Trace = testsupport::AppFixture;

// 2027-03-05 14:07:09 in local time.
std::time_t localStamp()
{
    // Years count from 1900 and months from 0, so 127 is 2027 and 2 is March. The -1 leaves
    // daylight saving to mktime.
    std::tm tm {};
    tm.tm_year = 127;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST_F(Trace, CaptureLineIsDateTimeFiveSpacesThenEachValueAfterABlank)
{
    clock().setWallTime(localStamp());
    lib::appDebug(true);
    lib::print("A", 12);
    lib::print();
    lib::print(true, 2.5, std::string("x y"));
    ASSERT_EQ(Globals.VYDEBUGLOG.size(), 3u);
    // Six blanks stand before "A": the five that follow the time, and the one put in front of each
    // value. A print without values ends after the five.
    EXPECT_EQ(Globals.VYDEBUGLOG[0], "03/05/27 14:07:09      A 12");
    EXPECT_EQ(Globals.VYDEBUGLOG[1], "03/05/27 14:07:09     ");
    EXPECT_EQ(Globals.VYDEBUGLOG[2], "03/05/27 14:07:09      true 2.5 x y");
    EXPECT_EQ(console[0], "A\t12");
}

TEST_F(Trace, CaptureLineFormatTable)
{
    const std::time_t t = localStamp();
    EXPECT_EQ(lib::captureLine(t, {}), "03/05/27 14:07:09     ");
    EXPECT_EQ(lib::captureLine(t, { "one" }), "03/05/27 14:07:09      one");
    // An empty value still gets its blank, so "b" comes after 5 + 1 + 1 = 7 blanks.
    EXPECT_EQ(lib::captureLine(t, { "", "b" }), "03/05/27 14:07:09       b");
    // Numbers are shown with up to 14 significant digits, and a whole one loses its decimal point.
    EXPECT_EQ(lib::argText(1.0 / 3), "0.33333333333333");
    EXPECT_EQ(lib::argText(10.0), "10");
    EXPECT_EQ(lib::argText(false), "false");
    EXPECT_EQ(lib::argText(std::optional<int>()), "nil");
}

TEST_F(Trace, EntryAndExitLines)
{
    struct Case {
        std::function<void()> traced;
        std::string entry;
        std::string exit;
    };
    // An empty name reads UNDEFINED and an empty second argument drops the part in brackets. A
    // given value appears in the entry line only, with the items of a list joined without a
    // separator, while an empty value adds nothing.
    const std::vector<Case> cases = {
        { [] { lib::ScopedTrace t("SendSaleToTill", "COMMS"); }, ">> Entering: SendSaleToTill - (COMMS)",
          "<< Exiting:  SendSaleToTill - (COMMS)" },
        { [] { lib::ScopedTrace t("", ""); }, ">> Entering: UNDEFINED", "<< Exiting:  UNDEFINED" },
        { [] { lib::ScopedTrace t("f", "", lib::Value(3)); }, ">> Entering: f ... 3", "<< Exiting:  f" },
        { [] { lib::ScopedTrace t("f", "T", lib::Value::list({ "a", "b" })); }, ">> Entering: f - (T) ... ab",
          "<< Exiting:  f - (T)" },
        { [] { lib::ScopedTrace t("f", "T", lib::Value()); }, ">> Entering: f - (T)", "<< Exiting:  f - (T)" },
    };
    for (const auto& c : cases) {
        console.clear();
        c.traced();
        EXPECT_EQ(console, (std::vector<std::string> { c.entry, c.exit }));
    }
}

// Every way out of a function traces its exit once, after whatever the function printed,
// and a nested function's exit comes before the caller's.
TEST_F(Trace, ScopedExitIsTracedOnEveryWayOutAndNestsInOrder)
{
    const auto inner = [] { lib::ScopedTrace t("inner", "T"); };
    // The exit line comes from the destructor of t, so the early return needs no call of its own.
    // The inner trace ends inside inner(), before "late" is printed.
    const auto outer = [&inner](bool early) {
        lib::ScopedTrace t("outer", "T");
        inner();
        if (early)
            return;
        lib::print("late");
    };
    struct Case {
        bool early;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        { true, { ">> Entering: outer - (T)", ">> Entering: inner - (T)", "<< Exiting:  inner - (T)", "<< Exiting:  outer - (T)" } },
        { false,
          { ">> Entering: outer - (T)", ">> Entering: inner - (T)", "<< Exiting:  inner - (T)", "late",
            "<< Exiting:  outer - (T)" } },
    };
    for (const auto& c : cases) {
        console.clear();
        outer(c.early);
        EXPECT_EQ(console, c.lines) << "early: " << c.early;
    }
}

TEST_F(Trace, CaptureOffSilencesEveryLaterPrintOnTheConsoleToo)
{
    lib::appDebug(true);
    lib::print("before");
    lib::appDebug(false);
    lib::print("after");
    EXPECT_EQ(console, (std::vector<std::string> { "before" }));
    ASSERT_EQ(Globals.VYDEBUGLOG.size(), 1u);
}

TEST_F(Trace, LinesPrintedBeforeCaptureEnterTheBufferWhenItStarts)
{
    lib::print("early one");
    // With capture still off, these lines reach the buffer only through the later appDebug(true),
    // and ahead of "late".
    lib::print("early two");
    EXPECT_TRUE(Globals.VYDEBUGLOG.empty());
    lib::appDebug(true);
    lib::print("late");
    ASSERT_EQ(Globals.VYDEBUGLOG.size(), 3u);
    EXPECT_TRUE(Globals.VYDEBUGLOG[0].ends_with(" early one"));
    EXPECT_TRUE(Globals.VYDEBUGLOG[1].ends_with(" early two"));
    EXPECT_TRUE(Globals.VYDEBUGLOG[2].ends_with(" late"));
}

TEST_F(Trace, SecretSettingsAreMaskedOnTheConsoleAndInTheBuffer)
{
    Globals.szPassword = "s3cretPw";
    Globals.configPassword = 1234;
    lib::appDebug(true);
    lib::print("<SETPASSWORD>s3cretPw</SETPASSWORD>");
    // The numeric secret is masked only where it stands alone: 11234 and 12345 both contain the
    // digits 1234 and must stay readable.
    lib::print("code", 1234, "price", 11234, "id", 12345);
    EXPECT_EQ(console[0], "<SETPASSWORD>****</SETPASSWORD>");
    EXPECT_EQ(console[1], "code\t****\tprice\t11234\tid\t12345");
    for (const auto& line : Globals.VYDEBUGLOG) {
        EXPECT_EQ(line.find("s3cretPw"), std::string::npos) << line;
        // The blanks around the number keep 11234 from counting as a find.
        EXPECT_EQ(line.find(" 1234 "), std::string::npos) << line;
    }
}

// The password is set only after the line was printed, so masking has to take place when the kept
// line enters the buffer, with the secrets known by then.
TEST_F(Trace, SecretReadAfterAnEarlyLineIsMaskedWhenTheLineIsCaptured)
{
    lib::print("password is hunter2x");
    Globals.szPassword = "hunter2x";
    lib::appDebug(true);
    ASSERT_EQ(Globals.VYDEBUGLOG.size(), 1u);
    EXPECT_TRUE(Globals.VYDEBUGLOG[0].ends_with(" password is ****"));
}

// An empty secret would match at every position, and an absent one must not be taken for the word
// "nil", hence the words in this text.
TEST_F(Trace, EmptyOrAbsentSecretsMaskNothing)
{
    Globals.szPassword = "";
    Globals.tapOnPhoneInitCode = "";
    Globals.emailPassword.reset();
    EXPECT_EQ(lib::maskSecrets("nil and nothing"), "nil and nothing");
}

} // namespace

namespace {

TEST_F(Trace, LinesPrintedOnAnotherThreadAreHeldAndPrintedInOrderOnTheLoopsThread)
{
    lib::appDebug(true);
    const std::size_t before = console.size();
    // Declared outside the thread so that the lines outlive it. Each inner list is one print with
    // its values still separate, and replaying joins them with tabs.
    std::vector<std::vector<std::string>> held;
    std::thread worker([&] {
        lib::HeldPrints outer;
        lib::print("first", 1);
        {
            // The block of its own ends the trace before take(), so the exit line is among the
            // three that are held.
            lib::ScopedTrace trace("readProducts", "COMMS");
        }
        held = outer.take();
    });
    // After the join only this thread touches held, so reading it needs no lock.
    worker.join();
    // Nothing reached the console or the buffer from the other thread.
    EXPECT_EQ(console.size(), before);
    ASSERT_EQ(held.size(), 3u);
    const std::size_t captured = Globals.VYDEBUGLOG.size();
    lib::replayPrints(held);
    ASSERT_EQ(console.size(), before + 3);
    EXPECT_EQ(console[before], "first\t1");
    EXPECT_EQ(console[before + 1], ">> Entering: readProducts - (COMMS)");
    EXPECT_EQ(console[before + 2], "<< Exiting:  readProducts - (COMMS)");
    // The buffer also grows only now, on replay, by one entry for each held print.
    EXPECT_EQ(Globals.VYDEBUGLOG.size(), captured + 3);
    // Once the holder is gone, that thread prints again.
    std::thread([] { lib::HeldPrints h; }).join();
    lib::print("after");
    EXPECT_EQ(console.back(), "after");
}

} // namespace
