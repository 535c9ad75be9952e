// Fuzzes the menu file: whatever the file holds is read or refused, and menus that were
// read are written and read back to the same menus and removed finalise keys.
#include "core/lib/libtrace.h"
#include "device/json.h"
#include "orderscreen/newMenuBar.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (lib::appDebug(false), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto json = dev::parseJson(text);
    if (!json)
        return 0;
    auto menus = menubar::menusFromJson(*json);
    if (!menus)
        return 0;
    const dev::Json written = menubar::menusToJson(*menus, menubar::removedFinaliseKeysFromJson(*json));
    auto reread = dev::parseJson(dev::encodeJson(written));
    if (!reread)
        std::abort();
    auto again = menubar::menusFromJson(*reread);
    if (!again || menubar::menusToJson(*again, menubar::removedFinaliseKeysFromJson(*reread)) != written)
        std::abort();
    return 0;
}
