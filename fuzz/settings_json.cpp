// Fuzzes a JSON setting (the floor plan's preferences) as the settings file holds it: the
// input is the value's text, escaped into its line. Whatever it holds, the settings
// written afterwards read back to the same file.
#include "core/lib/appprint.h"
#include "core/lib/libtrace.h"
#include "core/settings/globalsettings.h"
#include "core/xml/xmltext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (setPrintSink([](std::string_view) {}), lib::appDebug(false), true);
    (void)quiet;
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const std::string text = "<FLOORPLANPREFS>" + xmltext::escape(value) + "</FLOORPLANPREFS>\n";
    GlobalSettings first;
    first.ApplySettingsText(text);
    const std::string written = first.SettingsFileText();
    GlobalSettings second;
    if (!second.ApplySettingsText(written) || second.SettingsFileText() != written)
        std::abort();
    return 0;
}
