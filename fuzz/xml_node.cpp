// Fuzzes the node reader in both modes, the lookups on what it returns, and the escape and
// decode pair.
#include "device/utf8.h"
#include "core/lib/appprint.h"
#include "core/xml/xml.h"
#include "core/xml/xmlSimple.h"
#include "core/xml/xmlscan.h"
#include "core/xml/xmltext.h"
#include "../tests/support/xml_element.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A lookup by name walks every attribute or child of the node, so only the first names
// of each node are looked up: enough to hold each lookup to the node's own list, without
// making a node of many attributes quadratic in the target where the reader is linear.
constexpr std::size_t kNamesLookedUp = 16;

std::size_t walk(const XmlNode& node, std::size_t depth)
{
    std::size_t seen = node.text().size() + node.numProperties();
    std::unordered_map<std::string_view, std::size_t> attrCount;
    for (const auto& p : node.properties())
        ++attrCount[p.name];
    std::size_t looked = 0;
    for (const auto& [name, count] : attrCount) {
        if (++looked > kNamesLookedUp)
            break;
        if (name.starts_with('@')) // a lookup's "@" prefix is not part of the name
            continue;
        if (!node.attr(name).has_value() || node.attrList(name).size() != count)
            std::abort();
        seen += count;
    }
    std::unordered_map<std::string_view, std::size_t> childCount;
    for (const XmlNode& child : node.children()) {
        if (auto name = child.name())
            ++childCount[*name];
        if (depth < 300)
            seen += walk(child, depth + 1);
    }
    looked = 0;
    for (const auto& [name, count] : childCount) {
        if (++looked > kNamesLookedUp)
            break;
        if (node.child(name) == nullptr || node.all(name).size() != count)
            std::abort();
        seen += count;
    }
    return seen;
}

// The elements of a tree in the order their tags open.
void preorder(const XmlNode& node, std::vector<const XmlNode*>& out)
{
    for (const XmlNode& child : node.children()) {
        out.push_back(&child);
        preorder(child, out);
    }
}

// Each element of a well-formed text has the attributes the general scan finds in its tag,
// however the reader read them on its way to the tag's end.
void checkAttributes(std::string_view text, const XmlNode& doc)
{
    std::vector<const XmlNode*> elements;
    preorder(doc, elements);
    xmlscan::Scanner<xmlscan::Underscore::InName> scanner(text);
    xmlscan::Tag tag;
    std::size_t at = 0;
    const bool legacy = xmlSimple::protocolInUse() < 2.5;
    while (scanner.next(tag)) {
        if (tag.closing && !tag.empty)  // "</E/>" is an empty element, as the reader reads it
            continue;
        if (at >= elements.size())
            std::abort();
        const XmlNode& e = *elements[at++];
        std::size_t i = 0;
        xmltext::scanAttributes(tag.args, [&](std::string_view name, std::string_view raw) {
            if (i >= e.numProperties() || e.properties()[i].name != name ||
                e.properties()[i].value != xmltext::decode(raw, legacy))
                std::abort();
            ++i;
        });
        if (i != e.numProperties())
            std::abort();
    }
    if (at != elements.size())
        std::abort();
}

// The plain reader reads the same scan step by step, where the node reader takes shortcuts:
// where a name can hold no "_" (which only the plain reader refuses), both give the same
// first element, or the same fault.
void checkAgainstPlainReader(std::string_view text, const dev::Result<XmlNodePtr>& strict)
{
    if (text.find('_') != std::string_view::npos)
        return;
    auto plain = xml::newParser().ParseXmlText(text);
    if (plain.ok() != strict.ok() || (!plain.ok() && plain.error() != strict.error()))
        std::abort();
    if (!strict.ok() || !*strict)
        return;
    const XmlNode* first = (**strict).children().front();
    if ((first != nullptr) != plain->has_value() || (first && !(testing_support::asElement(*first) == **plain)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (setPrintSink([](std::string_view) {}), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    XmlParser parser = xmlSimple::newParser();

    auto strict = parser.ParseXmlText(text);
    if (strict.ok() && *strict) {
        walk(**strict, 0);
        checkAttributes(text, **strict);
    }
    checkAgainstPlainReader(text, strict);

    // Read record by record, the same text is accepted or refused alike, and gives every
    // element inside a top-level element once, whole.
    std::size_t records = 0;
    // The top element is walked once for its records, not once for each: walking its many
    // attributes again for every record would make the target quadratic where the reader is not.
    const XmlNode* walkedTop = nullptr;
    auto read = parser.ReadRecords(text, [&](const XmlNode& top, const XmlNode& record) {
        if (&top != walkedTop) {
            walk(top, 0);
            walkedTop = &top;
        }
        walk(record, 0);
        ++records;
    });
    if (read.ok() != strict.ok() || (!read.ok() && read.error() != strict.error()))
        std::abort();
    if (strict.ok() && *strict) {
        std::size_t expected = 0;
        for (const XmlNode& top : (**strict).children())
            expected += top.numChildren();
        if (records != expected)
            std::abort();
    }
    if (auto lenient = parser.ParseXmlText(text, true); lenient.ok() && *lenient)
        walk(**lenient, 0);

    // Escaped text reads back as it was, for any UTF-8 text without NUL.
    if (dev::utf8::isValid(text) && text.find('\0') == std::string_view::npos) {
        if (parser.FromXmlString(parser.ToXmlString(text), 3.3) != text)
            std::abort();
        if (parser.FromXmlString(parser.ToSocketXmlString(text), 3.3) != text)
            std::abort();
    }
    (void)parser.FromXmlString(text, 2.4);

    // Attributes read inside a tag are those that the attribute scan finds on its own.
    if (text.find('>') == std::string_view::npos) {
        auto alone = xmlSimple::newNode("E");
        parser.ParseArgs(*alone, text);
        auto inTag = parser.ParseXmlText("<E " + std::string(text) + "/>");
        if (!inTag.ok() || !*inTag)
            std::abort();
        const XmlNode* e = (*inTag)->child("E");
        if (!e || e->numProperties() != alone->numProperties())
            std::abort();
        for (std::size_t i = 0; i < e->numProperties(); ++i)
            if (e->properties()[i].name != alone->properties()[i].name ||
                e->properties()[i].value != alone->properties()[i].value)
                std::abort();
    }
    return 0;
}
