// Fuzzes reading the settings file: whatever it holds, the settings written afterwards read
// back to the same file (once the values derived by a read are in place).
#include "core/lib/appprint.h"
#include "core/lib/libtrace.h"
#include "core/settings/globalsettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (setPrintSink([](std::string_view) {}), lib::appDebug(false), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    GlobalSettings first;
    first.ApplySettingsText(text);
    first.ApplySettingsText(text, true);
    std::string written = first.SettingsFileText();

    GlobalSettings second;
    if (!second.ApplySettingsText(written))
        std::abort();
    std::string rewritten = second.SettingsFileText();
    GlobalSettings third;
    third.ApplySettingsText(rewritten);
    if (third.SettingsFileText() != rewritten)
        std::abort();
    return 0;
}
