/*
 * Builds the faults that stop a read, each a kind to test and a message holding its own copy of
 * any tag name, so it outlives the text.
 */
#include "core/xml/xmlscan.h"

namespace xmlscan {

std::optional<Fault> sizeFault(std::size_t bytes)
{
    // A text of exactly the limit still passes.
    if (bytes <= xmltext::kMaxTextBytes)
        return std::nullopt;
    return Fault {Fault::Kind::TooLarge, "XmlParser: text too large"};
}

Fault tooDeep(std::string_view name)
{
    return {Fault::Kind::TooDeep, "XmlParser: too deeply nested at " + std::string(name)};
}

Fault nothingToClose(std::string_view name)
{
    return {Fault::Kind::NothingToClose, "XmlParser: nothing to close with " + std::string(name)};
}

// Both arguments are views, so swapping them compiles but reverses the message.
Fault wrongClose(std::string_view open, std::string_view closing)
{
    return {Fault::Kind::WrongClose, "XmlParser: trying to close " + std::string(open) + " with " + std::string(closing)};
}

Fault unclosed(std::string_view open)
{
    return {Fault::Kind::Unclosed, "XmlParser: unclosed " + std::string(open)};
}

} // namespace xmlscan
