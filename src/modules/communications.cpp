/*
 * Holds the payment-lock record, the stored print data and the broken-connection counter, and
 * answers till and printer requests without opening a connection. Each request is traced, logs one
 * line and gives a fixed answer: pokeTill returns true, while PrintOnAmbrel and SyncWithTill
 * return false. The load function resets the lock record and the counter but leaves strPrinterData
 * as it was.
 */
#include "modules/communications.h"

#include "modules/globaldata.h"
#include "modules/lib.h"

#include <cmath>

namespace comms {

tLockTableForPaymentParam lockTableForPaymentParam;
std::string strPrinterData;
double nBrokenCommsSend = 0;

namespace {
constexpr const char* kTag = "COMMS";
}

dev::Json tLockTableForPaymentParam::toJson() const
{
    // Starting from an object means a record with nothing set gives an empty object. An unset
    // field is left out rather than written as null; a field set to "" is still written.
    dev::Json j = dev::Json::object();
    auto put = [&](const char* name, const std::optional<std::string>& v) {
        if (v)
            j[name] = *v;
    };
    put("szTable", szTable);
    put("lockedTable", lockedTable);
    put("lockedTableType", lockedTableType);
    put("serialNumber", serialNumber);
    return j;
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    lockTableForPaymentParam = {};
    // The sign is dropped, so a trigger of 10 or -10 starts the counter at 5.
    nBrokenCommsSend = std::fabs(Globals.nBrokenCommsTrigger / 2);
}

bool pokeTill()
{
    lib::enterFunction("pokeTill", kTag);
    const std::string& host = Globals.szTillHost;
    // In the simulator an empty or loopback host is accepted. The test picks the log text only,
    // not the result.
    if ((host.empty() || host == "127.0.0.1") && Globals.environment != "simulator")
        lib::print("pokeTill: no till host set");
    else
        lib::print("pokeTill: the till link is not available in this build");
    lib::exitFunction("pokeTill", kTag);
    return true;
}

void GetOutOfStockFromTill()
{
    lib::ScopedTrace trace("GetOutOfStockFromTill", kTag);
    lib::print("stock request not sent: the till link is not available in this build");
}

void DoPrinting(const std::string& printData)
{
    lib::ScopedTrace trace("DoPrinting", kTag);
    lib::print("print job of", printData.size(), "bytes not sent: the printer link is not available in this build");
}

bool PrintOnAmbrel(const std::string& receiptText, const std::string& printerDevice)
{
    lib::enterFunction("PrintOnAmbrel", kTag);
    lib::print("print job of", receiptText.size(), "bytes for device", printerDevice,
               "not sent: the till link is not available in this build");
    lib::exitFunction("PrintOnAmbrel", kTag);
    return false;
}

} // namespace comms

bool SyncWithTill(bool fromFile)
{
    lib::enterFunction("SyncWithTill", "COMMS", lib::Value(fromFile));
    lib::print("sync refused: the programming sync is not available in this build");
    lib::exitFunction("SyncWithTill", "COMMS");
    return false;
}
