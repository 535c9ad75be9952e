#pragma once
// Card receipts coming back from the card bridge: filed in the receipt store with the bill
// of the paid table, or printed. A receipt waits while the link is busy, a payment runs, a
// dialog is up or a recovery fetches an interrupted payment's outcome; it carries the card
// sale it belongs to from the moment it arrives.
#include "core/lib/libvalue.h"
#include "core/settings/globaldata.h"

#include <ctime>
#include <string>

// How long a receipt waits before it is tried again, and how long a bill fetch may take
// before the receipt is filed without the bill.
inline constexpr int kReceiptRetryMs = 3000;
inline constexpr int kReceiptQueueStepMs = 1000;
inline constexpr int kReceiptBillTimeoutMs = 60000;

// The bridge's receipt slot.
void sendEftReceipt(tEftReceipt& receipt, const lib::Value& extra);
void queueEftReceipt(const tEftReceipt& receipt);
// Works one receipt of the queue.
void handleEftReceiptQueue();

// Takes the parameter line off the receipt's text and sets PrinterParams from it (the
// defaults when there is none).
void readPrinterParams(tEftReceipt& receipt);
// The line above a filed receipt and its label in the reprint list.
std::string receiptHeadLine(const tEftReceiptSale& sale);
std::string receiptLabel(const tEftReceiptSale& sale, std::time_t when);
