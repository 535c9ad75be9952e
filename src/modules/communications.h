#pragma once
// `comms`: the till link. What stands here is what start-up and the life cycle reach:
// the module's creation, the payment-lock record, the probe, the stock request and the
// sync from the cache. Until the link is built they refuse or report that there is no
// link, and nothing pretends to have reached a till.
#include "device/json.h"

#include <optional>
#include <string>

namespace comms {

// The payment lock held on a table or check.
struct tLockTableForPaymentParam {
    std::optional<std::string> szTable;  // the number asked to be locked
    std::optional<std::string> lockedTable;
    std::optional<std::string> lockedTableType;  // "TABLE" or "CHECK"
    std::optional<std::string> serialNumber;

    dev::Json toJson() const;
};

extern tLockTableForPaymentParam lockTableForPaymentParam;
// The last print job for the local printer, kept so that it can be sent again.
extern std::string strPrinterData;
// Connections counted while fault injection is on.
extern double nBrokenCommsSend;

void load();
// Opens and closes a connection to the till; true whatever happens.
bool pokeTill();
void GetOutOfStockFromTill();
void DoPrinting(const std::string& printData);

} // namespace comms

// Starts a programming sync (fromFile: from the cached replies). True when started.
bool SyncWithTill(bool fromFile);
