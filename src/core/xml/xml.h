#pragma once
// The plain XML reader: elements as plain records that the caller may keep and copy. It
// reads the till's replies that bring a stored file back and the cached check list.
#include "device/files.h"
#include "device/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct XmlElement {
    std::string name;
    std::optional<std::string> value;
    // A repeated attribute keeps its last value.
    std::map<std::string, std::string, std::less<>> properties;
    std::vector<XmlElement> child;

    bool operator==(const XmlElement&) const = default;
};

// Keeps no state between calls.
class PlainXmlParser {
public:
    std::string ToXmlString(std::string_view text) const;
    // Every reference gives its own code point, whatever the protocol.
    std::string FromXmlString(std::string_view text) const;
    std::map<std::string, std::string, std::less<>> ParseArgs(std::string_view attributes) const;
    // The first top-level element, absent when the text holds none; malformed text is an
    // error value carrying the fault.
    dev::Result<std::optional<XmlElement>> ParseXmlText(std::string_view text) const;
    // ParseXmlText of the whole file; absent (not an error) when it cannot be read, after
    // printing why.
    dev::Result<std::optional<XmlElement>> loadFile(std::string_view fileName,
                                                    dev::Folder folder = dev::Folder::Resources) const;
};

namespace xml {

PlainXmlParser newParser();

} // namespace xml
