/*
 * Exercises the helper library from plain text functions to files and alerts. The first groups
 * call functions that need no app around them, except that the price comparison reads the
 * currency's decimals from Globals. The file and alert groups run on the app fixture, which
 * supplies a documents folder and records printed lines in console, so a test can see both the
 * result and what was reported on the way. Alerts are reached through dlgs::topAlert() and closed
 * by releasing a button, after which their handler runs.
 */
#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "device/utf8.h"

#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "dlgs/dialogs.h"
#include "support/appfixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using lib::Value;

namespace {

// There are three outcomes, with nullopt for whatever is neither a boolean nor one of the two
// words. Blanks are not trimmed, so " true" is no match, and neither the number 1 nor the text "1"
// counts as true.
TEST(LibText, ToBooleanReadsOnlyTheWordsTrueAndFalse)
{
    struct Case {
        Value in;
        std::optional<bool> out;
    };
    const Case cases[] = {
        { Value("TRUE"), true }, { Value("True"), true }, { Value("false"), false }, { Value("False"), false },
        { Value(true), true },   { Value(false), false }, { Value("yes"), std::nullopt }, { Value("1"), std::nullopt },
        { Value(1), std::nullopt }, { Value(), std::nullopt }, { Value(" true"), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib::toBoolean(c.in), c.out) << lib::toText(c.in);
}

TEST(LibText, StripAndCount)
{
    EXPECT_EQ(lib::strip("   "), "");
    EXPECT_EQ(lib::strip("\t\r\n a b \v\f"), "a b");
    // Matches may overlap: "aa" is found in "aaa" at the first and at the second letter.
    EXPECT_EQ(lib::countInString("aaa", "aa"), 2u);
    // An empty search text would match at every position, so it is defined to count as 0.
    EXPECT_EQ(lib::countInString("abc", ""), 0u);
    EXPECT_EQ(lib::countInString("a.b.c", "."), 2u);
    EXPECT_TRUE(lib::endswith("file.vyjnl", ".vyjnl"));
    // An ending longer than the text itself is simply no match.
    EXPECT_FALSE(lib::endswith("a", "ab"));
    EXPECT_TRUE(lib::startswith("hello", "he"));
    // The start position counts from 1: position 3 of "hello" is the first l. From position 2 the
    // rest is "ello", which does not start with "he".
    EXPECT_TRUE(lib::startswith("hello", "llo", 3));
    EXPECT_FALSE(lib::startswith("hello", "he", 2));
}

TEST(LibText, HexColourToComponents)
{
    auto rgb = lib::convertHexToRGB("FF8000");
    ASSERT_TRUE(rgb);
    EXPECT_DOUBLE_EQ((*rgb)[0], 1.0);
    // Each pair of digits is divided by 255, not 256, so FF reaches exactly 1.0 and 80 gives 128 /
    // 255, slightly more than a half.
    EXPECT_DOUBLE_EQ((*rgb)[1], 128 / 255.0);
    EXPECT_DOUBLE_EQ((*rgb)[2], 0.0);
    // A wrong length and a digit beyond F both give no colour at all, rather than a partly read
    // one.
    EXPECT_FALSE(lib::convertHexToRGB("FF80"));
    EXPECT_FALSE(lib::convertHexToRGB("GG0000"));
}

// One line fitted to a width, with whatever metrics the process lays text out with.
TEST(LibFitOneLine, KeepsShrinksOrShortensWithAnEllipsis)
{
    const dev::Font font { .family = "system", .size = 14, .bold = true };
    // Measures with the same family and weight as the font under test, so only the size differs
    // between the measurements.
    auto width = [](const std::string& text, double size) {
        return dev::fontMetrics().advance(dev::Font { .family = "system", .size = size, .bold = true }, text);
    };
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        const char* label;
        std::string text;
        double widthShare;  // of the text's width at full size
        double minSize;
        bool shrinks, shortened;
    };
    // If widths follow the size, a share of 0.8 needs 14 * 0.8 = 11.2, which is above the minimum
    // of 8, so shrinking is enough. A share of 0.3 would need 4.2, below the minimum of 10, so the
    // text is also cut. Where the minimum is 14, the full size, cutting is the only way left.
    const Case cases[] = {
        { "fits as it is", "Window", 1.0, 8, false, false },
        { "a little too wide shrinks", "Window", 0.8, 8, true, false },
        { "far too wide is shortened at the smallest size", "Birthday party", 0.3, 10, true, true },
        { "no shrinking allowed: shortened at full size", "Birthday party", 0.5, 14, false, true },
        { "letters beyond ASCII are never split", "Caf\xC3\xA9 \xC3\xA9t\xC3\xA9 terrasse", 0.4, 14, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const double room = c.widthShare * width(c.text, 14);
        const lib::FittedLine line = lib::fitOneLine(c.text, font, room, c.minSize);
        // The tiny allowance covers rounding in the floating-point widths.
        EXPECT_LE(width(line.text, line.size), room + 1e-9);
        EXPECT_GE(line.size, c.minSize);
        EXPECT_EQ(line.size < 14, c.shrinks) << line.size;
        EXPECT_EQ(line.shortened, c.shortened);
        // An accented e takes two bytes here, and a cut between them would leave invalid UTF-8.
        EXPECT_TRUE(dev::utf8::isValid(line.text)) << line.text;
        if (c.shortened) {
            // This has to stop the test on failure: the next line subtracts the ellipsis's length,
            // which would wrap around for a shorter text.
            ASSERT_TRUE(line.text.ends_with(ellipsis)) << line.text;
            EXPECT_TRUE(c.text.starts_with(line.text.substr(0, line.text.size() - ellipsis.size()))) << line.text;
        } else {
            EXPECT_EQ(line.text, c.text);
        }
    }
    // A width of 0 switches fitting off, while a tiny positive one leaves the bare ellipsis, even
    // though that is wider than the room.
    EXPECT_EQ(lib::fitOneLine("Any", font, 0, 8).text, "Any") << "no width, no fitting";
    EXPECT_EQ(lib::fitOneLine("Any", font, 0.01, 8).text, ellipsis) << "no room for a single letter";
}

TEST(LibValues, ComparePriceWithinTheCurrencysPrecision)
{
    struct Case {
        int dp;
        double a, b;
        bool equal;
    };
    // With 2 decimals, prices 0.009 apart are equal and 0.01 apart are not. With 0 decimals, 0.4
    // apart is equal but 0.6 is not, so the limit there is less than a whole unit.
    const Case cases[] = {
        { 2, 1.00, 1.009, true }, { 2, 1.00, 1.01, false }, { 2, 5, 5, true },   { 2, -1.0, -1.0099, true },
        { 0, 3, 3.4, true },      { 0, 3, 3.6, false },     { 3, 1, 1.0009, true }, { 3, 1, 1.001, false },
    };
    // No fixture resets this global here, so it is put back by hand. The checks in the loop use
    // EXPECT, which does not leave the function before that.
    const int saved = Globals.currencyDP;
    for (const auto& c : cases) {
        Globals.currencyDP = c.dp;
        EXPECT_EQ(lib::comparePrice(c.a, c.b), c.equal) << c.dp << " " << c.a << " " << c.b;
    }
    Globals.currencyDP = saved;
}

TEST(LibDates, DayDifferences)
{
    struct Case {
        lib::tDate a, b;
        long days;
    };
    // The result is the first date minus the second, so it is negative when the first is earlier.
    // 2024 and 2000 have a 29 February, 1900 and 2023 do not, and the year from 1 January 2024
    // counts 366 days.
    const Case cases[] = {
        { { 1, 3, 2024 }, { 28, 2, 2024 }, 2 },
        { { 1, 3, 2023 }, { 28, 2, 2023 }, 1 },
        { { 31, 12, 2023 }, { 1, 1, 2024 }, -1 },
        { { 5, 3, 2024 }, { 5, 3, 2024 }, 0 },
        { { 1, 3, 2000 }, { 28, 2, 2000 }, 2 },
        { { 1, 3, 1900 }, { 28, 2, 1900 }, 1 },
        { { 1, 1, 2025 }, { 1, 1, 2024 }, 366 },
    };
    for (const auto& c : cases) {
        auto r = lib::dateDiffInDays(c.a, c.b);
        // Stops before a missing result is dereferenced below.
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.days);
    }
}

TEST(LibDates, ImpossibleDatesGiveTheirMessage)
{
    auto month = lib::dateDiffInDays({ 1, 13, 2024 }, { 1, 1, 2024 });
    ASSERT_FALSE(month);
    EXPECT_EQ(month.error(), "invalid month paramter");
    auto day = lib::dateDiffInDays({ 30, 2, 2024 }, { 1, 1, 2024 });
    ASSERT_FALSE(day);
    EXPECT_EQ(day.error(), "invalid day paramter");
    // The second date is checked as well as the first.
    EXPECT_FALSE(lib::dateDiffInDays({ 1, 1, 2024 }, { 0, 1, 2024 }));
    EXPECT_TRUE(lib::dateDiffInDays({ 29, 2, 2024 }, { 1, 1, 2024 }));
    EXPECT_FALSE(lib::dateDiffInDays({ 29, 2, 2023 }, { 1, 1, 2023 }));
    EXPECT_TRUE(lib::IsLeapYear(2000));
    EXPECT_FALSE(lib::IsLeapYear(1900));
    EXPECT_TRUE(lib::IsLeapYear(2024));
    EXPECT_FALSE(lib::IsLeapYear(2023));
}

TEST(LibBase64, SlicedEncodingEqualsTheWholeAndDecodesBack)
{
    std::string bytes;
    // As 7 and 256 have no common factor, the first 256 steps produce every byte value once,
    // including zero and those above 127.
    for (int i = 0; i < 385; ++i)
        bytes.push_back(static_cast<char>(i * 7 % 256));
    const std::string text = lib::base64encode(bytes);
    // (385 + 2) / 3 gives 129 groups in whole numbers, and 129 * 4 makes 516 characters.
    EXPECT_EQ(text.size(), (385 + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "==");  // 385 = 3 * 128 + 1
    // 384 bytes are 128 full groups and so 512 characters without padding. Slices whose length is
    // a multiple of 3 can therefore be encoded one by one and joined.
    EXPECT_EQ(text.substr(0, 512), lib::base64encode(bytes.substr(0, 384)));
    auto back = lib::base64decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
    EXPECT_EQ(lib::base64encode("Man"), "TWFu");
    EXPECT_EQ(lib::base64encode("Ma"), "TWE=");
    EXPECT_FALSE(lib::base64decode("TW*u"));
}

using LibFiles = testsupport::AppFixture;

TEST_F(LibFiles, SaveJsonFileWithAbsentDataOnMissingFileLeavesAnEmptyFile)
{
    // Absent data means removing the file. As there is none, the removal reports an error and an
    // empty file is made instead, and the call still succeeds.
    EXPECT_TRUE(lib::saveJsonFile(std::nullopt, "state.json"));
    ASSERT_TRUE(docExists("state.json"));
    EXPECT_EQ(readDoc("state.json"), "");
    EXPECT_NE(consoleIndexOf("saveJsonFile remove error"), -1);
    EXPECT_NE(consoleIndexOf("blanked file okay"), -1);
    EXPECT_EQ(lib::readJsonFile("state.json"), std::nullopt);
}

TEST_F(LibFiles, SaveJsonFileWithAbsentDataRemovesAnExistingFile)
{
    ASSERT_TRUE(lib::saveJsonFile(dev::Json { { "a", 1 } }, "state.json"));
    EXPECT_TRUE(lib::saveJsonFile(std::nullopt, "state.json"));
    EXPECT_FALSE(docExists("state.json"));
}

TEST_F(LibFiles, TextIsWrittenUnquotedAndDataAsJson)
{
    // A JSON value that is itself a text is written as it stands, so text already encoded is not
    // quoted and escaped a second time.
    ASSERT_TRUE(lib::saveJsonFile(dev::Json("{\"raw\":true}"), "a.json"));
    EXPECT_EQ(readDoc("a.json"), "{\"raw\":true}");
    ASSERT_TRUE(lib::saveJsonFile(dev::Json { { "n", 2 }, { "t", "x" } }, "b.json"));
    auto back = lib::readJsonFile("b.json");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["n"], 2);
    EXPECT_EQ((*back)["t"], "x");
}

TEST_F(LibFiles, SavedJsonFileIsReadableByItsOwnerOnly)
{
    ASSERT_TRUE(lib::saveJsonFile(dev::Json { { "lockedTable", "12" } }, "lockstate.json"));
    struct stat st {};
    ASSERT_EQ(::stat(docPath("lockstate.json").c_str(), &st), 0);
    // st_mode also holds the kind of file, so only the nine permission bits are compared. 0600 is
    // read and write for the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A missing or blank file is no damage and stays as it is. Content that cannot be parsed is moved
// to a name ending in ".damaged", so it can still be looked at and no longer stands in the way.
TEST_F(LibFiles, ReadJsonFileGivesNothingForMissingBlankOrBrokenFilesAndKeepsBrokenOnesAside)
{
    EXPECT_EQ(lib::readJsonFile("missing.json"), std::nullopt);
    EXPECT_NE(consoleIndexOf("readJsonFile error: "), -1);
    ASSERT_TRUE(files().write(dev::Folder::Documents, "blank.json", " "));
    EXPECT_EQ(lib::readJsonFile("blank.json"), std::nullopt);
    EXPECT_TRUE(docExists("blank.json"));
    ASSERT_TRUE(files().write(dev::Folder::Documents, "broken.json", "{\"a\":"));
    EXPECT_EQ(lib::readJsonFile("broken.json"), std::nullopt);
    EXPECT_NE(consoleIndexOf("readJsonFile decode failed at "), -1);
    EXPECT_EQ(readDoc("broken.json.damaged"), "{\"a\":");
    // 100,000 nested lists could exhaust the stack of a parser that calls itself for each level.
    // The read must fail in the ordinary way, with the content kept aside.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    ASSERT_TRUE(files().write(dev::Folder::Documents, "salestate.json", deep));
    EXPECT_EQ(lib::readJsonFile("salestate.json"), std::nullopt);
    EXPECT_EQ(readDoc("salestate.json.damaged"), deep);
    EXPECT_FALSE(docExists("salestate.json"));
}

TEST_F(LibFiles, DoesFileExistSaysWhatItFound)
{
    ASSERT_TRUE(files().write(dev::Folder::Documents, "here.txt", "x"));
    EXPECT_TRUE(lib::doesFileExist("here.txt"));
    EXPECT_NE(consoleIndexOf("File found: \there.txt"), -1);
    EXPECT_FALSE(lib::doesFileExist("gone.txt"));
    EXPECT_NE(consoleIndexOf("File does not exist: \tgone.txt"), -1);
    // A path that climbs out of the documents folder is answered like a missing file.
    EXPECT_FALSE(lib::doesFileExist("../escape.txt"));
}

TEST_F(LibFiles, PrintRShowsNestedTablesAndMarksOnesAlreadyShown)
{
    Value inner = Value::record({ { "x", 1 } });
    Value top = Value::record({ { "ab", inner }, { "s", "t" } });
    // The table now contains itself, so printing it must stop at a table already shown and write
    // its identity with a star instead.
    top.set("me", top);
    console.clear();
    lib::print_r(top);
    // Identities differ from run to run, so the expected lines are put together from the actual
    // ones.
    const std::string topId = lib::identityText(top.asTable().get());
    const std::string innerId = lib::identityText(inner.asTable().get());
    // The inner closing brace stands under the inner table's identity: 2 blanks plus the 8
    // characters of "[ab] => " make 10, and its entries are 2 further in.
    const std::vector<std::string> expected = {
        topId + " {",
        "  [ab] => " + innerId + " {",
        "            [x] => 1",
        "          }",
        "  [me] => " + topId + " {",
        "            *" + topId,
        "          }",
        "  [s] => \"t\"",
        "}",
        "",
    };
    EXPECT_EQ(console, expected);
    console.clear();
    lib::print_r(Value(5));
    EXPECT_EQ(console, (std::vector<std::string> { "  5", "" }));
    // Breaks the circle, since a table that shares ownership of itself would never be freed.
    top.set("me", nullptr);
}

using LibAlert = testsupport::AppFixture;

// A missing title becomes text 65 and missing buttons become a single "OK". The flag and the
// dialog count in Globals rise with the alert and fall again when its button is released.
TEST_F(LibAlert, AlertWithOnlyAMessageHasTitleErrorAndOneOkButton)
{
    lib::showAlert({ .title = std::nullopt, .msg = "Till offline", .buttons = std::nullopt, .handler = {} });
    auto alert = dlgs::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, language::get(65));
    EXPECT_EQ(alert->message, "Till offline");
    EXPECT_EQ(alert->buttons, (std::vector<std::string> { "OK" }));
    EXPECT_TRUE(Globals.bShowingAlert);
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);
    EXPECT_TRUE(dlgs::releaseAlertButton(alert, 1));  // the default handler does nothing
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_FALSE(Globals.bShowingAlert);
    EXPECT_NE(consoleIndexOf("ALERTED USER: "), -1);
}

TEST_F(LibAlert, HandlerGetsTheButtonPositionAfterTheAlertHasGone)
{
    // Buttons count from 1 and the dialog count is not negative, so 0 and -1 can only remain if
    // the handler was never called.
    int seenIndex = 0;
    int dialogsWhenCalled = -1;
    lib::showAlert({ .title = "Printer", .msg = "Offline", .buttons = std::vector<std::string> { "Yes", "No" },
                     .handler = [&](const tAlertEvent& e) {
                         seenIndex = e.index;
                         dialogsWhenCalled = Globals.nDialogsOnScreen;
                         EXPECT_EQ(e.action, "clicked");
                     } });
    auto alert = dlgs::topAlert();
    ASSERT_NE(alert, nullptr);
    // With two buttons, position 3 is refused and the alert stays up for the next release.
    EXPECT_FALSE(dlgs::releaseAlertButton(alert, 3));
    EXPECT_TRUE(dlgs::releaseAlertButton(alert, 2));
    EXPECT_EQ(seenIndex, 2);
    // The count was already back at 0 inside the handler, so the alert is taken down before the
    // handler runs.
    EXPECT_EQ(dialogsWhenCalled, 0);
    EXPECT_FALSE(dlgs::releaseAlertButton(alert, 1));  // already gone
}

} // namespace
