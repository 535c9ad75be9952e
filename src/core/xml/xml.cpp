/*
 * Builds plain XmlElement trees from XML text or a file, and converts single texts to and from
 * their escaped form. ParseXmlText checks the size, then xmlscan::read walks the text and drives
 * ElementReader, which assembles the tree on its stack. The first top-level element is then moved
 * out of the document record, and the reader goes away with the rest.
 */
#include "core/xml/xml.h"

#include "core/lib/appprint.h"
#include "core/xml/xmlscan.h"
#include "core/xml/xmltext.h"
#include "device/platform.h"

namespace {

using Parsed = dev::Result<std::optional<XmlElement>>;

void appendValue(XmlElement& element, std::string_view raw)
{
    // Creating the value on the first run keeps an element without text (absent) apart from one
    // that has some.
    if (!element.value)
        element.value.emplace();
    xmltext::appendDecoded(*element.value, raw, false);
}

XmlElement makeElement(std::string_view name, std::string_view args)
{
    XmlElement element;
    element.name.assign(name);
    xmltext::scanAttributes(args, [&](std::string_view attrName, std::string_view raw) {
        element.properties.insert_or_assign(std::string(attrName), xmltext::decode(raw, false));
    });
    return element;
}

// Builds the elements on a stack, the document record at its bottom; an element goes into
// its parent when it closes.
struct ElementReader {
    std::vector<XmlElement> stack;

    ElementReader()
    {
        // Room for the document record and 31 open elements before the stack has to move its
        // entries.
        stack.reserve(32);
        stack.emplace_back();
    }

    void text(std::string_view raw) { appendValue(stack.back(), raw); }
    void leaf(std::string_view name, std::string_view args) { stack.back().child.push_back(makeElement(name, args)); }
    void open(std::string_view name, std::string_view args) { stack.push_back(makeElement(name, args)); }
    void close()
    {
        // Needs an open element above the document record, since the parent is read right after
        // the pop. The element is moved out first because pop_back destroys it.
        XmlElement closed = std::move(stack.back());
        stack.pop_back();
        stack.back().child.push_back(std::move(closed));
    }
    // The view points into the top entry, so it holds only until the stack changes.
    std::string_view openName() const { return stack.back().name; }
};

} // namespace

std::string PlainXmlParser::ToXmlString(std::string_view text) const
{
    return xmltext::escape(text, xmltext::Escape::Plain);
}

std::string PlainXmlParser::FromXmlString(std::string_view text) const
{
    return xmltext::decode(text, false);
}

std::map<std::string, std::string, std::less<>> PlainXmlParser::ParseArgs(std::string_view attributes) const
{
    return makeElement("", attributes).properties;
}

Parsed PlainXmlParser::ParseXmlText(std::string_view text) const
{
    if (auto fault = xmlscan::sizeFault(text.size()))
        return Parsed::failure(std::move(fault->message));
    ElementReader reader;
    // On a fault the partly built tree is discarded with the reader.
    if (auto fault = xmlscan::read<xmlscan::Underscore::NoTag>(text, reader))
        return Parsed::failure(std::move(fault->message));
    std::vector<XmlElement>& top = reader.stack.front().child;
    if (top.empty())
        return std::optional<XmlElement>();
    return std::optional<XmlElement>(std::move(top.front()));
}

Parsed PlainXmlParser::loadFile(std::string_view fileName, dev::Folder folder) const
{
    if (!dev::hasPlatform()) {
        appPrint("XmlParser: no file system to read " + std::string(fileName));
        return std::optional<XmlElement>();
    }
    auto content = dev::files().read(folder, fileName);
    if (!content) {
        appPrint(content.error());
        return std::optional<XmlElement>();
    }
    // Malformed content is still a failure here, unlike an unreadable file. The elements own their
    // strings, so they outlive content.
    return ParseXmlText(*content);
}

namespace xml {

PlainXmlParser newParser()
{
    return PlainXmlParser();
}

} // namespace xml
