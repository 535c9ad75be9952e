// Fuzzes the plain XML reader.
#include "core/lib/appprint.h"
#include "core/xml/xml.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Adds up sizes through the whole tree, depth first, so each element's name, properties and value
// are reached; an absent value counts as 0.
std::size_t walk(const XmlElement& element)
{
    std::size_t seen = element.name.size() + element.properties.size() + (element.value ? element.value->size() : 0);
    for (const auto& child : element.child)
        seen += walk(child);
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (setPrintSink([](std::string_view) {}), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    PlainXmlParser parser = xml::newParser();
    // A parse can succeed and still hold no element, so both tests must pass before the double
    // dereference.
    if (auto result = parser.ParseXmlText(text); result.ok() && result->has_value())
        walk(**result);
    (void)parser.ParseArgs(text);
    return 0;
}
