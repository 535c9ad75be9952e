// Fuzzes what the till sends for the floor plan and the printer: the check list read from
// its stored reply, and receipt data and receipt text (hexadecimal data, code page 858,
// the print-control codes).
#include "core/lib/appprint.h"
#include "core/text/receipttext.h"
#include "floorplan/checklist.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (setPrintSink([](std::string_view) {}), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto list = floorplan::checkListFromText(text, "0")) {
        for (const auto& entry : list->entries)
            (void)entry.property("CLERK");
    }
    const std::string bytes = lib::hexDataToString(text);
    const std::string shown = lib::codepage::CP858().toUTF8(bytes);
    (void)lib::codepage::CP858().fromUTF8(shown);
    (void)lib::codepage::CP858().fromUTF8(text);
    (void)lib::printLength(lib::fixBrokenSectionTags(text));
    (void)floorplan::normaliseTableNumber(text);
    return 0;
}
