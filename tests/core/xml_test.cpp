/*
 * Checks the plain XML reader, which gives the first top-level element of a text as an XmlElement,
 * nothing when the text has no element, or an error message. A table of short texts covers those
 * three outcomes, and the tests after it look at nesting depth, children, attributes, references,
 * joined text and files. One parser object, made when the program starts, serves them all.
 */
#include "core/xml/xml.h"

#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <string>

using testing_support::PrintCapture;
using testing_support::TestPlatform;

namespace {

PlainXmlParser parser = xml::newParser();

// A refused text is recorded as a failure and comes back as nullopt, the same as a text without an
// element. Callers therefore assert on the result before they look inside it.
std::optional<XmlElement> parseOk(std::string_view text)
{
    auto result = parser.ParseXmlText(text);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : std::nullopt;
}

struct PlainCase {
    const char* label;
    std::string text;
    // With both this and the error at nullptr, the text is accepted but holds no element.
    const char* rootName;  // nullptr: no element
    const char* error;     // nullptr: accepted
};

// GoogleTest finds this by argument type and shows the label in its messages instead of the
// struct's raw bytes.
void PrintTo(const PlainCase& c, std::ostream* os)
{
    *os << c.label;
}

class PlainParse : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainParse, GivesTheFirstTopLevelElementOrTheFault)
{
    const auto& c = GetParam();
    auto result = parser.ParseXmlText(c.text);
    // Faults are settled first, because a refused text has no element to look at.
    if (c.error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    if (!c.rootName) {
        EXPECT_FALSE(result->has_value());
        return;
    }
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->name, c.rootName);
}

// In "first_closed_wins" B is closed before A, but it lies inside A, so A is still the answer. In
// "wrong_close" the message names the open element first and then the tag that tried to close it.
// The binary text carries its length, 5, because it begins with a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainParse,
    ::testing::Values(
        PlainCase {"element", "<A>x</A>", "A", nullptr},
        PlainCase {"empty_element", "<A/>", "A", nullptr},
        PlainCase {"first_of_several", "<A/><B></B>", "A", nullptr},
        PlainCase {"first_closed_wins", "<A><B/></A><C/>", "A", nullptr},
        PlainCase {"text_around_ignored", "before<A/>after", "A", nullptr},
        PlainCase {"no_element", "just text", nullptr, nullptr},
        PlainCase {"empty", "", nullptr, nullptr},
        PlainCase {"declaration_is_text", "<?xml version=\"1.0\"?>", nullptr, nullptr},
        PlainCase {"underscore_name_is_text", "<A_B/>", nullptr, nullptr},
        PlainCase {"binary", std::string("\x00<\xff>\x01", 5), nullptr, nullptr},
        PlainCase {"nothing_to_close", "</A>", nullptr, "XmlParser: nothing to close with A"},
        PlainCase {"wrong_close", "<A><B></A>", nullptr, "XmlParser: trying to close B with A"},
        PlainCase {"unclosed", "<A><B/>", nullptr, "XmlParser: unclosed A"},
        PlainCase {"truncated", "<FILE name=\"a\">abc", nullptr, "XmlParser: unclosed FILE"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PlainXmlReader, RefusesNestingDeeperThanTheLimit)
{
    std::string text;
    // None of the 300 tags is closed, so the text is also unclosed. The message shows that the
    // depth limit stops the read before the end of the text is reached.
    for (int i = 0; i < 300; ++i)
        text += "<a>";
    auto result = parser.ParseXmlText(text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "XmlParser: too deeply nested at a");
}

TEST(PlainXmlReader, KeepsRepeatedChildrenInOrderWithoutMerging)
{
    auto root = parseOk("<R><C n=\"1\"/><C n=\"2\">two</C></R>");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->child.size(), 2u);
    EXPECT_EQ(root->child[0].properties.at("n"), "1");
    // An element without text has no value at all, which is different from an empty one.
    EXPECT_FALSE(root->child[0].value.has_value());
    EXPECT_EQ(root->child[1].value, "two");
}

TEST(PlainXmlReader, NameWithUnderscoreStaysInTheTextAroundIt)
{
    auto root = parseOk("<R>a<X_Y/>b</R>");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->child.empty());
    EXPECT_EQ(root->value, "a<X_Y/>b");
}

TEST(PlainXmlReader, RepeatedAttributeKeepsItsLastValue)
{
    auto root = parseOk("<R a=\"1\" a=\"2\" b='&amp;'/>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->properties.at("a"), "2");
    EXPECT_EQ(root->properties.at("b"), "&");
    EXPECT_EQ(parser.ParseArgs(" x=\"1\" x='3'").at("x"), "3");
}

TEST(PlainXmlReader, ReferencesGiveTheirOwnCodePointWhateverTheProtocol)
{
    // 128 stays U+0080, the bytes C2 80. The other two show a single pass: the ampersand each of
    // them yields is not read again together with the "lt;" behind it.
    EXPECT_EQ(parser.FromXmlString("&#128;&amp;lt;&#x26;lt;"), "\xC2\x80&lt;&lt;");
    // Zero, a surrogate and a number past 0x10FFFF are not characters, so the references stay as
    // they were written.
    EXPECT_EQ(parser.FromXmlString("&#0;&#xD800;&#x110000;"), "&#0;&#xD800;&#x110000;");
    EXPECT_EQ(parser.ToXmlString("a<b\n"), "a&lt;b&#xA;");
}

TEST(PlainXmlReader, ValueJoinsItsRunsAndDropsOnlySpaceRuns)
{
    // The run before C/ is blank and dropped whole. "x" and " y " are joined as they stand, the
    // blanks of the second included, which gives "x y ".
    auto root = parseOk("<R> \n <C/>x<C/> y </R>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->value, "x y ");
}

TEST(PlainXmlReader, LoadFileReadsAFolderAndReportsAMissingFileAsNothing)
{
    TestPlatform platform;
    ASSERT_TRUE(platform.files().write(dev::Folder::Caches, "GetCheckList.xml", "<RESPONSE><TABLE NUMBER=\"4\"/></RESPONSE>"));
    auto list = parser.loadFile("GetCheckList.xml", dev::Folder::Caches);
    ASSERT_TRUE(list.ok() && list->has_value());
    EXPECT_EQ((*list)->child.at(0).properties.at("NUMBER"), "4");

    // The capture starts after the good load, so the printed lines it holds belong to the missing
    // file.
    PrintCapture printed;
    auto missing = parser.loadFile("none.xml", dev::Folder::Caches);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(printed.lines.empty());
}

} // namespace
