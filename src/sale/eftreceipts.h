#pragma once
// Card receipts coming back from the card bridge. They wait in
// Globals.PendingReceiptQueue until they are filed or printed.
#include "core/globaldata.h"
#include "core/libvalue.h"

// The bridge's receipt slot.
void sendEftReceipt(tEftReceipt& receipt, const lib::Value& extra);
void queueEftReceipt(const tEftReceipt& receipt);
// Works one receipt of the queue.
void handleEftReceiptQueue();
