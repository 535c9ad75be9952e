// The pending-message queue file (and the names its messages get in the journal), the card
// receipt store, the payment lock record and the unknown outcome of the last sale, as any
// bytes on disk may hold them.
#include "comms/communications.h"
#include "core/lib/libtrace.h"
#include "core/settings/globaldata.h"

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
    while (auto item = queue.Dequeue())
        (void)comms::pendingItemName(*item);
    (void)comms::pendingItemName(text);
    if (auto json = dev::parseJson(text)) {
        receiptStoreFromJson(*json);
        (void)comms::lockStateFromJson(*json);
    }
    (void)comms::saleOutcomeFromText(text);
    Globals.VYDEBUGLOG.clear();
    return 0;
}
