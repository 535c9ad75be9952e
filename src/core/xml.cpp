/*
 * Turns XML text into a tree of XmlElement records that own their strings, and escapes or decodes
 * single texts. ParseXmlText makes one pass from tag to tag and keeps the open elements on a stack
 * whose bottom entry stands for the document; an element moves into its parent's child list when
 * its closing tag arrives. Attributes go through makeElement and text runs through appendValue,
 * and both leave the decoding to xmltext. loadFile passes a file's content to the same parser.
 */
#include "core/xml.h"

#include "device/platform.h"
#include "core/appprint.h"
#include "core/xmltext.h"

#include <cstring>

namespace {

using Parsed = dev::Result<std::optional<XmlElement>>;

void appendValue(XmlElement& element, std::string_view raw)
{
    // The value stays absent until a first run arrives; later runs join it, so x and y on either
    // side of a child give xy.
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
    // Borrows the attribute reading of makeElement; the nameless element is thrown away.
    return makeElement("", attributes).properties;
}

Parsed PlainXmlParser::ParseXmlText(std::string_view text) const
{
    if (text.size() > xmltext::kMaxTextBytes)
        return Parsed::failure("XmlParser: text too large");
    const char* s = text.data();
    const std::size_t n = text.size();
    std::vector<XmlElement> stack;
    stack.reserve(32);
    stack.emplace_back();  // the document record

    std::size_t pos = 0;
    std::size_t textStart = 0;
    while (pos < n) {
        const void* hit = std::memchr(s + pos, '<', n - pos);
        if (!hit)
            break;
        std::size_t lt = static_cast<const char*>(hit) - s;
        std::size_t p = lt + 1;
        bool closing = p < n && s[p] == '/';
        if (closing)
            ++p;
        std::size_t nameStart = p;
        while (p < n && xmltext::isNameChar(static_cast<unsigned char>(s[p]), false))
            ++p;
        // A name holding "_" is no tag of this reader: it stays in the text.
        if (p == nameStart || (p < n && s[p] == '_')) {
            // textStart stays where it is, so the refused "<" remains part of the current run. In
            // "1 < 2" the blank after the sign leaves the name empty.
            pos = lt + 1;
            continue;
        }
        const void* gtHit = std::memchr(s + p, '>', n - p);
        // With no ">" left, everything from textStart on is treated as trailing text below.
        if (!gtHit)
            break;
        std::size_t gt = static_cast<const char*>(gtHit) - s;
        std::string_view name(s + nameStart, p - nameStart);
        // gt > p makes sure the slash lies after the name. For a tag a with b="1"/ the args end
        // before the slash.
        bool empty = gt > p && s[gt - 1] == '/';
        std::string_view args(s + p, (empty ? gt - 1 : gt) - p);

        std::string_view run(s + textStart, lt - textStart);
        if (!run.empty() && !xmltext::isOnlySpace(run))
            appendValue(stack.back(), run);
        pos = textStart = gt + 1;

        if (empty) {
            stack.back().child.push_back(makeElement(name, args));
        } else if (!closing) {
            // The document record counts in the size, so kMaxDepth elements may be open and the
            // next opening tag fails.
            if (stack.size() > xmltext::kMaxDepth)
                return Parsed::failure("XmlParser: too deeply nested at " + std::string(name));
            stack.push_back(makeElement(name, args));
        } else {
            XmlElement popped = std::move(stack.back());
            stack.pop_back();
            // Empty here means the document record itself was popped, so no element was open; test
            // this before using stack.back() again.
            if (stack.empty())
                return Parsed::failure("XmlParser: nothing to close with " + std::string(name));
            if (popped.name != name)
                return Parsed::failure("XmlParser: trying to close " + popped.name + " with " + std::string(name));
            stack.back().child.push_back(std::move(popped));
        }
    }
    std::string_view trailing(s + textStart, n - textStart);
    if (!trailing.empty() && !xmltext::isOnlySpace(trailing))
        appendValue(stack.back(), trailing);
    if (stack.size() > 1)
        return Parsed::failure("XmlParser: unclosed " + stack.back().name);
    if (stack.front().child.empty())
        return std::optional<XmlElement>();
    // Further top-level elements are dropped with the stack.
    return std::optional<XmlElement>(std::move(stack.front().child.front()));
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
    return ParseXmlText(*content);
}

namespace xml {

PlainXmlParser newParser()
{
    return PlainXmlParser();
}

} // namespace xml
