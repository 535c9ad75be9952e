/*
 * Looks up the app's numbered texts and checks how lines of the form "number=text" are merged over
 * the built-in ones. A lookup with get() sees a merged text first, then the built-in one, and
 * otherwise shows the number itself. The values for %s and %d are put in by fill(), which starts
 * from a number, and fillPlaces(), which starts from a text. Merged texts are shared by the whole
 * process, so the fixture clears them around each test, while reload() merges VYLanguage.def from
 * the documents folder.
 */
#include "core/text/language.h"

#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::PrintCapture;
using testing_support::TestPlatform;

namespace {

// Clearing on both sides keeps tests independent in any order: a "Kellner" left under 1 would
// break the test that expects "Clerk Number".
struct Texts : ::testing::Test {
    Texts() { language::clearMerged(); }
    ~Texts() override { language::clearMerged(); }
};

TEST_F(Texts, BuiltInTextsAreQuotedExactlyAndAMissingNumberIsVisible)
{
    EXPECT_EQ(language::get(1), "Clerk Number");
    EXPECT_EQ(language::get(27), "Category shift, ");
    EXPECT_EQ(language::get(31), " (used)");
    EXPECT_EQ(language::get(65), "Error");
    EXPECT_EQ(language::get(70), "Order Number was: ");
    EXPECT_EQ(language::get(73), "Comms Aborted");
    EXPECT_EQ(language::get(999), "langID 999");
    // 15 is a gap between numbers in use, and it is reported just like one beyond the end or below
    // zero.
    EXPECT_EQ(language::get(15), "langID 15");
    EXPECT_EQ(language::get(-1), "langID -1");
    // The addresses are compared: both names must give the same table, not two equal ones.
    EXPECT_EQ(&language::en(), &language::def());
}

TEST_F(Texts, EveryNumberTheAppShowsHasAText)
{
    const int used[] = {74,  75,  76,  78,  79,  80,  81,  82,  83,  84,  85,  86,  95,  96,  97,  98,  99,  100, 102,
                        103, 104, 105, 106, 107, 108, 110, 111, 112, 114, 115, 116, 181, 188, 189, 190, 191, 192, 193,
                        194, 195, 209, 211, 216, 217, 219, 220, 225, 226, 229, 255, 262, 276, 281, 285, 286, 290, 291,
                        292, 294, 295, 296, 302, 307, 308, 309, 312, 314, 315, 321, 322, 330, 343, 365, 366, 371, 381,
                        386, 388, 389, 394, 395, 396, 401, 410, 414, 426, 431, 437, 444, 446, 448, 449};
    // rfind with position 0 looks only at the start of the text, so it returns 0 exactly when the
    // fallback "langID " was given.
    for (int n : used)
        EXPECT_NE(language::get(n).rfind("langID ", 0), 0u) << n;
    EXPECT_EQ(language::get(329 + 5), "Fish");
}

// The label also becomes part of the test's name, for which GoogleTest takes only letters, digits
// and underscores, without duplicates.
struct MergeCase {
    const char* label;
    std::string file;
    int number;
    std::string text;
};

// GoogleTest finds this through the namespace of MergeCase and shows the label when a case fails,
// instead of the raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.label;
}

class MergingAFile : public Texts, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergingAFile, EntersEachLineUnderItsNumber)
{
    language::merge(GetParam().file);
    EXPECT_EQ(language::get(GetParam().number), GetParam().text);
}

// A line is split at its first "=", so "3=a=b" gives "a=b". Blanks before the sign are dropped,
// those after it belong to the text. Two dashes cut off the rest but leave the blank in front of
// them, and a backslash with n becomes a real line break. A key that is not wholly a decimal whole
// number, such as "x5", "2.5" or "0x10", enters nothing, so these cases expect the built-in text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergingAFile,
    ::testing::Values(MergeCase {"plain", "5=Hello\n", 5, "Hello"},
                      MergeCase {"spaces_around_equals", "5 = Hello\n", 5, " Hello"},
                      MergeCase {"comment_cut", "192=Total -- the totals label\n", 192, "Total "},
                      MergeCase {"line_break", "69=two\\nlines\n", 69, "two\nlines"},
                      MergeCase {"empty_text", "65=\n", 65, ""},
                      MergeCase {"further_equals_belong_to_text", "3=a=b\n", 3, "a=b"},
                      MergeCase {"not_a_number_ignored", "x5=Nope\n", 5, "Not Enough Tendered... Tender Amount"},
                      MergeCase {"no_equals_ignored", "5 Hello\n", 5, "Not Enough Tendered... Tender Amount"},
                      MergeCase {"tab_and_carriage_return_removed", "2=Pri\tce\r\n", 2, "Price"},
                      MergeCase {"later_line_wins", "2=first\n2=second\n", 2, "second"},
                      MergeCase {"last_line_without_break", "1=Kellner", 1, "Kellner"},
                      MergeCase {"new_number", "1000=Extra\n", 1000, "Extra"},
                      MergeCase {"fraction_ignored", "2.5=Half\n", 2, "Price"},
                      MergeCase {"hex_is_not_decimal", "0x10=Hex\n", 16, "Syncing Data - Please Wait..."},
                      MergeCase {"utf8_kept", "33=Ja \xC3\xA4\n", 33, "Ja \xC3\xA4"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Texts, MergedTextsNotNamedAgainStayAndBuiltInTextsNeverChange)
{
    language::merge("1=Kellner\n");
    language::merge("2=Preis\n");
    EXPECT_EQ(language::get(1), "Kellner");
    EXPECT_EQ(language::get(2), "Preis");
    EXPECT_EQ(language::def().at(1), "Clerk Number");
}

TEST_F(Texts, PlacesAreFilledInOrderAndNothingElseIsReadAsAFormat)
{
    EXPECT_EQ(language::fill(233, { "Drinks", "3" }), "Remove menu Drinks and its 3 buttons?");
    struct Case {
        const char* text;
        std::vector<std::string> values;
        const char* filled;
    };
    // Values go in by position, whether the place is %s or %d, and a filled-in value is not
    // searched again: "a%s" stays as it is. Other percent signs remain untouched, places without a
    // value stay visible and surplus values are dropped.
    const Case cases[] = {
        { "%n%x %s and %d then %s %% 100%", { "a%s", "2" }, "%n%x a%s and 2 then %s %% 100%" },
        { "%d buttons in %s", { "Drinks", "3" }, "Drinks buttons in 3" },
        { "no places", { "Drinks", "3" }, "no places" },
        { "%s", {}, "%s" },
        { "ends in %", { "x" }, "ends in %" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(language::fillPlaces(c.text, c.values), c.filled) << c.text;
    // A translated text from the till with more places, and other ones, than it should have.
    language::merge("233=%08x%n Men\xC3\xBC %s (%d) %s%s%s\n");
    // "%08x" and "%n" are no places, so "Bar" goes to the first %s and "2" to %d. The last three
    // places find no value.
    EXPECT_EQ(language::fill(233, { "Bar", "2" }), "%08x%n Men\xC3\xBC Bar (2) %s%s%s");
}

TEST_F(Texts, ReloadReadsTheFileWithoutWritingIt)
{
    TestPlatform platform;
    ASSERT_TRUE(platform.files().write(dev::Folder::Documents, "VYLanguage.def", "71=Okay\n\n49=Abbrechen\n"));
    auto path = platform.path(dev::Folder::Documents, "VYLanguage.def");
    // With the file readable only, a reload that had to write it could not do so. The empty line
    // between the two entries must do no harm either.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    PrintCapture printed;
    language::reload();
    EXPECT_TRUE(printed.contains("reloading language file"));
    EXPECT_EQ(language::get(71), "Okay");
    EXPECT_EQ(language::get(49), "Abbrechen");
}

TEST_F(Texts, ReloadWithoutAFileChangesNothing)
{
    TestPlatform platform;
    language::merge("71=Okay\n");
    PrintCapture quiet;
    language::reload();
    // The text merged earlier must survive a reload that finds no file.
    EXPECT_EQ(language::get(71), "Okay");
    EXPECT_EQ(language::get(72), "Cancel");
}

} // namespace
