// The pending-message queue file and the card receipt store, as any bytes on disk may hold them.
#include "core/globaldata.h"
#include "core/libtrace.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        lib::appDebug(false);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string fault;
    auto queue = queueFromText(text, &fault);
    while (queue.Dequeue()) {
    }
    if (auto json = dev::parseJson(text))
        receiptStoreFromJson(*json);
    Globals.VYDEBUGLOG.clear();
    return 0;
}
