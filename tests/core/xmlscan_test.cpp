/*
 * Checks the scan that cuts XML text into tags and runs of text and hands them to a receiver, and
 * the word-wise helpers beneath it. A receiver that logs each call turns a read into one line,
 * which is compared with the expected line in both treatments of the underscore. The limits on
 * depth and size are tried at their edges. The helpers are held against plain byte-by-byte loops
 * written here, so a change to their block handling shows up as a difference from those loops.
 */
#include "core/xml/xmlscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xmlscan::Underscore;

// Writes down what the read gives, one word a piece: "t:run", "<name|args>", "<name|args/>"
// and "</>", then the fault's message if any.
struct Recorder {
    // The open elements, innermost last. The receiver keeps this stack itself, since the read only
    // asks it for the innermost name.
    std::vector<std::string> names;
    std::string log;

    void add(const std::string& piece) { log += (log.empty() ? "" : " ") + piece; }
    void text(std::string_view raw) { add("t:" + std::string(raw)); }
    // An empty element opens nothing, so its name does not go on the stack and no close follows
    // it.
    void leaf(std::string_view name, std::string_view args) { add("<" + std::string(name) + "|" + std::string(args) + "/>"); }
    void open(std::string_view name, std::string_view args)
    {
        add("<" + std::string(name) + "|" + std::string(args) + ">");
        names.emplace_back(name);
    }
    void close()
    {
        add("</>");
        names.pop_back();
    }
    // The view points into the last stored name. It needs at least one open element and is good
    // only until that name is popped.
    std::string_view openName() const { return names.back(); }
};

template <Underscore underscore>
std::string readAll(std::string_view text)
{
    // Whatever was handed over before a fault stays in the log, so the line shows how far the read
    // came as well as why it ended.
    Recorder r;
    if (auto fault = xmlscan::read<underscore>(text, r))
        r.add("! " + fault->message);
    return r.log;
}

TEST(XmlScan, GivesTagsAndRunsInOrderAndStopsAtTheFirstFault)
{
    struct Case {
        const char* text;
        const char* inName;           // the pieces with "_" part of a name
        const char* noTag = nullptr;  // with "_" making the "<" plain text; nullptr: the same
    };
    // A ">" inside quotes ends the tag, so E gets the arguments ' t="a' and stays open. Text after
    // the last tag is not handed over, as "d" and "tail" show, and neither is a blank run. An
    // unterminated "<F" counts as such text and is no fault. For "<A_B>" the second reading finds
    // no tag at all and logs nothing, hence "" and not nullptr.
    const Case cases[] = {
        {"", ""},
        {"a<E x='1'>b<C/>c</E>d", "t:a <E| x='1'> t:b <C|/> t:c </>"},
        {" \n<E>\t</E> ", "<E|> </>"},
        {"<E>1 < 2 <!-- c --><?pi?></E>", "<E|> t:1 < 2 <!-- c --><?pi?> </>"},
        {"<A_B>x</A_B>", "<A_B|> t:x </>", ""},
        {"<E>a<_b/>c</E>", "<E|> t:a <_b|/> t:c </>", "<E|> t:a<_b/>c </>"},
        {"<E></E junk>", "<E|> </>"},
        {"</E/>", "<E|/>"},
        {"<E t=\"a>b\"/>", "<E| t=\"a> ! XmlParser: unclosed E"},
        {"<E/>tail<F a='1'", "<E|/>"},
        {"<E/></F>x<G>", "<E|/> ! XmlParser: nothing to close with F"},
        {"<A><B>t</A><C/>", "<A|> <B|> t:t ! XmlParser: trying to close B with A"},
        {"<A><B/>", "<A|> <B|/> ! XmlParser: unclosed A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readAll<Underscore::InName>(c.text), c.inName) << c.text;
        EXPECT_EQ(readAll<Underscore::NoTag>(c.text), c.noTag ? c.noTag : c.inName) << c.text;
    }
}

TEST(XmlScanLimits, NestingStopsAtTheDepthLimitBeforeTheTagPastIt)
{
    std::string text;
    // The "<=" writes one tag more than the limit. The stack then holds exactly the limit, which
    // shows that the tag past it was refused before it was handed over.
    for (std::size_t i = 0; i <= xmltext::kMaxDepth; ++i)
        text += "<n>";
    Recorder r;
    auto fault = xmlscan::read<Underscore::InName>(text, r);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, xmlscan::Fault::Kind::TooDeep);
    EXPECT_EQ(fault->message, "XmlParser: too deeply nested at n");
    EXPECT_EQ(r.names.size(), xmltext::kMaxDepth);
}

TEST(XmlScanLimits, SizeFaultOnlyPastTheLargestText)
{
    // The size is checked as a bare number, so no text of that length has to be built.
    EXPECT_FALSE(xmlscan::sizeFault(xmltext::kMaxTextBytes));
    auto fault = xmlscan::sizeFault(xmltext::kMaxTextBytes + 1);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, xmlscan::Fault::Kind::TooLarge);
    EXPECT_EQ(fault->message, "XmlParser: text too large");
}

} // namespace

namespace {

// The slow reading that the fast one must match: letters and digits, plus the colon and the
// underscore where the template arguments allow them.
template <bool colon, bool underscore>
std::size_t nameLengthByTable(const std::string& s)
{
    std::size_t i = 0;
    // The cast matters where char is signed: a byte from 0x80 up would otherwise reach the table
    // as a negative number.
    while (i < s.size() && (xmltext::isAlnum(static_cast<unsigned char>(s[i])) || (colon && s[i] == ':') ||
                            (underscore && s[i] == '_')))
        ++i;
    return i;
}

template <bool colon, bool underscore>
void expectNameEndsAsTheTableSays(const std::string& s, int byte)
{
    const char* end = xmlscan::words::skipName<colon, underscore>(s.data(), s.data() + s.size());
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's own arguments.
    EXPECT_EQ(static_cast<std::size_t>(end - s.data()), (nameLengthByTable<colon, underscore>(s)))
        << "byte " << byte << " colon " << colon << " underscore " << underscore;
}

} // namespace

// The word and sixteen-byte scans end a name, find a byte and tell a blank run exactly where
// a byte-by-byte reading does: every byte value at every place of a word, of sixteen bytes
// and of the tail after them.
TEST(XmlScanWords, NamesBytesAndBlankRunsEndWhereAByteByByteReadingEndsThem)
{
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < 35; ++at) {
            // 36 bytes are two blocks of sixteen and a tail of four. The tried byte moves through
            // places 0 to 34, so it also lands on both sides of each block's edge.
            std::string s(36, 'a');
            s[at] = static_cast<char>(c);
            expectNameEndsAsTheTableSays<false, false>(s, c);
            expectNameEndsAsTheTableSays<true, false>(s, c);
            expectNameEndsAsTheTableSays<true, true>(s, c);

            // The search ends just before the odd byte, just after it, or at the end of the
            // string. In the first case the byte can still be read but lies outside the search,
            // and must not be reported.
            for (std::size_t end : {at, at + 1, s.size()}) {
                const char* found = xmlscan::words::findAny(s.data(), s.data() + end, s.data() + s.size(), '"', '&', '>');
                // When nothing is found the answer is the end of the search, so this count stops
                // there too.
                std::size_t expected = 0;
                while (expected < end && s[expected] != '"' && s[expected] != '&' && s[expected] != '>')
                    ++expected;
                EXPECT_EQ(static_cast<std::size_t>(found - s.data()), expected) << c << " at " << at << " end " << end;
            }

            std::string blanks(36, ' ');
            blanks[at] = static_cast<char>(c);
            // A length of "at" leaves the odd byte out, so the run is blank whatever that byte is.
            // With at = 0 this also covers the empty run, which counts as blank.
            for (std::size_t length : {at, at + 1, blanks.size()}) {
                bool expected = true;
                for (std::size_t i = 0; i < length; ++i)
                    expected = expected && xmltext::isSpace(static_cast<unsigned char>(blanks[i]));
                EXPECT_EQ(xmlscan::words::onlySpace(blanks.data(), blanks.data() + length, blanks.data() + blanks.size()),
                          expected)
                    << c << " at " << at << " length " << length;
            }
        }
    }
}

TEST(XmlScanWords, NamesAreTheSameOnlyWhenEveryByteIs)
{
    // Lengths up to 24 cover the empty name, names shorter than a word of eight bytes, and one to
    // three whole words with every remainder between them. One changed byte at each place must be
    // noticed.
    for (std::size_t length = 0; length <= 24; ++length) {
        const std::string name(length, 'N');
        EXPECT_TRUE(xmlscan::words::sameName(name, std::string(length, 'N')));
        EXPECT_FALSE(xmlscan::words::sameName(name, name + "N"));
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = name;
            other[at] = 'M';
            EXPECT_FALSE(xmlscan::words::sameName(name, other)) << length << " at " << at;
        }
    }
}
