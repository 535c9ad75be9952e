/*
 * Brings a card receipt from its arrival to the receipt store or a printer. sendEftReceipt handles
 * one receipt directly, while queueEftReceipt stores it and lets handleEftReceiptQueue take
 * receipts out one by one; both attach the card sale first, because eft::last may describe another
 * payment by the time a waiting receipt is handled. Printer 1 means filing with the bill fetched
 * over the card link, other numbers mean printing. Waiting is done with timers on the device loop
 * that hold copies of the receipt, and each receipt that gets through sets a timer for the rest of
 * the queue.
 */
#include "sale/eftreceipts.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/text/receipttext.h"
#include "device/clock.h"
#include "device/platform.h"
#include "eft/eftTexts.h"
#include "eft/localEFT.h"
#include "sale/cardlink.h"
#include "sale/cardresults.h"
#include "sale/sale.h"

#include <array>
#include <cstdio>
#include <memory>

namespace {

constexpr const char* kTag = "MAIN";
// Fixed characters of the till: the words for a check and for a table.
constexpr std::size_t kCheckWord = 58;
constexpr std::size_t kTableWord = 59;

// The one retry of the queue that waits, with the loop it waits on.
struct QueueRetry {
    // The loop is kept with the handle because a handle means something only to the loop that
    // issued it.
    const dev::EventLoop* loop = nullptr;
    dev::TimerHandle handle;
};

QueueRetry& queueRetry()
{
    static QueueRetry r;
    return r;
}

// A retry booked on a loop that is no longer the current one counts as gone, so a new one can be
// booked.
bool queueRetryWaits()
{
    const auto& r = queueRetry();
    return r.loop == &dev::loop() && dev::loop().isActive(r.handle);
}

// The card sale of the receipt, as it stands when the receipt arrives.
void captureSale(tEftReceipt& receipt)
{
    // A sale already attached is kept: a retried receipt passes here again, when eft::last may
    // have moved on.
    if (!receipt.sale)
        receipt.sale = tEftReceiptSale { eft::last.szTableNumber, eft::last.bTableIsCheck, eft::last.amount,
                                         Globals.lastEftBill };
}

bool mustWait()
{
    return AreWeInComms() || Globals.bDoingPayChain || Globals.nDialogsOnScreen > 0;
}

// The timer holds its own copy, as the caller's receipt may be gone when it fires. A second copy
// is made inside because sendEftReceipt changes the receipt it is given.
void retryLater(const tEftReceipt& receipt, const lib::Value& extra)
{
    dev::loop().setTimeout(kReceiptRetryMs, [receipt, extra] {
        tEftReceipt again = receipt;
        sendEftReceipt(again, extra);
    });
}

void workQueueSoon()
{
    if (Globals.PendingReceiptQueue.Length() > 0)
        dev::loop().setTimeout(kReceiptQueueStepMs, handleEftReceiptQueue);
}

std::string tableWord(bool isCheck)
{
    return lib::strip(fixedCharacter(isCheck ? kCheckWord : kTableWord).value_or(""));
}

// The text filed when the bill could not be had.
std::string withoutBill(const tEftReceiptSale& sale, const std::string& receipt, const std::string& error)
{
    // The bill remembered when the receipt arrived stands in for the one that couldn't be fetched.
    // The receipt header is added only when there is no such bill.
    if (sale.lastBill)
        return *sale.lastBill + "\n" + receipt;
    lib::print("card receipt filed without a bill:", error);
    return Globals.eftReceiptAddHeader ? up::getReceiptHeader() + receipt : receipt;
}

void fileReceipt(const tEftReceipt& receipt)
{
    const tEftReceiptSale sale = receipt.sale.value_or(tEftReceiptSale {});
    const std::string text = receiptHeadLine(sale) + "\n" + receipt.PrinterData;
    // Filed exactly once: by the bill's answer, or by the time-out when no answer comes.
    auto filed = std::make_shared<bool>(false);
    // The time-out and the bill's answer share this flag through the pointer, so whichever comes
    // second finds it set and files nothing. The label takes the time of filing, not of payment.
    auto file = [filed, sale](const std::string& printData) {
        if (*filed)
            return;
        *filed = true;
        Globals.AddToReceiptStore(receiptLabel(sale, dev::platform().clock().wallTime()), printData);
    };
    // Set before the bill is asked for and not cancelled by the answer; after a timely answer it
    // fires and does nothing.
    dev::loop().setTimeout(kReceiptBillTimeoutMs, [file, sale, text] {
        file(withoutBill(sale, text, "the till did not answer in time"));
    });
    cardlink::link().getReceiptData(sale.tableNumber, sale.isCheck, "",
                                    [file, filed, sale, text](const comms::tReceiptDataResult& answer) {
                                        // Checked here as well as in file, so that an answer after
                                        // the time-out doesn't replace lastEftBill either.
                                        if (*filed)
                                            return;
                                        if (answer.szReceiptData) {
                                            // The bill arrives as hex digits of code page 858
                                            // bytes, and the store's text is UTF-8, so it is
                                            // decoded in two steps.
                                            const std::string bill = lib::codepage::CP858().toUTF8(
                                                lib::hexDataToString(*answer.szReceiptData));
                                            // Remembered for receipts that arrive later:
                                            // captureSale copies it as their fallback bill.
                                            Globals.lastEftBill = bill;
                                            file(bill + "\n" + text);
                                        } else {
                                            file(withoutBill(sale, text, answer.szError.value_or("no bill")));
                                        }
                                    });
}

// PrinterParams must be set by now, since the network branch dereferences it; sendEftReceipt sees
// to that. The local printer ignores the printer number.
void printReceipt(const tEftReceipt& receipt)
{
    // Text, not hex: the link turns it into the network printer's code page itself.
    if (Globals.bUseLocalReceiptPrinter)
        cardlink::link().DoPrinting(receipt.PrinterData, comms::tPrintForm::Text);
    else
        cardlink::link().PrintOnAmbrel(receipt.PrinterData, std::to_string(receipt.PrinterParams->nPrinter));
}

} // namespace

void readPrinterParams(tEftReceipt& receipt)
{
    lib::ScopedTrace trace("readPrinterParams", kTag);
    // The bridge's own reading of the line, so both sides agree on what it says.
    eft::tSplitReceipt split = eft::splitPrinterData(receipt.PrinterData);
    tPrinterParams params;
    // Without a parameter line the text stays untouched and the defaults apply.
    if (split.params) {
        params = { split.params->nPrinter, split.params->bUTF8, split.params->nDocType, split.params->bCut };
        receipt.PrinterData = std::move(split.receipt);
    }
    receipt.PrinterParams = params;
}

std::string receiptHeadLine(const tEftReceiptSale& sale)
{
    lib::ScopedTrace trace("receiptHeadLine", kTag);
    return Globals.szMachineName + "  " + tableWord(sale.isCheck) + sale.tableNumber;
}

std::string receiptLabel(const tEftReceiptSale& sale, std::time_t when)
{
    lib::ScopedTrace trace("receiptLabel", kTag);
    static constexpr std::array<const char*, 7> kDays = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    const std::tm local = dev::localTime(when);
    char clock[8];
    // The remainders keep both numbers to two digits, so the text, such as 14:05, fits the buffer
    // with its end mark. The weekday index below is held within the seven names in the same way,
    // with 0 as Sunday.
    std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour % 24, local.tm_min % 60);
    return tableWord(sale.isCheck) + sale.tableNumber + " " + numberToPrice(sale.amount) + " "
           + kDays[static_cast<std::size_t>(local.tm_wday % 7)] + " " + clock;
}

void sendEftReceipt(tEftReceipt& receipt, const lib::Value& extra)
{
    lib::ScopedTrace trace("sendEftReceipt", kTag);
    captureSale(receipt);
    // Tested before the text, so even an empty receipt waits for the recovery to end. An empty one
    // then skips filing and printing and only moves the queue on.
    if (cardresults::inRecovery()) {
        retryLater(receipt, extra);
        return;
    }
    if (!receipt.PrinterData.empty()) {
        if (mustWait()) {
            retryLater(receipt, extra);
            return;
        }
        // Parameters that came with the receipt are kept; otherwise they are read from the text,
        // which loses its parameter line before it is filed or printed.
        if (!receipt.PrinterParams)
            readPrinterParams(receipt);
        if (receipt.PrinterParams->nPrinter == 1)
            fileReceipt(receipt);
        else
            printReceipt(receipt);
    }
    workQueueSoon();
}

void queueEftReceipt(const tEftReceipt& receipt)
{
    lib::ScopedTrace trace("queueEftReceipt", kTag);
    tEftReceipt queued = receipt;
    // Done before queueing, since the receipt may wait behind others while further card sales run.
    captureSale(queued);
    Globals.PendingReceiptQueue.Enqueue(std::move(queued));
    handleEftReceiptQueue();
}

void handleEftReceiptQueue()
{
    lib::ScopedTrace trace("handleEftReceiptQueue", kTag);
    if (mustWait()) {
        // One retry waits at a time, however often the queue is worked meanwhile.
        if (!queueRetryWaits())
            queueRetry() = { &dev::loop(), dev::loop().setTimeout(kReceiptRetryMs, [] {
                                 // Cleared before the queue is worked, so that this run can book
                                 // the next retry if it has to wait again.
                                 queueRetry() = {};
                                 handleEftReceiptQueue();
                             }) };
        return;
    }
    // Takes one receipt only; sendEftReceipt sets the timer for the next. If a recovery is
    // running, the receipt leaves the queue and waits in its own retry timer.
    if (auto receipt = Globals.PendingReceiptQueue.Dequeue())
        sendEftReceipt(*receipt, lib::Value());
}
