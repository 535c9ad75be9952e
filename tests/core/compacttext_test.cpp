/*
 * Checks a string type that keeps short texts inside its handle and longer ones in separate
 * storage. One parameterised test takes each sample text through construction, copy, move,
 * assignment and clearing, comparing with a std::string after each step. A plain test then covers
 * joining and comparing with ordinary strings.
 */
#include "core/programming/compacttext.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct TextCase {
    const char* label;
    std::string text;
};

// GoogleTest finds this by argument lookup and prints the label in place of the raw bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.label;
}

// Either side of the room inside the handle, and texts a std::string holds that a C string cannot.
const std::vector<TextCase> kTexts = {
    { "empty", "" },
    { "one byte", "1" },
    { "longest held inside", "Chips 1" },
    { "shortest held apart", "Chips 12" },
    { "long name", "Slow-cooked lamb shank with rosemary jus" },
    { "accented", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" },
    { "with a nul inside", std::string("ab\0cd", 5) },
    { "with a nul past the room", std::string("abcdefg\0hij", 11) },
};

class CompactTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CompactTextTest, HoldsTheTextThroughCopiesMovesAndAssignments)
{
    const std::string& text = GetParam().text;
    tCompactText held(text);
    EXPECT_EQ(held.view(), text);
    EXPECT_EQ(std::string(held), text);
    // Catches a text cut at a nul: the five-byte sample would measure 2 if read as a C string.
    EXPECT_EQ(held.size(), text.size());
    EXPECT_EQ(held.empty(), text.empty());

    tCompactText copy(held);
    EXPECT_EQ(copy, held);
    tCompactText moved(std::move(copy));
    EXPECT_EQ(moved.view(), text);
    // A moved-from text reads empty.
    EXPECT_TRUE(copy.empty());

    // Each way round between a text held inside and one held apart.
    for (const std::string& other : { std::string("x"), std::string(40, 'y') }) {
        // A text of 1 byte and one of 40 lie on either side of the 7-byte limit, so t changes
        // storage in both directions.
        tCompactText t(other);
        t = text;
        EXPECT_EQ(t.view(), text);
        t = other;
        EXPECT_EQ(t.view(), other);
        t = held;
        EXPECT_EQ(t.view(), text);
    }

    // Assigned from its own storage, as `p.Name = p.Name.view().substr(1)` would.
    tCompactText self(text);
    self = self;
    EXPECT_EQ(self.view(), text);
    // The view points into the text being replaced, so assignment must read it before releasing or
    // overwriting its storage.
    self = self.view().substr(self.empty() ? 0 : 1);
    EXPECT_EQ(self.view(), std::string_view(text).substr(text.empty() ? 0 : 1));

    tCompactText cleared(text);
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(cleared, tCompactText());
}

INSTANTIATE_TEST_SUITE_P(Texts, CompactTextTest, ::testing::ValuesIn(kTexts), testing_support::ByLabel {});

TEST(CompactText, ReadsAsAStringDoesInTextsAndComparisons)
{
    const tCompactText name("Lamb shank");
    EXPECT_EQ(name + " (large)", "Lamb shank (large)");
    EXPECT_EQ("* " + name, "* Lamb shank");
    EXPECT_EQ(std::string("Hot ") + name, "Hot Lamb shank");
    EXPECT_TRUE(name == "Lamb shank");
    // A proper prefix must not compare equal, whichever side is the shorter.
    EXPECT_FALSE(name == "Lamb shan");
    EXPECT_FALSE(tCompactText("Lamb shan") == "Lamb shank");
    EXPECT_EQ(argText(name), "Lamb shank");
}

} // namespace
