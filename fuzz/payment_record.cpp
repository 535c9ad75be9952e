// The record of a payment under way, as a restart finds it on disk: "paymentoutcome.json",
// or the card booking file an older terminal kept. Whatever the bytes, the start reads a
// whole record or keeps the file aside; a record it reads writes back as the same record.
#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "device/json.h"
#include "fuzz_platform.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

dev::Platform& platform()
{
    return fuzzsupport::platform("payment");
}

void place(const char* name, const std::string& text)
{
    fuzzsupport::place(platform(), name, text);
}

void emptyDocuments()
{
    fuzzsupport::emptyDocuments(platform());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (lib::appDebug(false), platform(), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (auto json = dev::parseJson(text)) {
        if (auto record = comms::paymentInFlightFromJson(*json)) {
            const std::string written = dev::encodeJson(record->toJson());
            auto again = dev::parseJson(written);
            if (!again)
                std::abort();
            auto reread = comms::paymentInFlightFromJson(*again);
            if (!reread || dev::encodeJson(reread->toJson()) != written)
                std::abort();
        }
    }

    // As a restart reads them: the record, and the older card booking file it takes over.
    for (const char* name : { comms::kPaymentOutcomeFile, "cardBooking.json" }) {
        place(name, text);
        comms::loadPaymentInFlight();
        if (const auto& held = comms::paymentInFlight(); held && held->message.empty())
            std::abort();
        comms::forgetPaymentInFlight();
        emptyDocuments();
    }
    Globals.VYDEBUGLOG.clear();
    Globals.PendingCommsQueue = Queue<std::string>::New();
    return 0;
}
