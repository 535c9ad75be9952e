#include "sale/eftreceipts.h"

#include "core/lib.h"

void sendEftReceipt(tEftReceipt& receipt, const lib::Value&)
{
    lib::ScopedTrace trace("sendEftReceipt", "MAIN");
    queueEftReceipt(receipt);
}

void queueEftReceipt(const tEftReceipt& receipt)
{
    Globals.PendingReceiptQueue.Enqueue(receipt);
    handleEftReceiptQueue();
}

void handleEftReceiptQueue()
{
    lib::ScopedTrace trace("handleEftReceiptQueue", "MAIN");
    // Filing and printing card receipts is not part of this build: they stay queued, in order.
    if (Globals.PendingReceiptQueue.Length() > 0)
        lib::print(Globals.PendingReceiptQueue.Length(), "card receipts wait to be printed or filed");
}
