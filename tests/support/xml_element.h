#pragma once
// A node reader's element as the plain reader's record, so that what the two readers make
// of one text can be compared whole.
#include "core/xml/xml.h"
#include "core/xml/xmlSimple.h"

#include <string>

namespace testing_support {

// The element, its attributes (a repeated one keeping its last value, as the plain reader
// keeps it) and its children in order.
inline XmlElement asElement(const XmlNode& node)
{
    XmlElement e;
    e.name = std::string(node.name().value_or(""));
    if (auto value = node.value())
        e.value = std::string(*value);
    for (const XmlProperty& p : node.properties())
        e.properties.insert_or_assign(std::string(p.name), std::string(p.value));
    for (const XmlNode& c : node.children())
        e.child.push_back(asElement(c));
    return e;
}

} // namespace testing_support
