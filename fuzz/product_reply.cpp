// Fuzzes the product reader of a reply's text against the products of the same text's tree:
// both accept or refuse a text alike, and build the same table.
#include "core/lib/appprint.h"
#include "core/programming/programming.h"
#include "core/settings/globaldata.h"
#include "core/xml/xmlSimple.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (setPrintSink([](std::string_view) {}), NewGlobalData(), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the till's setting on missing level prices.
    Globals.usePrice1WhenNoPrice = size > 0 && (data[0] & 1);

    tPLUTable fromText;
    auto read = addProductsFromReplyText(text, fromText);
    auto tree = xmlSimple::newParser().ParseXmlText(text);
    if (read.ok() != tree.ok() || (!read.ok() && read.error() != tree.error()))
        std::abort();
    if (!tree.ok() || !*tree)
        return 0;
    tPLUTable fromTree;
    addProductsFromReply(**tree, fromTree);
    if (fromText != fromTree)
        std::abort();
    const XmlNode* top = topElement(**tree);
    const auto name = top ? top->name() : std::nullopt;
    if (*read != (name ? std::optional<std::string>(std::string(*name)) : std::nullopt))
        std::abort();
    return 0;
}
