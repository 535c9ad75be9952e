// The product groups as compact records: what a group and each of its keys keep of the
// reply, the same whether the reply's tree is converted or its text read record by record.
#include "comms/communications.h"
#include "core/programming/productgroups.h"

#include "support/param_names.h"
#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using testing_support::PrintCapture;

namespace {

// Quotes a present text and writes ~ for an absent one, so that an attribute given as "" stays
// different from one that is missing.
std::string shown(std::optional<std::string_view> text)
{
    return text ? "'" + std::string(*text) + "'" : std::string("~");
}

// Gives the tag for the three kinds of key the keyboard uses and a lower-case word for the rest.
// With no default in the switch, a compiler can warn when a new kind is not handled; the last
// return serves values outside the enumeration.
const char* kindName(tGroupKeyKind kind)
{
    switch (kind) {
    case tGroupKeyKind::Product: return "PRODUCT";
    case tGroupKeyKind::ListPLU: return "LISTPLU";
    case tGroupKeyKind::PLUNumber: return "PLUNUMBER";
    case tGroupKeyKind::Other: return "other";
    case tGroupKeyKind::Unnamed: return "unnamed";
    }
    return "?";
}

// Everything a table holds, as one line: "-" or "P" for the PRODUCTGROUPS element, then
// each group's name, number and colours with its keys in brackets; "~" marks an absent
// value.
std::string describe(const tGroups& table)
{
    // The first letter keeps two kinds of empty table apart: P alone is a PRODUCTGROUPS element
    // without groups, and - means that no such element was found.
    std::string out = table.PRODUCTGROUPS() ? "P" : "-";
    for (const tProductGroup group : table.groups()) {
        out += " " + shown(group.name()) + "," + shown(group.number()) + "," + shown(group.backcolour()) + ","
            + shown(group.textcolour()) + "[";
        // Only a group's direct children are keys. A PRODUCT inside another PRODUCT adds nothing,
        // while an unknown tag such as COMMENT takes its place in the list as "other". Text and
        // comments between the tags leave no entry.
        for (const tGroupKey& key : group.children()) {
            // Has three states: true and false in either letter case give stays and goes, and any
            // other text, such as yes or an empty one, counts as absent.
            const auto stays = key.staysUntilEsc();
            // A number is present when the whole text is a signed 64-bit integer. 0, -3 and
            // 9223372036854775807 are kept; 12a, a leading space, +5, 1.0 and a value too large
            // for 64 bits all give ~, never a part of the number.
            out += std::string(kindName(key.kind())) + " " + (key.number() ? std::to_string(*key.number()) : "~") + " "
                + (stays ? (*stays ? "stays" : "goes") : "~") + " " + shown(key.text()) + " " + shown(key.backcolour())
                + " " + shown(key.textcolour()) + ";";
        }
        out += "]";
    }
    return out;
}

// One reply with the single line that both ways of reading it must produce.
struct ConversionCase {
    const char* label;
    const char* reply;
    const char* table;  // as describe gives it
};

// Lets GoogleTest print the label in place of the struct's bytes when a case fails.
void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.label;
}

class GroupConversion : public ::testing::TestWithParam<ConversionCase> {
protected:
    PrintCapture quiet;
};

// Reads one reply twice, through the parsed tree and straight from the text. Both results are held
// against the same written line and not just against each other, so a mistake that both ways share
// would show as well.
TEST_P(GroupConversion, KeepsWhatTheKeyboardReadsFromTreeAndTextAlike)
{
    const auto& c = GetParam();
    auto tree = comms::replyReader().ParseXmlText(c.reply);
    // Has to stop the test on failure, because the next line dereferences the parsed tree.
    ASSERT_TRUE(tree.ok()) << tree.error();
    EXPECT_EQ(describe(groupsFromReply(**tree)), c.table) << "from the tree";

    tGroups fromText;
    // The table comes back through the second argument; the returned value carries the name of the
    // first element, or the fault.
    auto top = groupsFromReplyText(c.reply, fromText);
    ASSERT_TRUE(top.ok()) << top.error();
    EXPECT_EQ(describe(fromText), c.table) << "from the text";
}

// The later cases settle which PRODUCTGROUPS counts. It must stand at the top level, though other
// elements may come before it, and the first one wins even when it is empty and a full one
// follows. So <PRODUCTGROUPS/> ahead of one with group C gives P without groups, and a
// PRODUCTGROUPS inside REPLY gives -. An empty reply is no fault either: it reads well and gives
// -. Within the chosen element, children with another tag than PRODUCTGROUP are passed over.
INSTANTIATE_TEST_SUITE_P(
    Replies, GroupConversion,
    ::testing::Values(
        ConversionCase { "every attribute present",
                         R"(<PRODUCTGROUPS><PRODUCTGROUP name="Drinks" number="1" backcolour="FF0000" textcolour="00FF00">)"
                         R"(<PRODUCT number="12" staysuntilesc="true" text="Cola &amp; ice" backcolour="0000FF" textcolour="FFFFFF"/>)"
                         R"(</PRODUCTGROUP></PRODUCTGROUPS>)",
                         "P 'Drinks','1','FF0000','00FF00'[PRODUCT 12 stays 'Cola & ice' '0000FF' 'FFFFFF';]" },
        ConversionCase { "every attribute absent", R"(<PRODUCTGROUPS><PRODUCTGROUP><PRODUCT/></PRODUCTGROUP></PRODUCTGROUPS>)",
                         "P ~,~,~,~[PRODUCT ~ ~ ~ ~ ~;]" },
        ConversionCase { "empty texts stay present",
                         R"(<PRODUCTGROUPS><PRODUCTGROUP name="" number="" backcolour=""><LISTPLU number="3" text="" textcolour=""/></PRODUCTGROUP></PRODUCTGROUPS>)",
                         "P '','','',~[LISTPLU 3 ~ '' ~ '';]" },
        ConversionCase { "numbers read whole or not at all",
                         R"(<PRODUCTGROUPS><PRODUCTGROUP name="N"><PRODUCT number="0"/><PRODUCT number="-3"/><PRODUCT number="12a"/>)"
                         R"(<PRODUCT number=" 12"/><PRODUCT number="+5"/><PRODUCT number="1.0"/><PRODUCT number="99999999999999999999"/>)"
                         R"(<PRODUCT number="9223372036854775807"/><PRODUCT number="-9223372036854775808"/></PRODUCTGROUP></PRODUCTGROUPS>)",
                         "P 'N',~,~,~[PRODUCT 0 ~ ~ ~ ~;PRODUCT -3 ~ ~ ~ ~;PRODUCT ~ ~ ~ ~ ~;PRODUCT ~ ~ ~ ~ ~;PRODUCT ~ ~ ~ ~ ~;"
                         "PRODUCT ~ ~ ~ ~ ~;PRODUCT ~ ~ ~ ~ ~;PRODUCT 9223372036854775807 ~ ~ ~ ~;"
                         "PRODUCT -9223372036854775808 ~ ~ ~ ~;]" },
        ConversionCase { "staysuntilesc as a truth value",
                         R"(<PRODUCTGROUPS><PRODUCTGROUP name="S"><PRODUCT staysuntilesc="TRUE"/><PRODUCT staysuntilesc="False"/>)"
                         R"(<PRODUCT staysuntilesc="yes"/><PRODUCT staysuntilesc=""/></PRODUCTGROUP></PRODUCTGROUPS>)",
                         "P 'S',~,~,~[PRODUCT ~ stays ~ ~ ~;PRODUCT ~ goes ~ ~ ~;PRODUCT ~ ~ ~ ~ ~;PRODUCT ~ ~ ~ ~ ~;]" },
        ConversionCase { "unknown tags are keys that the keyboard skips, their own children are not",
                         R"(<PRODUCTGROUPS><PRODUCTGROUP name="M"><COMMENT/><PRODUCT number="1"><PRODUCT number="2"/></PRODUCT>)"
                         R"(<LISTPLU number="3"/><PLUNUMBER/></PRODUCTGROUP></PRODUCTGROUPS>)",
                         "P 'M',~,~,~[other ~ ~ ~ ~ ~;PRODUCT 1 ~ ~ ~ ~;LISTPLU 3 ~ ~ ~ ~;PLUNUMBER ~ ~ ~ ~ ~;]" },
        ConversionCase { "text and comments between keys are no keys",
                         R"(<PRODUCTGROUPS><PRODUCTGROUP name="One"> a note <!-- a comment --> <PRODUCT number="7"/> more </PRODUCTGROUP></PRODUCTGROUPS>)",
                         "P 'One',~,~,~[PRODUCT 7 ~ ~ ~ ~;]" },
        ConversionCase { "a group without name and a group without keys",
                         R"(<PRODUCTGROUPS><PRODUCTGROUP number="3"><PRODUCT number="203"/></PRODUCTGROUP><PRODUCTGROUP name="Empty"/></PRODUCTGROUPS>)",
                         "P ~,'3',~,~[PRODUCT 203 ~ ~ ~ ~;] 'Empty',~,~,~[]" },
        ConversionCase { "only the PRODUCTGROUP children of the first PRODUCTGROUPS, in order",
                         R"(<PRODUCTGROUPS><GROUP name="X"/><PRODUCTGROUP name="A"/><PRODUCTGROUP name="B"/></PRODUCTGROUPS>)"
                         R"(<PRODUCTGROUPS><PRODUCTGROUP name="C"/></PRODUCTGROUPS>)",
                         "P 'A',~,~,~[] 'B',~,~,~[]" },
        ConversionCase { "a PRODUCTGROUPS after another top-level element",
                         R"(<NOTE/><PRODUCTGROUPS><PRODUCTGROUP name="A"/></PRODUCTGROUPS>)", "P 'A',~,~,~[]" },
        ConversionCase { "an empty PRODUCTGROUPS", "<PRODUCTGROUPS/>", "P" },
        ConversionCase { "an empty PRODUCTGROUPS after another top-level element", "<NOTE/><PRODUCTGROUPS/>", "P" },
        ConversionCase { "an empty first PRODUCTGROUPS before a full one",
                         R"(<PRODUCTGROUPS/><PRODUCTGROUPS><PRODUCTGROUP name="C"/></PRODUCTGROUPS>)", "P" },
        ConversionCase { "a PRODUCTGROUPS inside another element",
                         R"(<REPLY><PRODUCTGROUPS><PRODUCTGROUP name="A"/></PRODUCTGROUPS></REPLY>)", "-" },
        ConversionCase { "no PRODUCTGROUPS", R"(<GROUPS><PRODUCTGROUP name="A"/></GROUPS>)", "-" },
        ConversionCase { "an empty reply", "", "-" }),
    testing_support::ByLabel());

TEST(GroupConversionText, AMalformedTextIsAFaultAndLeavesTheTableAsItWas)
{
    PrintCapture quiet;
    tGroups table = groupsFromReply(**comms::replyReader().ParseXmlText(R"(<PRODUCTGROUPS><PRODUCTGROUP name="Kept"/></PRODUCTGROUPS>)"));
    // Group A is complete before the text breaks off inside group B. A reader that filled the
    // caller's table as it went would have replaced Kept by then, so the new groups may be handed
    // over only after the text has been read to its end.
    auto top = groupsFromReplyText(R"(<PRODUCTGROUPS><PRODUCTGROUP name="A"><PRODUCT number="1"/></PRODUCTGROUP><PRODUCTGROUP name="B">)",
                                   table);
    EXPECT_FALSE(top.ok());
    EXPECT_EQ(describe(table), "P 'Kept',~,~,~[]");
}

// A reply without product groups is still well-formed text, so the read succeeds and the table
// stays without a PRODUCTGROUPS element. The returned name is what lets a caller tell an error
// reply from an empty set of groups.
TEST(GroupConversionText, GivesTheNameOfTheFirstElementForTheReplyCheck)
{
    PrintCapture quiet;
    tGroups table;
    auto top = groupsFromReplyText("<FAILEDERROR>No groups</FAILEDERROR>", table);
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(*top, std::optional<std::string>("FAILEDERROR"));
    EXPECT_EQ(describe(table), "-");
}

} // namespace

// Compares both readers on bytes that are hardly XML. The text has a zero byte in second place, so
// its length is passed explicitly; without it the string would end after one character.
TEST(ProductGroupsFromText, AClosingTagTheTreeReaderTakesForTheElementGivesWhatTheTreeGives)
{
    // Found by fuzzing: the tree reader makes a PRODUCTGROUPS element of this close tag.
    const std::string text("\x01" "\x00" "<PRODUCT/></PRODUCTGROUPS" "\xff" "\xff" "\xff" "ODU@CTGROUPS" "\xff" "\xff" "&ROD" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "m" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "/>", 79);
    tGroups fromText;
    auto read = groupsFromReplyText(text, fromText);
    auto tree = xmlSimple::newParser().ParseXmlText(text);
    ASSERT_TRUE(read.ok());
    // Checks the result and the pointer inside it, since both are dereferenced below.
    ASSERT_TRUE(tree.ok() && *tree);
    const tGroups fromTree = groupsFromReply(**tree);
    // Makes sure that the input still has the effect it was chosen for. Without this line the
    // comparisons below would also pass if neither reader saw a PRODUCTGROUPS element.
    EXPECT_TRUE(fromTree.PRODUCTGROUPS()) << "the tree reader makes an element of the close tag";
    EXPECT_EQ(fromText.PRODUCTGROUPS(), fromTree.PRODUCTGROUPS());
    EXPECT_EQ(fromText.groups().size(), fromTree.groups().size());
}
