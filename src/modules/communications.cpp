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
    lib::enterFunction("load", kTag);
    lockTableForPaymentParam = {};
    nBrokenCommsSend = std::fabs(Globals.nBrokenCommsTrigger / 2);
    lib::exitFunction("load", kTag);
}

bool pokeTill()
{
    lib::enterFunction("pokeTill", kTag);
    const std::string& host = Globals.szTillHost;
    if ((host.empty() || host == "127.0.0.1") && Globals.environment != "simulator")
        lib::print("pokeTill: no till host set");
    else
        lib::print("pokeTill: the till link is not available in this build");
    lib::exitFunction("pokeTill", kTag);
    return true;
}

void GetOutOfStockFromTill()
{
    lib::enterFunction("GetOutOfStockFromTill", kTag);
    lib::print("stock request not sent: the till link is not available in this build");
    lib::exitFunction("GetOutOfStockFromTill", kTag);
}

void DoPrinting(const std::string& printData)
{
    lib::enterFunction("DoPrinting", kTag);
    lib::print("print job of", printData.size(), "bytes not sent: the printer link is not available in this build");
    lib::exitFunction("DoPrinting", kTag);
}

} // namespace comms

bool SyncWithTill(bool fromFile)
{
    lib::enterFunction("SyncWithTill", "COMMS", lib::Value(fromFile));
    lib::print("sync refused: the programming sync is not available in this build");
    lib::exitFunction("SyncWithTill", "COMMS");
    return false;
}
