// Fuzzes the texts a card-payment plug-in sends: every reply type read by its template, the
// receipt's parameter line, and the request reading of the built-in plug-ins. Writing a
// read text field back and reading it again gives the same text.
#include "core/lib/libtrace.h"
#include "eft/eftTexts.h"
#include "eft/scriptedPlugins.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (lib::appDebug(false), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const eft::tTemplate* tmpl : { &eft::PrinterMessageTemplate(), &eft::ResultMessageTemplate(),
                                        &eft::DisplayMessageTemplate(), &eft::DoSaleTemplate() }) {
        const eft::tEftRecord record = eft::decodeEFTReply(text, *tmpl);
        const std::string again = eft::encodeEFTRequest(record, *tmpl);
        const eft::tEftRecord reread = eft::decodeEFTReply(again, *tmpl);
        for (const auto& row : *tmpl) {
            if (row.fieldType == eft::tFieldType::string && reread.text(row.fieldName) != record.text(row.fieldName))
                std::abort();
        }
    }
    if (eft::unescapeField(eft::escapeField(text)) != text)
        std::abort();
    (void)eft::splitPrinterData(text);
    (void)eft::scripted::jobOf(text);
    (void)eft::scripted::readSaleRequest(text);
    return 0;
}
