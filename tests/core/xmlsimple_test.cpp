/*
 * Checks the node reader, which turns XML text into a tree of XmlNode under an unnamed document
 * node, or hands over the elements inside each top-level element as records. Strict reading
 * returns a fault as an error, while lenient reading prints it and returns what it can. Several
 * tests hold one way of reading against another: tree against records, tag attributes against
 * ParseArgs, and this reader against the plain one. The protocol source and the memory kept from
 * freed trees are shared by the whole program, so tests that touch them put them back or empty
 * them first.
 */
#include "core/xml/xml.h"
#include "core/xml/xmlSimple.h"
#include "core/xml/xmlscan.h"

#include "support/test_platform.h"
#include "support/xml_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::asElement;
using testing_support::PrintCapture;
using testing_support::TestPlatform;

namespace {

XmlParser parser = xmlSimple::newParser();

// A refused text is recorded as a failure and gives an empty pointer. Tests that use the result
// without asserting on it first rely on their text being well formed.
XmlNodePtr parseOk(std::string_view text)
{
    auto result = parser.ParseXmlText(text);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : XmlNodePtr();
}

std::vector<std::string> namesOf(XmlNodeRange range)
{
    std::vector<std::string> names;
    for (const XmlNode& node : range)
        names.emplace_back(node.name().value_or("(none)"));
    return names;
}

// Gives depth elements inside one another, all of them closed, so that depth is the only thing
// such a text can be refused for: 256 levels pass and 257 do not.
std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    return text;
}

// ---- strict mode: what it accepts and what it refuses ----

struct StrictCase {
    const char* label;
    std::string text;
    const char* error;  // nullptr: accepted
};

void PrintTo(const StrictCase& c, std::ostream* os)
{
    *os << c.label;
}

class StrictParse : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictParse, AcceptsWellFormedTextAndRefusesEachFaultWithItsMessage)
{
    const auto& c = GetParam();
    auto result = parser.ParseXmlText(c.text);
    if (!c.error) {
        EXPECT_TRUE(result.ok()) << result.error();
        ASSERT_TRUE(result.ok() && *result);
        // The result is the document around the elements, not the first element, and it has no
        // name. That is why the tests go through child() even for a text with one element.
        EXPECT_FALSE((*result)->name().has_value());
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    // Both ways of reading must agree on every text. The callback does nothing, because only the
    // verdict and its message count here.
    auto records = parser.ReadRecords(c.text, [](const XmlNode&, const XmlNode&) {});
    EXPECT_EQ(records.ok(), c.error == nullptr) << "read record by record";
    // The message is read only when there is one. A wrong verdict has already been reported by the
    // line above.
    if (c.error && !records.ok()) {
        EXPECT_EQ(records.error(), c.error) << "read record by record";
    }
}

// In "truncated_reply" the last "<PRODUCT numb" has no ">", so it is trailing text and not an open
// tag, and the message names PRODUCTS. "unclosed_innermost_named" shows that with several open
// elements the last one opened is named. The binary text passes its length, 3 + 3 + 4 = 10,
// because of the zero byte inside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictParse,
    ::testing::Values(
        StrictCase {"empty", "", nullptr},
        StrictCase {"only_text", "just words", nullptr},
        StrictCase {"empty_element", "<A/>", nullptr},
        StrictCase {"open_close", "<A></A>", nullptr},
        StrictCase {"nested", "<A><B x=\"1\">t</B><C/></A>", nullptr},
        StrictCase {"underscore_and_colon_names", "<A_B:C></A_B:C>", nullptr},
        StrictCase {"declaration_and_comment_are_text", "<?xml version=\"1.0\"?><!-- c --><A/>", nullptr},
        StrictCase {"lone_angle_bracket_is_text", "<A>1 < 2</A>", nullptr},
        StrictCase {"closing_tag_extras_ignored", "<A></A junk>", nullptr},
        StrictCase {"slash_both_sides_is_empty_element", "</A/>", nullptr},
        StrictCase {"unterminated_tag_is_trailing_text", "<A/><B", nullptr},
        StrictCase {"binary_bytes", std::string("<A>\x00\xff\xfe</A>", 10), nullptr},
        StrictCase {"depth_at_limit", nested(256), nullptr},
        StrictCase {"nothing_to_close", "</A>", "XmlParser: nothing to close with A"},
        StrictCase {"nothing_to_close_after_element", "<A></A></B>", "XmlParser: nothing to close with B"},
        StrictCase {"wrong_close", "<A><B></A>", "XmlParser: trying to close B with A"},
        StrictCase {"unclosed", "<A>", "XmlParser: unclosed A"},
        StrictCase {"unclosed_innermost_named", "<A><B>text", "XmlParser: unclosed B"},
        StrictCase {"truncated_reply", "<PRODUCTS><PRODUCT number=\"1\"/><PRODUCT numb", "XmlParser: unclosed PRODUCTS"},
        StrictCase {"too_deep", nested(257), "XmlParser: too deeply nested at n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(XmlNodeReader, DeeplyNestedTextIsRefusedWithoutExhaustingTheStack)
{
    std::string text(200000, ' ');
    // 200000 is not a multiple of 3. The last replace starts at 199998, covers the two bytes left
    // and makes the text one byte longer, so the loop ends at 200001 after 66667 opening tags.
    for (std::size_t i = 0; i < text.size(); i += 3)
        text.replace(i, 3, "<a>");
    auto result = parser.ParseXmlText(text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "XmlParser: too deeply nested at a");
}

// ---- lenient mode ----

TEST(XmlNodeReader, LenientWrongCloseReturnsTheParentWithoutTheWronglyClosedElement)
{
    PrintCapture printed;
    // The close of A arrives while B is open. The result is A itself, not the document, and it
    // holds only X, which was complete by then.
    auto result = parser.ParseXmlText("<A><X/><B></A>", true);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->name(), "A");
    EXPECT_EQ(namesOf((*result)->children()), (std::vector<std::string> {"X"}));
    EXPECT_TRUE(printed.contains("XmlParser: trying to close B with A"));
}

TEST(XmlNodeReader, LenientNothingToCloseGivesNoNode)
{
    PrintCapture printed;
    // No element is open when the stray close arrives, so there is nothing to return. The call
    // still succeeds, with an empty pointer, and callers in lenient mode must check for that as
    // well as for ok().
    auto result = parser.ParseXmlText("<A/></B>", true);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(*result);
    EXPECT_TRUE(printed.contains("XmlParser: nothing to close with B"));
}

TEST(XmlNodeReader, LenientUnclosedGivesTheInnermostOpenElementWithWhatItHeld)
{
    PrintCapture printed;
    // B is the innermost element still open, so it is returned and A is not. "one" was handed over
    // when the tag C/ came, but no tag follows "two".
    auto result = parser.ParseXmlText("<A><B>one<C/>two", true);
    ASSERT_TRUE(result.ok() && *result);
    EXPECT_EQ((*result)->name(), "B");
    EXPECT_EQ((*result)->value(), "one");  // text after the last tag is dropped
    EXPECT_EQ((*result)->numChildren(), 1u);
    EXPECT_TRUE(printed.contains("XmlParser: unclosed B"));
}

// ---- the tree ----

TEST(XmlNodeReader, RepeatedTagIsAListAndASingleTagIsTheNodeItself)
{
    // A tag counts as a list from its second appearance in the same parent. all() serves both
    // cases, and gives an empty range for a tag that is not there.
    auto doc = parseOk("<R><P n=\"1\"/><P n=\"2\"/><Q/></R>");
    const XmlNode* r = doc->child("R");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isList("P"));
    ASSERT_EQ(r->all("P").size(), 2u);
    // An attribute is found with or without the "@" in front of its name.
    EXPECT_EQ(r->all("P").toVector()[0]->attr("@n"), "1");
    EXPECT_EQ(r->all("P").toVector()[1]->attr("n"), "2");
    EXPECT_FALSE(r->isList("Q"));
    EXPECT_EQ(r->child("Q")->name(), "Q");
    EXPECT_EQ(namesOf(r->children()), (std::vector<std::string> {"P", "P", "Q"}));
    EXPECT_EQ(r->child("p"), nullptr);  // tags are case-sensitive
    EXPECT_TRUE(r->all("missing").empty());
}

TEST(XmlNodeReader, EmptyElementHasNoValueChildrenOrAttributes)
{
    auto doc = parseOk("<E/>");
    const XmlNode* e = doc->child("E");
    ASSERT_TRUE(e);
    // No text means no value, not an empty one. A caller that needs a string has to supply its own
    // default.
    EXPECT_FALSE(e->value().has_value());
    EXPECT_EQ(e->numChildren(), 0u);
    EXPECT_EQ(e->numProperties(), 0u);
}

TEST(XmlNodeReader, RepeatedAttributeIsKeptInOrder)
{
    // Unlike the plain reader, which keeps the last value of a repeated attribute, a node keeps
    // each of them. numProperties() counts both, in the order in which they were written.
    auto doc = parseOk("<E a=\"1\" a=\"2\"/>");
    const XmlNode* e = doc->child("E");
    EXPECT_TRUE(e->attrIsList("@a"));
    EXPECT_EQ(e->attrList("a"), (std::vector<std::string_view> {"1", "2"}));
    ASSERT_EQ(e->numProperties(), 2u);
    EXPECT_EQ(e->properties()[0].value, "1");
    EXPECT_EQ(e->properties()[1].name, "a");
    EXPECT_EQ(e->properties()[1].value, "2");
}

struct ValueCase {
    const char* label;
    const char* text;
    std::optional<std::string> value;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.label;
}

class ElementValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ElementValue, IsTheJoinedRunsOfItsOwnText)
{
    auto doc = parseOk(GetParam().text);
    const XmlNode* e = doc->child("E");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->value(), GetParam().value);
}

// Text is gathered in runs between tags, and a run of blanks alone adds nothing, while blanks
// beside other text stay. The text of a child belongs to the child, so "inner" does not appear in
// E. In "references_decoded" both references give the same letter, since 0xE9 is 233.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementValue,
    ::testing::Values(ValueCase {"only_spaces_is_no_value", "<E>   \n\t </E>", std::nullopt},
                      ValueCase {"spaces_around_text_kept", "<E> b </E>", " b "},
                      ValueCase {"runs_around_a_child_joined", "<E>x<C/>y</E>", "xy"},
                      ValueCase {"child_text_not_included", "<E>x<C>inner</C>y</E>", "xy"},
                      ValueCase {"references_decoded", "<E>Fish &amp; Chips &#xE9;&#233;</E>", "Fish & Chips \xC3\xA9\xC3\xA9"},
                      ValueCase {"non_tag_angle_kept", "<E>a <= b</E>", "a <= b"},
                      ValueCase {"many_runs", "<E>1<C/>2<C/>3<C/>4<C/>5</E>", "12345"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(XmlNodeReader, TextBeforeTheFirstTagIsTheDocumentValueAndTextAfterTheLastIsDropped)
{
    auto doc = parseOk("lead<A/>trail");
    EXPECT_EQ(doc->value(), "lead");
    // Without a tag the whole text counts as text after the last one, so even the document has no
    // value.
    auto none = parseOk("no tags at all");
    EXPECT_FALSE(none->value().has_value());
}

TEST(XmlNodeReader, AngleBracketInsideAQuotedValueEndsTheTag)
{
    // The tag ends at the first ">", which leaves the attribute without its closing quote, so E
    // has no t. The rest of the intended value, with the quote and the real end of the tag,
    // becomes text.
    auto doc = parseOk("<A><E t=\"a>b\"></E></A>");
    const XmlNode* e = doc->child("A")->child("E");
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->attr("t").has_value());
    EXPECT_EQ(e->value(), "b\">");
}

TEST(XmlNodeReader, ElementWithManyDistinctChildTagsFindsEachOne)
{
    std::string text = "<S>";
    // 200 different tags are far more than a node keeps without an index, so these lookups go
    // through it. T7 comes a second time after the others, and child("T7") must still give the
    // first one, whose value is "7".
    for (int i = 0; i < 200; ++i)
        text += "<T" + std::to_string(i) + ">" + std::to_string(i) + "</T" + std::to_string(i) + ">";
    text += "<T7>again</T7></S>";
    auto doc = parseOk(text);
    const XmlNode* s = doc->child("S");
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(s->child("T" + std::to_string(i))->value(), std::to_string(i));
    EXPECT_EQ(s->all("T7").size(), 2u);
    EXPECT_EQ(s->numChildren(), 201u);
}

// ---- attributes ----

struct ArgsCase {
    const char* label;
    const char* args;
    // The pairs in the order in which they are found, with their values already decoded.
    std::vector<std::pair<std::string, std::string>> found;
};

void PrintTo(const ArgsCase& c, std::ostream* os)
{
    *os << c.label;
}

class ParseArgs : public ::testing::TestWithParam<ArgsCase> {};

// Copies names and values into strings, so that two nodes can be compared with == and a difference
// is printed in full.
std::vector<std::pair<std::string, std::string>> pairsOf(const XmlNode& node)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& p : node.properties())
        found.emplace_back(p.name, p.value);
    return found;
}

TEST_P(ParseArgs, FindsNameEqualsQuotedValuePairsAlikeInATagAndOnTheirOwn)
{
    // The same arguments are read twice, once onto a node made by hand and once inside a tag,
    // because the tree has a faster path of its own for them.
    auto node = xmlSimple::newNode("E");
    parser.ParseArgs(*node, GetParam().args);
    EXPECT_EQ(pairsOf(*node), GetParam().found);
    auto doc = parseOk(std::string("<E") + GetParam().args + "/>");
    ASSERT_TRUE(doc && doc->child("E"));
    EXPECT_EQ(pairsOf(*doc->child("E")), GetParam().found);
}

// A pair is letters and digits, "=", and a quote, with nothing between them. Any other character
// starts the name afresh, so "data-id" gives "id" and "x:a" gives "a". A value ends only at the
// kind of quote that opened it, which is why '1" b="2' is one value. An opening quote without its
// partner is passed over and the search goes on, so b is still found after "open".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgs,
    ::testing::Values(
        ArgsCase {"double_and_single_quotes", " a=\"1\" b='2'", {{"a", "1"}, {"b", "2"}}},
        ArgsCase {"other_quote_inside", " a=\"it's\" b='say \"hi\"'", {{"a", "it's"}, {"b", "say \"hi\""}}},
        ArgsCase {"no_spaces_allowed_around_equals", " a = \"1\" b =\"2\" c= \"3\" d=\"4\"", {{"d", "4"}}},
        ArgsCase {"unquoted_value_skipped", " a=1 b=\"2\"", {{"b", "2"}}},
        ArgsCase {"hyphenated_name_keeps_last_part", " data-id=\"7\"", {{"id", "7"}}},
        ArgsCase {"adjacent_pairs", " a=\"1\"b=\"2\"", {{"a", "1"}, {"b", "2"}}},
        ArgsCase {"unclosed_quote_then_pair", " a=\"open b='2'", {{"b", "2"}}},
        ArgsCase {"value_decoded", " t=\"&lt;&amp;&gt;&quot;&apos;\"", {{"t", "<&>\"'"}}},
        ArgsCase {"empty_value", " t=\"\"", {{"t", ""}}},
        ArgsCase {"blanks_of_every_kind", "\n\ta=\"1\"\r\n  b='2'  ", {{"a", "1"}, {"b", "2"}}},
        ArgsCase {"equals_inside_value", " a=\"x=y\" b=\"2\"", {{"a", "x=y"}, {"b", "2"}}},
        ArgsCase {"garbage_between_pairs", " a=\"1\" ?? b=\"2\"", {{"a", "1"}, {"b", "2"}}},
        ArgsCase {"nothing", "   ", {}},
        ArgsCase {"names_and_values_across_words", " allowzeroprice=\"false\" staysuntilescape=\"1234567890123456\"",
                  {{"allowzeroprice", "false"}, {"staysuntilescape", "1234567890123456"}}},
        ArgsCase {"entity_past_the_first_word", " name=\"Fish and chips &amp; peas\" b='&#xE9;'",
                  {{"name", "Fish and chips & peas"}, {"b", "\xC3\xA9"}}},
        ArgsCase {"lone_ampersand_kept", " a=\"x & y\"", {{"a", "x & y"}}},
        ArgsCase {"letter_outside_ascii_in_a_name", " na\xC3\xAFve=\"1\" b=\"2\"", {{"ve", "1"}, {"b", "2"}}},
        ArgsCase {"colon_or_underscore_in_a_name", " x:a=\"1\" _b=\"2\"", {{"a", "1"}, {"b", "2"}}},
        ArgsCase {"quote_of_the_other_kind_ends_nothing", " a='1\" b=\"2' c=\"3\"", {{"a", "1\" b=\"2"}, {"c", "3"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// The tree reads the usual attribute list in one pass and hands any other list to the
// general scan: both give what ParseArgs gives, for values of every length with an entity
// at every place in them, and for more attributes than the one pass takes.
TEST(XmlNodeReader, TagAttributesAreThePairsParseArgsFindsWhateverTheirLengthOrNumber)
{
    std::vector<std::string> lists;
    // Values of 0 to 20 bytes end before, at and after the edge of an eight-byte word and of a
    // sixteen-byte block. The entity is put at every place, both ends included, so it also lies
    // across those edges.
    for (std::size_t length = 0; length <= 20; ++length) {
        const std::string plain(length, 'v');
        lists.push_back(" n=\"" + plain + "\" m='" + plain + "'");
        for (std::size_t at = 0; at <= length; ++at)
            lists.push_back(" n=\"" + plain.substr(0, at) + "&amp;" + plain.substr(at) + "\" m=\"x\"");
    }
    // Forty attributes, well above what an ordinary tag has, to get past the number the single
    // pass takes.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    lists.push_back(many);
    for (const std::string& args : lists) {
        auto byHand = xmlSimple::newNode("E");
        parser.ParseArgs(*byHand, args);
        auto doc = parseOk("<E" + args + "/>");
        ASSERT_TRUE(doc && doc->child("E"));
        EXPECT_EQ(pairsOf(*doc->child("E")), pairsOf(*byHand)) << args;
    }
}

// The same wherever a tag falls in a long text, so that its attributes cross every place the
// reader reads its blocks of the text at, and for lists of every kind: blanks of every kind,
// both quotes, entities, a ">" or a lone "/" inside, names that are not only letters and
// digits, values longer than a block, no blank between attributes.
void preorder(const XmlNode& node, std::vector<const XmlNode*>& out)
{
    for (const XmlNode& child : node.children()) {
        out.push_back(&child);
        preorder(child, out);
    }
}

TEST(XmlNodeReader, TagAttributesAreThePairsParseArgsFindsWhereverTheTagFalls)
{
    const std::vector<std::string> pieces = {
        " a=\"1\"", " name=\"Product 12\"", "\tprice1=\"9.50\"", "\r\n  k='v'", " e=\"x &amp; y\"",
        " g=\"a>b\"", " s=\"/\"", " d-x=\"1\"", " _u=\"2\"", " n:s=\"3\"", "b=\"4\"", " q = \"5\"",
        " long=\"" + std::string(70, 'w') + "\"", " longname" + std::string(60, 'n') + "=\"6\"", " o=\"\"",
        " z=\"\xC3\xA9t\xC3\xA9\"", " w \"8\"", " c:\"7\"", " /", " ", "\v\f"};
    // A fixed seed makes each run build the same texts, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // The unsigned product wraps around at 32 bits, which is well defined. The low eight bits are
    // shifted out because in a generator of this kind they repeat after a short cycle.
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    int wellFormed = 0;
    for (int round = 0; round < 600; ++round) {
        // Up to 63 blanks move the first tag, and up to 19 after each tag move the next, so the
        // attributes start at changing distances from the beginning of the text.
        std::string text = "<R>" + std::string(next(64), ' ');
        for (int tag = 0; tag < 6; ++tag) {
            text += "<E a=\"0\"";
            // The number of pieces is drawn once, in the loop's first part. Drawn in the
            // condition, it would change on every pass.
            for (std::uint32_t i = 0, n = next(8); i < n; ++i)
                text += pieces[next(static_cast<std::uint32_t>(pieces.size()))];
            text += next(2) ? "/>" : "></E>";
            text += std::string(next(20), ' ');
        }
        text += "</R>";
        // Some lists end their tag early (a ">" in a value), which may leave the text
        // malformed: only the trees of whole texts are held against the scan.
        auto result = parser.ParseXmlText(text);
        if (!result.ok())
            continue;
        ++wellFormed;
        // These pointers lead into the tree that result owns, so they hold only as long as result
        // does, which is this round.
        std::vector<const XmlNode*> elements;
        preorder(**result, elements);
        xmlscan::Scanner<xmlscan::Underscore::InName> scanner(text);
        xmlscan::Tag found;
        std::size_t at = 0;
        while (scanner.next(found) && at < elements.size()) {
            // A plain closing tag has no node of its own and is skipped. One with a slash on both
            // sides, such as "</E/>", is an empty element and does have one, so it is compared.
            if (found.closing && !found.empty)
                continue;
            auto byHand = xmlSimple::newNode("E");
            parser.ParseArgs(*byHand, found.args);
            EXPECT_EQ(pairsOf(*elements[at]), pairsOf(*byHand)) << text << "\nthe tag: " << found.args;
            ++at;
        }
        // Both sides must run out together. A scan with fewer tags than the tree has nodes would
        // otherwise pass unnoticed.
        EXPECT_EQ(at, elements.size()) << text;
    }
    // Refused texts are skipped without a word, so this makes sure that enough of the 600 were
    // really compared.
    EXPECT_GT(wellFormed, 200);
}

// ---- escaping and decoding ----

struct EscapeCase {
    const char* label;
    std::string text;
    std::string plain;
    // What ToSocketXmlString gives, which differs from the plain form in the two line breaks only.
    std::string socket;
};

void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.label;
}

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, WritesEntitiesAndReferencesForWhatIsNoLetterDigitPunctuationTabOrSpace)
{
    EXPECT_EQ(parser.ToXmlString(GetParam().text), GetParam().plain);
    EXPECT_EQ(parser.ToSocketXmlString(GetParam().text), GetParam().socket);
}

// A line feed is 10, written &#xA; in the plain form and &#10; for the socket. Other controls are
// hexadecimal in both. The no-break space is escaped although the ordinary space is not, and a
// byte that is not UTF-8 is written as a reference to its own value. Nothing is recognised as
// already escaped, so escaping the same text twice changes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Escaping,
    ::testing::Values(
        EscapeCase {"four_entities_apostrophe_kept", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        EscapeCase {"line_breaks", "1\n2\r3", "1&#xA;2&#xD;3", "1&#10;2&#13;3"},
        EscapeCase {"tab_and_space_kept", "a\tb c", "a\tb c", "a\tb c"},
        EscapeCase {"controls_as_hex", std::string("\x01\x1f\x7f", 3), "&#x1;&#x1F;&#x7F;", "&#x1;&#x1F;&#x7F;"},
        EscapeCase {"letters_and_symbols_outside_ascii_kept", "caf\xC3\xA9 \xE2\x82\xAC \xC2\xA3", "caf\xC3\xA9 \xE2\x82\xAC \xC2\xA3",
                    "caf\xC3\xA9 \xE2\x82\xAC \xC2\xA3"},
        EscapeCase {"no_break_space_escaped", "a\xC2\xA0" "b", "a&#xA0;b", "a&#xA0;b"},
        EscapeCase {"invalid_utf8_byte_as_its_value", "a\xFF", "a&#xFF;", "a&#xFF;"},
        EscapeCase {"already_escaped_escaped_again", "&amp;", "&amp;amp;", "&amp;amp;"}),
    [](const auto& info) { return std::string(info.param.label); });

struct DecodeCase {
    const char* label;
    std::string text;
    double protocol;
    std::string decoded;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.label;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, DecodesReferencesAndEntitiesInOnePass)
{
    EXPECT_EQ(parser.FromXmlString(GetParam().text, GetParam().protocol), GetParam().decoded);
    // A tree decodes its texts and attribute values in place, to the same.
    const double protocol = GetParam().protocol;
    // The source is one setting for the whole program, and the lambda holds its own copy of the
    // number. It is cleared right after the parse and before the ASSERT, because a failing ASSERT
    // leaves the test and would pass this protocol on to the tests that follow.
    xmlSimple::setProtocolSource([protocol] { return protocol; });
    auto doc = parseOk("<E a=\"" + GetParam().text + "\" b='x'>" + GetParam().text + "</E>");
    xmlSimple::setProtocolSource({});
    ASSERT_TRUE(doc && doc->child("E"));
    EXPECT_EQ(doc->child("E")->attr("a"), GetParam().decoded);
    // The value after the decoded one must be intact: decoding shortens a text in place and may
    // not disturb its neighbour.
    EXPECT_EQ(doc->child("E")->attr("b"), "x");
    EXPECT_EQ(doc->child("E")->value(), GetParam().decoded);
}

// 57343 is 0xDFFF, the last surrogate, and 1114112 is 0x110000, the first number past Unicode, so
// both stay as written. The 5000 nines would overflow an ordinary integer and must not wrap around
// to some valid character. 128 is the euro at protocol 2.4 and the control character U+0080 at
// 2.5, so 2.5 itself belongs to the newer reading. 163 gives the pound sign below 2.5 as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    ::testing::Values(
        DecodeCase {"five_entities", "&quot;&apos;&gt;&lt;&amp;", 3.3, "\"'><&"},
        DecodeCase {"escaped_entity_stays_escaped_once", "&amp;lt;", 3.3, "&lt;"},
        DecodeCase {"reference_to_ampersand_is_not_decoded_again", "&#x26;lt;", 3.3, "&lt;"},
        DecodeCase {"decimal_reference_to_ampersand", "&#38;amp;", 3.3, "&amp;"},
        DecodeCase {"hex_and_decimal", "&#xE9;&#233;&#x1F600;", 3.3, "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"},
        DecodeCase {"hex_digits_either_case", "&#x4a;&#x4A;", 3.3, "JJ"},
        DecodeCase {"capital_x_not_recognised", "&#X41;", 3.3, "&#X41;"},
        DecodeCase {"unknown_entity_kept", "&nbsp;&copy", 3.3, "&nbsp;&copy"},
        DecodeCase {"zero_kept", "&#0;&#x0;", 3.3, "&#0;&#x0;"},
        DecodeCase {"surrogate_kept", "&#xD800;&#57343;", 3.3, "&#xD800;&#57343;"},
        DecodeCase {"beyond_unicode_kept", "&#x110000;&#1114112;", 3.3, "&#x110000;&#1114112;"},
        DecodeCase {"endless_digits_kept", "&#" + std::string(5000, '9') + ";", 3.3, "&#" + std::string(5000, '9') + ";"},
        DecodeCase {"leading_zeros_fine", "&#000065;", 3.3, "A"},
        DecodeCase {"no_digits_kept", "&#;&#x;", 3.3, "&#;&#x;"},
        DecodeCase {"unterminated_kept", "&#65 &amp", 3.3, "&#65 &amp"},
        DecodeCase {"euro_below_protocol_2_5", "&#128;&#x80;", 2.4, "\xE2\x82\xAC\xE2\x82\xAC"},
        DecodeCase {"pound_below_protocol_2_5", "&#163;", 2.4, "\xC2\xA3"},
        DecodeCase {"control_from_protocol_2_5", "&#128;", 2.5, "\xC2\x80"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(XmlNodeReader, ParsingFollowsTheProtocolInUse)
{
    xmlSimple::setProtocolSource([] { return 2.4; });
    auto old = parseOk("<E v=\"&#128;\">&#128;</E>");
    // An empty source brings back the default, 3.3. The first tree is looked at only after this
    // and still shows the euro, so the protocol counts at the time of the parse and not when a
    // value is read.
    xmlSimple::setProtocolSource({});
    auto current = parseOk("<E>&#128;</E>");
    EXPECT_EQ(old->child("E")->value(), "\xE2\x82\xAC");
    EXPECT_EQ(old->child("E")->attr("v"), "\xE2\x82\xAC");
    EXPECT_EQ(current->child("E")->value(), "\xC2\x80");
    EXPECT_EQ(xmlSimple::protocolInUse(), 3.3);
}

TEST(XmlNodeReader, EscapedTextComesBackUnchanged)
{
    // The text ends in something that looks like a reference. Its ampersand is escaped on the way
    // out, so it comes back as the same six characters and not as "&". The attribute takes the
    // plain form and the text the socket form, so both are tried.
    std::string original = "Fish<Chips & \"Co\"\n\t'caf\xC3\xA9' \x01 &#x26;";
    auto doc = parseOk("<E t=\"" + parser.ToXmlString(original) + "\">" + parser.ToSocketXmlString(original) + "</E>");
    EXPECT_EQ(doc->child("E")->attr("t"), original);
    EXPECT_EQ(doc->child("E")->value(), original);
}

// ---- nodes built by hand ----

TEST(XmlNodeReader, NodesBuiltByHandFormATree)
{
    auto root = xmlSimple::newNode("ROOT");
    auto a = xmlSimple::newNode("A");
    a->setValue("text");
    a->addProperty("k", "v");
    auto b = xmlSimple::newNode("A");
    EXPECT_TRUE(root->addChild(a));
    EXPECT_TRUE(root->addChild(b));
    // The parent keeps its children alive, so the handles used to build them may go.
    a.reset();
    b.reset();
    ASSERT_EQ(root->all("A").size(), 2u);
    EXPECT_EQ(root->child("A")->value(), "text");
    EXPECT_EQ(root->child("A")->attr("@k"), "v");
    EXPECT_FALSE(root->name() == std::nullopt);
    EXPECT_FALSE(xmlSimple::newNode()->name().has_value());
}

// What is added by hand to a parsed tree comes after what the parse put there, whether the
// element has few children or enough to be indexed by tag.
TEST(XmlNodeReader, ChildrenAndAttributesAddedToAParsedElementFollowItsOwn)
{
    // The numbers stand on both sides of the point where a node starts to be indexed by tag, and 0
    // covers an element that had no children of its own.
    for (int parsedChildren : {0, 2, 8, 9, 20}) {
        std::string text = "<R a=\"1\" b=\"2\">";
        for (int i = 0; i < parsedChildren; ++i)
            text += i % 2 ? "<B/>" : "<A/>";
        auto doc = parseOk(text + "</R>");
        ASSERT_TRUE(doc && doc->child("R"));
        // child() gives a pointer to const, and adding needs a node that can be changed.
        auto* r = const_cast<XmlNode*>(doc->child("R"));
        auto added = xmlSimple::newNode("A");
        added->setValue("new");
        ASSERT_TRUE(r->addChild(added));
        ASSERT_TRUE(r->addChild(xmlSimple::newNode("C")));
        // Six more attributes on top of the two parsed ones make the 8 checked below. They share
        // one name, so their order can be checked too.
        for (int i = 0; i < 6; ++i)
            r->addProperty("c", std::to_string(i));
        EXPECT_EQ(r->numChildren(), static_cast<std::size_t>(parsedChildren + 2)) << parsedChildren;
        const auto all = r->all("A").toVector();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back()->value(), "new") << parsedChildren;
        // Even positions are A, so n parsed children hold (n + 1) / 2 of them and the added one
        // makes one more: for 9 that is 5 + 1 = 6.
        EXPECT_EQ(all.size(), static_cast<std::size_t>((parsedChildren + 1) / 2 + 1)) << parsedChildren;
        EXPECT_EQ(namesOf(r->children()).back(), "C") << parsedChildren;
        EXPECT_TRUE(r->has("C")) << parsedChildren;
        EXPECT_EQ(r->attr("a"), "1");
        EXPECT_EQ(r->attrList("c"), (std::vector<std::string_view> {"0", "1", "2", "3", "4", "5"}));
        EXPECT_EQ(r->numProperties(), 8u);
    }
}

TEST(XmlNodeReader, AnEmptyNameOrValueIsPresentAndCanBeTakenAwayAgain)
{
    // An empty string and no string are different states, for the name as for the value. Only
    // nullopt takes either of them away.
    auto node = xmlSimple::newNode("");
    node->setValue("");
    EXPECT_EQ(node->name(), std::optional<std::string_view>(""));
    EXPECT_EQ(node->value(), std::optional<std::string_view>(""));
    node->setName(std::nullopt);
    node->setValue(std::nullopt);
    EXPECT_FALSE(node->name().has_value());
    EXPECT_FALSE(node->value().has_value());
}

TEST(XmlNodeReader, AddChildRefusesANodeAlreadyInATreeOrItsOwnAncestor)
{
    auto root = xmlSimple::newNode("R");
    auto child = xmlSimple::newNode("C");
    ASSERT_TRUE(root->addChild(child));
    auto other = xmlSimple::newNode("O");
    // A node has one parent at most, so a child that already hangs under R is refused by O.
    EXPECT_FALSE(other->addChild(child));
    // R above C and C above R would be a ring without a root. The same rule refuses a node as its
    // own child, and after the refusals R still has its one child.
    EXPECT_FALSE(child->addChild(root));
    EXPECT_FALSE(root->addChild(root));
    EXPECT_EQ(root->numChildren(), 1u);
}

TEST(XmlNodeReader, ParsedTreeAttachedElsewhereOutlivesItsOwnHandle)
{
    auto holder = xmlSimple::newNode("HOLDER");
    {
        auto doc = parseOk("<A x=\"1\">v</A>");
        // What is attached is the unnamed document node, and the inner block then drops the only
        // other handle to it.
        ASSERT_TRUE(holder->addChild(doc));
    }
    // The first child of HOLDER is that document node, so A is found one level further down.
    const XmlNode* a = holder->children().front()->child("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value(), "v");
    EXPECT_EQ(a->attr("x"), "1");
}


// Large trees take their memory from blocks that earlier trees handed back; a tree still
// held must never share them with the next one.
TEST(XmlNodeReader, LargeTreesParsedInTurnKeepTheirOwnContent)
{
    // The mark goes into each name, so a product that shows another tree's memory is recognised by
    // its first letter.
    auto bigReply = [](char mark) {
        std::string text = "<PRODUCTS>";
        for (int i = 0; i < 20000; ++i)
            text += "<PRODUCT number=\"" + std::to_string(i) + "\" name=\"" + mark + std::to_string(i) + "\"/>";
        return text + "</PRODUCTS>";
    };
    // An ASSERT in here leaves only the lambda, not the test, and it needs a function that returns
    // nothing. The checks that follow still run after a failure.
    auto check = [](const XmlNodePtr& doc, char mark) {
        const XmlNode* products = doc->child("PRODUCTS");
        ASSERT_TRUE(products);
        ASSERT_EQ(products->all("PRODUCT").size(), 20000u);
        int i = 0;
        for (const XmlNode& p : products->all("PRODUCT")) {
            ASSERT_EQ(p.attr("name"), std::string(1, mark) + std::to_string(i)) << i;
            ++i;
        }
    };
    auto first = parseOk(bigReply('a'));
    parseOk(bigReply('x'));  // made and freed at once
    auto second = parseOk(bigReply('b'));
    check(first, 'a');
    check(second, 'b');
    // Freeing the first tree gives its blocks back just before the third parse asks for some. The
    // second tree, made before that and still held, is checked again after it.
    first.reset();
    auto third = parseOk(bigReply('c'));
    check(second, 'b');
    check(third, 'c');
}
// ---- record by record ----

std::string describe(const XmlNode& node)
{
    // Writes a node and all that is under it as one string, so that two trees can be compared as
    // text. The value stands in quotes, which keeps an empty value apart from none.
    std::string out = std::string(node.name().value_or("#doc")) + "(";
    for (const auto& p : node.properties())
        out += std::string(p.name) + "=" + std::string(p.value) + ";";
    if (auto v = node.value())
        out += "'" + std::string(*v) + "'";
    for (const XmlNode& c : node.children())
        out += describe(c);
    // The counts go through the lookup by tag, so a record with the right children but a wrong
    // index gives a different string.
    for (const char* tag : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"})
        out += std::to_string(node.all(tag).size());
    return out + ")";
}

TEST(XmlNodeReader, RecordsAreTheElementsInsideEachTopLevelElementWholeAndInOrder)
{
    std::string text = "lead<ROWS kind=\"a &amp; b\">top text";
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        text += "<ROW n=\"" + n + "\" name='R&#233;" + n + "'>x<B/>y &lt;" + n + "&gt;<C><D deep=\"" + n + "\">z</D></C>";
        // Every seventh row gets these tags as well, with A and B twice, so indexed and plain
        // records take turns.
        if (i % 7 == 0)  // more distinct tags than a node finds without its index
            text += "<A/><E/><F/><G/><H/><I/><J/><B/><A>" + n + "</A>";
        text += "</ROW>";
        if (i % 100 == 0)
            text += "<EMPTY n=\"" + n + "\"/> between ";
    }
    text += "</ROWS><MORE><ROW n=\"last\"/></MORE>trail";

    // The tree of the whole text is the measure: each grandchild of the document, with the name of
    // its parent, is a record that must be handed over in the same order.
    auto doc = parser.ParseXmlText(text);
    ASSERT_TRUE(doc.ok()) << doc.error();
    std::vector<std::string> expected, tops;
    for (const XmlNode& top : (*doc)->children())
        for (const XmlNode& record : top.children())
            expected.push_back(std::string(top.name().value_or("")) + ":" + describe(record));

    std::vector<std::string> got;
    // Everything is turned into strings inside the callback, so nothing here depends on how long a
    // record lives after it.
    auto read = parser.ReadRecords(text, [&](const XmlNode& top, const XmlNode& record) {
        got.push_back(std::string(top.name().value_or("")) + ":" + describe(record));
        tops.push_back(std::string(top.attr("kind").value_or("-")) + "|" + std::string(top.text()));
        EXPECT_EQ(top.numChildren(), 0u) << "records are handed over, not kept";
    });
    ASSERT_TRUE(read.ok()) << read.error();
    // The result is the name of the first top-level element, even though MORE follows it.
    EXPECT_EQ(*read, std::optional<std::string>("ROWS"));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << i;
    // The first record already sees its parent's attributes and the text that stood before it.
    // MORE has neither a kind nor any text, hence "-|" at the end.
    EXPECT_EQ(tops.front(), "a & b|top text");
    EXPECT_EQ(tops.back(), "-|");
}

// ---- an element around one run of text, closed at once ----

// The node reader reads "<A>text</A>" in one piece; the plain reader, on the same scan,
// step by step. Both give the same elements, and the same fault, whatever stands around it.
TEST(XmlNodeReader, AnElementClosedAtOnceIsReadAsTheStepByStepReaderReadsIt)
{
    const std::string longText(40, 'x');
    // The texts vary what stands before, inside and after such an element: blanks, entities, a
    // lone "<", a child, blanks in the closing tag, a wrong name, and an end at each point of the
    // closing tag. No name here has an underscore, because the two readers are meant to differ
    // there. The <n> around nested(255) brings the depth to the limit of 256.
    const std::vector<std::string> texts = {
        "<A>1</A>",
        "<A></A>",
        "<A> \n\t </A>",
        "<A>x &amp; y &#233;</A>",
        "<A b=\"1\" c='2'>t</A>",
        "<R><A>1</A><A>2</A><B>3</B></R>",
        "<R>\n  <A>1</A>\n  <A x=\"&lt;\">2</A>\n</R>",
        "<A>a < b</A>",
        "<A>a <b and c</A>",
        "<A>x<B/>y</A>",
        "<A>x<B>1</B>y</A>",
        "<A>t</A >",
        "<A>t</A\n>",
        "<R><A>t</A/></R>",
        "<A>t</AB>",
        "<AB>t</A>",
        "<A>t</A",
        "<A>t</",
        "<A>t<",
        "<A>" + longText + "</A>",
        "<R><A>" + longText + "</A><A>" + longText + " &amp;</A></R>",
        "<R><A>12</A></R>",
        "<R><A></A></R>",
        "<R><A>  </A>tail</R>",
        "<R><A>1</A>2<A>3</A>4</R>",
        "<R><a:b>1</a:b><A>2</A></R>",
        "<A>x</A>after",
        nested(255) + "<A>t</A>",
        "<n>" + nested(255) + "<A>t</A></n>",
        std::string(300, '<'),
    };
    const PlainXmlParser plain = xml::newParser();
    for (const std::string& text : texts) {
        auto node = parser.ParseXmlText(text);
        auto stepwise = plain.ParseXmlText(text);
        // Asserted, because with different verdicts the lines below would read an error or a tree
        // that is not there.
        ASSERT_EQ(node.ok(), stepwise.ok()) << text;
        if (!node.ok()) {
            EXPECT_EQ(node.error(), stepwise.error()) << text;
            continue;
        }
        ASSERT_TRUE(*node) << text;
        const XmlNode* first = (*node)->children().front();
        // front() is null when the document has no element, as for the row of "<" signs. The plain
        // reader must then have given nothing as well.
        ASSERT_EQ(first != nullptr, stepwise->has_value()) << text;
        if (first) {
            EXPECT_EQ(asElement(*first), **stepwise) << text;
        }
    }

    // Read record by record, such an element is a record whole, with its text.
    std::vector<std::string> records;
    // C/ has no text and D holds only blanks, so both are handed over as records without a value.
    auto read = parser.ReadRecords("<T><A>1</A><B x=\"2\">t &amp; u</B><C/><D>  </D></T>",
                                   [&](const XmlNode&, const XmlNode& r) {
                                       records.push_back(std::string(r.name().value_or("")) + "=" +
                                                         std::string(r.value().value_or("(none)")) + "/" +
                                                         std::string(r.attr("x").value_or("-")));
                                   });
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(records, (std::vector<std::string> {"A=1/-", "B=t & u/2", "C=(none)/-", "D=(none)/-"}));
}

// ---- files ----

TEST(XmlNodeReader, LoadFileReadsTheFolderAndReportsAMissingFileAsNoNode)
{
    // The platform has to be in place before anything is written or loaded, since the files are
    // reached through it.
    TestPlatform platform;
    ASSERT_TRUE(platform.files().write(dev::Folder::Caches, "Clerks.xml", "<CLERKS><CLERK number=\"3\"/></CLERKS>"));
    ASSERT_TRUE(platform.files().write(dev::Folder::Caches, "Broken.xml", "<CLERKS><CLERK>"));
    auto good = parser.loadFile("Clerks.xml", dev::Folder::Caches);
    ASSERT_TRUE(good.ok() && *good);
    EXPECT_EQ((*good)->child("CLERKS")->child("CLERK")->attr("number"), "3");

    PrintCapture printed;
    auto missing = parser.loadFile("Nothing.xml", dev::Folder::Caches);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);
    EXPECT_FALSE(printed.lines.empty());

    auto broken = parser.loadFile("Broken.xml", dev::Folder::Caches);
    // A missing file and a malformed one are told apart: the first is ok with no node, the second
    // an error.
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "XmlParser: unclosed CLERK");
    // The same file read leniently gives CLERK, the innermost element left open, and not the
    // CLERKS around it.
    auto lenient = parser.loadFile("Broken.xml", dev::Folder::Caches, true);
    ASSERT_TRUE(lenient.ok() && *lenient);
    EXPECT_EQ((*lenient)->name(), "CLERK");
}

} // namespace

TEST(XmlNodeReader, TheMemoryOfFreedTreesIsKeptForTheNextParseUntilReleased)
{
    // Memory kept from trees of earlier tests is let go first, so that the amount measured below
    // can only come from this one.
    xmlSimple::releaseKeptMemory();
    std::string text = "<PRODUCTS>";
    for (int i = 0; i < 20000; ++i)
        text += "<PRODUCT number=\"" + std::to_string(i) + "\" name=\"A product with a name\"/>";
    text += "</PRODUCTS>";
    {
        // The tree lives in a block of its own, because its memory is handed back only when the
        // last handle to it is gone.
        auto tree = xmlSimple::newParser().ParseXmlText(text);
        ASSERT_TRUE(tree.ok());
        ASSERT_TRUE(*tree);
    }
    // The call returns how much it let go, so the first one finds the freed tree's memory and the
    // second finds nothing left.
    EXPECT_GT(xmlSimple::releaseKeptMemory(), 0u);
    EXPECT_EQ(xmlSimple::releaseKeptMemory(), 0u);
    // A parse after the release still works, on fresh memory.
    auto again = xmlSimple::newParser().ParseXmlText(text);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(*again);
    EXPECT_EQ((*again)->child("PRODUCTS")->all("PRODUCT").size(), 20000u);
}
