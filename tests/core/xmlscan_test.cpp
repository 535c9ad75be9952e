#include "core/xmlscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xmlscan::Underscore;

// Writes down what the read gives, one word a piece: "t:run", "<name|args>", "<name|args/>"
// and "</>", then the fault's message if any.
struct Recorder {
    std::vector<std::string> names;
    std::string log;

    void add(const std::string& piece) { log += (log.empty() ? "" : " ") + piece; }
    void text(std::string_view raw) { add("t:" + std::string(raw)); }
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
    std::string_view openName() const { return names.back(); }
};

template <Underscore underscore>
std::string readAll(std::string_view text)
{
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
    EXPECT_FALSE(xmlscan::sizeFault(xmltext::kMaxTextBytes));
    auto fault = xmlscan::sizeFault(xmltext::kMaxTextBytes + 1);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, xmlscan::Fault::Kind::TooLarge);
    EXPECT_EQ(fault->message, "XmlParser: text too large");
}

} // namespace
