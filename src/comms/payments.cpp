// Payments on open tables and checks (CHECKPAYMENT), cash and card, and the pending-message
// queue that carries card bookings and unlocks the till could not take at the time.
#include "comms/communications.h"
#include "comms/pending.h"
#include "comms/sale.h"

#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/journal.h"
#include "core/language.h"
#include "core/lib.h"
#include "core/money.h"
#include "core/numbertext.h"
#include "core/programming.h"
#include "core/salechanges.h"
#include "core/salerecords.h"
#include "core/upcalls.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"
#include "device/platform.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace comms {

tLastPayment lastPayment;
std::string LastEFTPayment;
int retrycount = 0;
std::function<void()> sentAllPaymentsCallback;

namespace {

constexpr const char* kTag = "COMMS";
constexpr int kQueueBusyRetryMs = 300;

// What the cash payment's follow-up is handed: the change text of a payment in full.
std::optional<std::string> g_changeText;

// The card booking under way, kept on disk until its outcome is settled: the card has been
// charged, so a stop at any instant must leave the booking either on the till or queued.
constexpr const char* kCardBookingFile = "cardBooking.json";

void keepCardBookingInFlight(const std::string& message)
{
    lib::ScopedTrace trace("keepCardBookingInFlight", kTag);
    if (!lib::saveJsonFile(dev::Json { { "booking", message } }, kCardBookingFile))
        lib::print("card booking not written; it is known in memory only");
}

// The till booked it, refused it for good, or the queue holds it now.
void settleCardBooking()
{
    lib::ScopedTrace trace("settleCardBooking", kTag);
    if (!dev::files().exists(dev::Folder::Documents, kCardBookingFile) || lib::saveJsonFile(std::nullopt, kCardBookingFile))
        return;
    // A booking left on disk is queued again at the next start: say so while it can be checked.
    journal::addEntry("Card booking not cleared", std::string("info"), 0, 0);
    lib::showAlert({ .title = language::get(65),
                     .msg = std::string("The card payment is settled, but its record (") + kCardBookingFile
                         + ") could not be cleared. After a restart, check the till for a second booking of it.",
                     .buttons = std::vector<std::string> { "OK" },
                     .handler = {} });
}

std::string wholeText(double value)
{
    return lib::numberText(value);
}

// The paying key's drawer totaliser and name; keys outside 1 to 4 have neither.
double keyDrawer(int key)
{
    const std::array<double, 4> drawers = { Globals.finaliseKey1Totaliser, Globals.finaliseKey2Totaliser,
                                            Globals.finaliseKey3Totaliser, Globals.finaliseKey4Totaliser };
    return key >= 1 && key <= 4 ? drawers[static_cast<std::size_t>(key - 1)] : 0;
}

std::string keyName(int key)
{
    const std::array<const std::string*, 4> names = { &Globals.finaliseKey1Name, &Globals.finaliseKey2Name,
                                                      &Globals.finaliseKey3Name, &Globals.finaliseKey4Name };
    return key >= 1 && key <= 4 ? *names[static_cast<std::size_t>(key - 1)] : std::string();
}

std::string paymentHeader()
{
    lib::ScopedTrace trace("paymentHeader", kTag);
    const tClerk* clerk = findClerk(Globals.nCurrentClerk);
    return "<HEADER><CONSEC>" + wholeText(Globals.nConsecutiveNumber) + "</CONSEC><MCID>" + esc(Globals.szMachineName)
           + "</MCID><CASHIER number=\"" + wholeText(Globals.nCurrentClerk) + "\">" + esc(clerk ? clerk->Name : "")
           + "</CASHIER></HEADER>";
}

std::string tagName(const tParsedReply& parsed)
{
    return parsed.top && parsed.top->name() ? std::string(*parsed.top->name()) : std::string();
}

std::string errorCode(const tParsedReply& parsed)
{
    return parsed.top ? std::string(parsed.top->attr("error").value_or("")) : std::string();
}

std::function<void()> takeFollowUp()
{
    lib::ScopedTrace trace("takeFollowUp", kTag);
    std::function<void()> followUp = std::move(followUpSlot);
    followUpSlot = nullptr;
    return followUp;
}

// A payment that ended without the till taking it: nothing follows and the pay chain ends.
void endUnbookedPayment()
{
    lib::ScopedTrace trace("endUnbookedPayment", kTag);
    followUpSlot = nullptr;
    Globals.bDoingPayChain = false;
    SetCommState({ .inComms = false });
}

// The balance the till reports left on the check. One that is no number is reported and
// absent: the check keeps the total it had, so a balance of 0 never stands for an unknown one.
std::optional<double> reportedBalance(const XmlNode& newTotal)
{
    if (const std::optional<double> total = readNumber(newTotal.text(), false))
        return total;
    const std::string text(newTotal.text());
    journal::addEntry("Remaining balance unreadable " + text, std::string("info"), 0, 0);
    lib::showAlert({ .title = language::get(65),
                     .msg = "The till took the payment, but the balance it reports left on the check (\"" + text
                         + "\") is no amount. Open the table again to see what is left to pay.",
                     .buttons = std::vector<std::string> { "OK" },
                     .handler = {} });
    return std::nullopt;
}

// An accepted payment: in full the sale is cleaned up (once, here), in part the reopened
// check takes the balance the till reports and the sale's lines stay.
void paymentAccepted(const XmlNode& response, bool isCash)
{
    lib::ScopedTrace trace("paymentAccepted", kTag);
    notePaymentBookedUnderLock();
    g_changeText.reset();
    if (const XmlNode* newTotal = response.child("NEWCHECKTOTAL")) {
        if (const std::optional<double> total = reportedBalance(*newTotal)) {
            g_tOldCheckItems.nTotalPrice = *total;
            g_tOldCheckItems.nServiceCharge = 0;
            g_tOldCheckItems.nTaxAmount = 0;
            journal::addEntry("Remaining balance " + lib::numberText(*total), std::string("info"), 0, 0);
        }
        salechanges::announce(tSaleChangeKind::Info);
    } else {
        journal::addEntry("Table Finalised " + g_tCurrentSale.nTableNumber, std::string("info"), 0, 0);
        journal::flushJournal();
        if (const XmlNode* change = response.child("CHANGE"); change && isCash)
            g_changeText = std::string(change->text());
        CleanUpSentSale();
    }
    up::refresh();
    if (std::function<void()> followUp = takeFollowUp())
        followUp();
}

// ---- the card booking's failures ----

void retryCardBooking()
{
    lib::ScopedTrace trace("retryCardBooking", kTag);
    const tLastPayment p = lastPayment;
    CheckEFTPayment(p.nDrawer, p.paymentAmount, p.cashback, p.gratuity, p.callback, p.bIsCheck, p.tableNumber,
                    p.serialNumber, p.szReference, p.refundableAmount);
}

// The booking (and the release of its table) go to the queue, to be sent later; the
// sale on the terminal is done with, since the card was charged.
void queueCardBooking(bool atFront)
{
    lib::ScopedTrace trace("queueCardBooking", kTag);
    queuePendingMessage(LastEFTPayment, atFront);
    settleCardBooking();
    queueUnlockOfLockedTable();
    ClearTableLockParam();
    followUpSlot = nullptr;
    SetCommState({ .inComms = false });
    up::addPendingSalesButton();
    CleanUpSentSale();
    up::refresh();
}

void showCardRetry(const std::string& error)
{
    lib::ScopedTrace trace("showCardRetry", kTag);
    std::vector<std::string> buttons;
    if (retrycount < 3)
        buttons = { language::get(71) };
    else
        buttons = { language::get(33), language::get(34) };
    lib::showAlert({ .title = language::get(69),
                     .msg = error + "\n" + language::get(381),
                     .buttons = buttons,
                     .handler = [](const tAlertEvent& e) {
                         if (e.index == 1)
                             dev::loop().setTimeout(Globals.receiveTimerInterval, retryCardBooking);
                         else if (e.index == 2)
                             queueCardBooking(false);
                     } });
}

// A reply that is no answer to the booking: the till may or may not have booked it, so it
// goes to the front of the queue, to be sent again before anything else (the till books a
// reference it has seen only once).
void cardBookingNotUnderstood(const std::string& reply)
{
    lib::ScopedTrace trace("cardBookingNotUnderstood", kTag);
    lib::print("card booking: reply not understood:", reply);
    journal::addEntry("Send payment unknown reply", std::string("info"), 0, 0);
    lib::showAlert({ .title = std::nullopt, .msg = language::get(57), .buttons = std::vector<std::string> { language::get(71) },
                     .handler = nullOnComplete });
    queueCardBooking(true);
}

// ---- the queue ----

std::optional<std::string> queueFront()
{
    lib::ScopedTrace trace("queueFront", kTag);
    auto& queue = Globals.PendingCommsQueue;
    if (queue.Length() <= 0)
        return std::nullopt;
    const auto list = queue.GetList();
    const auto it = list->find(queue.first());
    return it != list->end() ? std::optional<std::string>(it->second) : std::nullopt;
}

// The front item is done with (the till took it, or refused it for good): it leaves the
// queue and the file follows.
void dropQueueFront()
{
    lib::ScopedTrace trace("dropQueueFront", kTag);
    Globals.PendingCommsQueue.Dequeue();
    Globals.SavePendingQueue();
    up::addPendingSalesButton();
}

void continueQueueLater(int delayMs)
{
    lib::ScopedTrace trace("continueQueueLater", kTag);
    dev::loop().setTimeout(delayMs, [] { sendPendingEftPayments(nullptr); });
}

// The send stops with the front item still queued; a later send starts with it.
void stopQueueSend()
{
    lib::ScopedTrace trace("stopQueueSend", kTag);
    Globals.SavePendingQueue();
    // Whatever the send was to finish (a payment's chain among them) cannot go on now.
    Globals.bDoingPayChain = false;
    SetCommState({ .inComms = false });
    up::addPendingSalesButton();
    up::refresh();
}

bool isUnlockMessage(const XmlNode* top)
{
    return top && top->name() == std::optional<std::string_view>("LOCKCHECK");
}

// A queued payment of the table or check on screen: only its answer tells anything about
// the figures shown, which are otherwise the till's own from the opening. The number
// decides (the lock may have found a table's number among the checks).
bool paysTableOnScreen(const XmlNode* top)
{
    if (!top || top->name() != std::optional<std::string_view>("CHECKPAYMENT") || !g_tCurrentSale.hasTable())
        return false;
    const XmlNode* number = top->child("TABLE");
    if (!number)
        number = top->child("CHECK");
    return number && number->text() == g_tCurrentSale.nTableNumber;
}

// Set when a queued payment of the table on screen was confirmed during the running send:
// only then does the send's end clear the sale (the reopened check no longer holds).
bool g_shownTablePaidFromQueue = false;

} // namespace

// ---- shared with the locks ----

void cleanUpSaleKeepingNewLines()
{
    lib::ScopedTrace trace("cleanUpSaleKeepingNewLines", kTag);
    if (g_tCurrentSale.nNumOfLines > 0) {
        g_tOldCheckItems.clear();
        salechanges::announce(tSaleChangeKind::Lines);
        salechanges::announce(tSaleChangeKind::Info);
        up::refresh();
        return;
    }
    CleanUpSentSale();
}

void queueUnlockOfLockedTable()
{
    lib::ScopedTrace trace("queueUnlockOfLockedTable", kTag);
    const auto& lock = lockTableForPaymentParam;
    if (lock.lockedTable && !lock.lockedTable->empty())
        queuePendingMessage(unlockTableXML(*lock.lockedTable, lock.lockedTableType.value_or("TABLE")));
}

std::optional<std::string> resultText(const XmlNode& response)
{
    lib::ScopedTrace trace("resultText", kTag);
    const XmlNode* result = response.child("RESULT");
    if (!result)
        return std::nullopt;
    std::string text(result->text());
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void alertErrorText(const std::string& text, std::function<void()> onClick)
{
    lib::ScopedTrace trace("alertErrorText", kTag);
    lib::showAlert({ .title = language::get(65),
                     .msg = text,
                     .buttons = std::vector<std::string> { language::get(71) },
                     .handler = [onClick](const tAlertEvent&) {
                         if (onClick)
                             onClick();
                     } });
}

void recoverCardBooking()
{
    lib::ScopedTrace trace("recoverCardBooking", kTag);
    if (!dev::files().exists(dev::Folder::Documents, kCardBookingFile))
        return;
    auto text = dev::files().read(dev::Folder::Documents, kCardBookingFile);
    std::optional<dev::Json> data;
    if (text)
        if (auto parsed = dev::parseJson(*text))
            data = *parsed;
    const dev::Json* booking = data && data->is_object() && data->contains("booking") ? &(*data)["booking"] : nullptr;
    const bool whole = booking && booking->is_string() && booking->get<std::string>().rfind("<CHECKPAYMENT>", 0) == 0;
    if (!whole) {
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "card booking under way", .fileName = kCardBookingFile,
                               .suffix = ".damaged", .why = "holds no card booking",
                               .goesOn = "check the till for the last card payment", .how = dev::KeepBy::Moving });
        return;
    }
    const std::string message = booking->get<std::string>();
    auto list = Globals.PendingCommsQueue.GetList();
    const bool queued = std::any_of(list->begin(), list->end(), [&message](const auto& entry) { return entry.second == message; });
    if (!queued) {
        lib::print("card booking whose outcome was open is queued for the till:", message);
        Globals.PendingCommsQueue.Enqueue(message);
        Globals.SavePendingQueue();
    }
    settleCardBooking();
}

// ---- the message ----

std::string GenerateCheckPaymentXML(std::int64_t amount, int keyNumber, std::optional<std::int64_t> cashback,
                                    std::optional<std::int64_t> gratuity, std::optional<bool> isCheck,
                                    std::optional<std::string> serialNumber, std::optional<std::string> tableNumber,
                                    std::optional<std::string> reference, std::optional<std::int64_t> refundableAmount)
{
    lib::ScopedTrace trace("GenerateCheckPaymentXML", kTag);
    const bool check = isCheck.value_or(g_tCurrentSale.bTableIsCheck);
    const std::string table = tableNumber.value_or(g_tCurrentSale.nTableNumber);
    std::string m = "<CHECKPAYMENT>";
    if (Globals.nProtocolInUse >= Globals.nLockingVersion)
        m += "<IGNORESOCKETLOCK/>";
    m += paymentHeader();
    if (serialNumber && !serialNumber->empty())
        m += "<SERIALNUMBER>" + esc(*serialNumber) + "</SERIALNUMBER>";
    const char* tag = check ? "CHECK" : "TABLE";
    m += std::string("<") + tag + ">" + esc(table) + "</" + tag + ">";
    m += "<AMOUNT>" + lib::currencyText(lib::fromMinorUnits(amount)) + "</AMOUNT>";
    if (cashback.value_or(0) > 0)
        m += "<CASHBACK>" + wholeText(static_cast<double>(*cashback)) + "</CASHBACK>";
    if (gratuity.value_or(0) > 0)
        m += "<GRATUITY>" + wholeText(static_cast<double>(*gratuity)) + "</GRATUITY>";
    m += "<INDRAWER>" + wholeText(keyDrawer(keyNumber)) + "</INDRAWER>";
    m += "<TEXT>" + esc(keyName(keyNumber)) + "</TEXT>";
    if (Globals.bFireDrawer)
        m += "<FIRECASHDRAWER>" + printerChoice() + "</FIRECASHDRAWER>";
    if (reference && !reference->empty()) {
        m += "<PAYMENTREFERENCE><REFERENCE>" + esc(*reference) + "</REFERENCE><SOLUTIONID>"
             + wholeText(eft::currentPluginDef().solutionId) + "</SOLUTIONID><REFUNDABLEAMOUNT>"
             + lib::currencyText(lib::fromMinorUnits(refundableAmount.value_or(0))) + "</REFUNDABLEAMOUNT></PAYMENTREFERENCE>";
    }
    m += "</CHECKPAYMENT>\r\n";
    return m;
}

// ---- cash ----

void CheckPayment(std::int64_t amount, std::optional<std::int64_t> change, int keyNumber,
                  std::optional<std::int64_t> cashback, std::optional<std::int64_t> gratuity, PaymentFollowUp followUp)
{
    lib::ScopedTrace trace("CheckPayment", kTag);
    (void)change;
    g_changeText.reset();
    followUpSlot = [followUp] {
        if (followUp)
            followUp(g_changeText);
    };
    SetCommState({ .inComms = true });
    const auto& sale = g_tCurrentSale;
    // The lock may have found the number among the till's checks: the payment record says so.
    const bool isCheck = sale.finaliseSaleData.isCheck.value_or(sale.bTableIsCheck);
    const std::string message = GenerateCheckPaymentXML(amount, keyNumber, cashback, gratuity, isCheck,
                                                        sale.serialNumber, sale.nTableNumber);
    if (Globals.demoModeNoComms) {
        processReply("<RESPONSE>OK</RESPONSE>", nullptr, std::nullopt);
        return;
    }
    connectToTill([message](dev::Result<SocketRef> connected) {
        if (!connected) {
            alertErrorText(connected.error());
            endUnbookedPayment();
            up::refresh();
            unlockTableAfterPayment(nullptr);
            return;
        }
        const SocketRef socket = *connected;
        if (auto sent = sendMessageLine(socket, message); !sent) {
            endUnbookedPayment();
            handleErrorMessage(socket, sent.error());
            return;
        }
        armSaleReceive(socket, processPaymentReply);
    });
}

void processPaymentReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any&)
{
    lib::ScopedTrace trace("processPaymentReply", kTag);
    if (error) {
        endUnbookedPayment();
        handleErrorMessage(socket, *error);
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::KeepAlive) {
        armSaleReceive(socket, processPaymentReply);
        return;
    }
    closeSocket(socket);
    const std::string tag = tagName(parsed);
    if (tag == "RESPONSE" && resultText(*parsed.top) == std::optional<std::string>("OK")) {
        SetCommState({ .inComms = false });
        paymentAccepted(*parsed.top, true);
        return;
    }
    endUnbookedPayment();
    if (tag == "FAILEDERROR") {
        alertErrorText(parsed.error);
    } else if (tag == "RESPONSE") {
        // A refusal the till words as a result: its own words, or the unknown error.
        const XmlNode* result = parsed.top->child("RESULT");
        alertErrorText(result && !result->text().empty() ? std::string(result->text()) : language::get(57));
    } else {
        lib::print("cash payment: reply not understood:", reply);
        alertErrorText(language::get(57));
    }
    up::refresh();
}

// ---- card ----

void CheckEFTPayment(int keyNumber, std::int64_t amount, std::optional<std::int64_t> cashback,
                     std::optional<std::int64_t> gratuity, std::function<void()> followUp, std::optional<bool> isCheck,
                     std::optional<std::string> tableNumber, std::optional<std::string> serialNumber,
                     std::optional<std::string> reference, std::optional<std::int64_t> refundableAmount)
{
    lib::ScopedTrace trace("CheckEFTPayment", kTag);
    followUpSlot = followUp;
    lastPayment = { keyNumber, amount, cashback, gratuity, isCheck, tableNumber, serialNumber, reference, followUp,
                    refundableAmount };
    SetCommState({ .inComms = true });
    const auto& sale = g_tCurrentSale;
    const auto& data = sale.finaliseSaleData;
    const bool check = isCheck.value_or(data.isCheck.value_or(sale.bTableIsCheck));
    const std::string table = tableNumber.value_or(data.tableNumber.value_or(sale.nTableNumber));
    const std::optional<std::string> serial = serialNumber ? serialNumber : data.serialNumber ? data.serialNumber : sale.serialNumber;
    const std::string message
        = GenerateCheckPaymentXML(amount, keyNumber, cashback, gratuity, check, serial, table, reference, refundableAmount);
    if (Globals.demoModeNoComms) {
        processReply("<RESPONSE>OK</RESPONSE>", nullptr, std::nullopt);
        return;
    }
    LastEFTPayment = message;
    keepCardBookingInFlight(message);
    connectToTill([message](dev::Result<SocketRef> connected) {
        if (!connected) {
            ++retrycount;
            showCardRetry(connected.error());
            return;
        }
        const SocketRef socket = *connected;
        if (auto sent = sendMessageLine(socket, message); !sent) {
            closeSocket(socket);
            ++retrycount;
            showCardRetry(sent.error());
            return;
        }
        armSaleReceive(socket, processEFTPaymentReply);
    });
}

void processEFTPaymentReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                            const std::any&)
{
    lib::ScopedTrace trace("processEFTPaymentReply", kTag);
    dlgs::UnShowMessage();
    if (error) {
        ++retrycount;
        closeSocket(socket);
        showCardRetry(*error);
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::KeepAlive) {
        armSaleReceive(socket, processEFTPaymentReply);
        return;
    }
    closeSocket(socket);
    const std::string tag = tagName(parsed);
    if (tag == "RESPONSE" && resultText(*parsed.top) == std::optional<std::string>("OK")) {
        settleCardBooking();
        SetCommState({ .inComms = false });
        retrycount = 0;
        paymentAccepted(*parsed.top, false);
        return;
    }
    if (tag == "FAILEDERROR") {
        followUpSlot = nullptr;
        const std::string code = errorCode(parsed);
        if (code == "EBUSY" || code == "EINUSE") {
            ++retrycount;
            showCardRetry(language::get(382) + "\n" + parsed.error);
            return;
        }
        settleCardBooking();
        SetCommState({ .inComms = false });
        Globals.bDoingPayChain = false;
        journal::addEntry("POS REPLY " + parsed.error, std::string("info"), 0, 0);
        std::string text = parsed.error;
        // The banner's caption ("Send") would say nothing here; the clerk is told why.
        if (code == "EINVSERIAL")
            text += "\n" + language::get(448);
        journal::addEntry("Table EFT Finalised ERROR !" + g_tCurrentSale.nTableNumber, std::string("info"), 0, 0);
        lib::print("card booking refused by the till, to be settled at the till:", LastEFTPayment);
        journal::flushJournal();
        CleanUpSentSale();
        // Refused for good: nothing more will be paid under this lock, so it is released
        // once the clerk has read why.
        lib::showAlert({ .title = std::nullopt,
                         .msg = text,
                         .buttons = std::vector<std::string> { language::get(71) },
                         .handler = [](const tAlertEvent&) { unlockTableAfterPayment(nullptr); } });
        return;
    }
    // Any other reply, a RESPONSE whose RESULT is not OK among them, leaves the booking
    // unknown.
    SetCommState({ .inComms = false });
    cardBookingNotUnderstood(reply);
}

// ---- the pending-message queue ----

void queuePendingMessage(const std::string& message, bool atFront)
{
    lib::ScopedTrace trace("queuePendingMessage", kTag);
    if (atFront)
        Globals.PendingCommsQueue.EnqueueFront(message);
    else
        Globals.PendingCommsQueue.Enqueue(message);
    Globals.SavePendingQueue();
    up::addPendingSalesButton();
}

std::string pendingItemName(const std::string& message)
{
    lib::ScopedTrace trace("pendingItemName", kTag);
    const tParsedReply parsed = parseReply(message);
    const XmlNode* top = parsed.top;
    if (!top)
        return "PENDING COMM RETRY";
    const XmlNode* table = top->child("TABLE");
    const XmlNode* check = top->child("CHECK");
    const std::string number(check ? check->text() : table ? table->text() : std::string_view());
    if (!table && !check)
        return "PENDING COMM RETRY";
    const char* kind = check ? "CHECK" : "TABLE";
    if (isUnlockMessage(top))
        return std::string("PENDING UNLOCK ") + kind + number + " RETRY ";
    if (top->name() == std::optional<std::string_view>("CHECKPAYMENT"))
        return std::string("PENDING PAY ") + kind + " " + number + " RETRY ";
    return "PENDING COMM RETRY";
}

void sendPendingEftPayments(std::function<void()> completion)
{
    lib::ScopedTrace trace("sendPendingEftPayments", kTag);
    // A completion left waiting by a send that stopped still runs: the later one joins it,
    // so a payment's ending (its unlock, its alert) is not lost to the banner's send.
    if (completion && sentAllPaymentsCallback) {
        sentAllPaymentsCallback = [earlier = std::move(sentAllPaymentsCallback), later = std::move(completion)] {
            earlier();
            later();
        };
    } else if (completion) {
        // A send of its own begins: nothing it has booked yet.
        g_shownTablePaidFromQueue = false;
        sentAllPaymentsCallback = std::move(completion);
    }
    // An exchange reading its reply holds the link's one receive state; the send follows it.
    // The comm flags are the caller's: the banner marks the link busy before it sends.
    if (isReceiving() || isSyncInProgress()) {
        dev::loop().setTimeout(kQueueBusyRetryMs, [] { sendPendingEftPayments(nullptr); });
        return;
    }
    if (const auto front = queueFront()) {
        doPendingRetry(*front);
        return;
    }
    if (std::function<void()> done = std::move(sentAllPaymentsCallback)) {
        sentAllPaymentsCallback = nullptr;
        done();
        // A send of unlocks or of other tables' payments leaves a reopened table as the
        // till reported it: the clerk may go on and pay it.
        if (std::exchange(g_shownTablePaidFromQueue, false))
            cleanUpSaleKeepingNewLines();
    }
    Globals.SavePendingQueue();
    up::addPendingSalesButton();
    up::refresh();
    dev::loop().setTimeout(Globals.receiveTimerInterval, [] { up::handleEftReceiptQueue(); });
}

void doPendingRetry(const std::string& text)
{
    lib::ScopedTrace trace("doPendingRetry", kTag);
    // The flag is held while the connect waits on the loop, so nothing else starts meanwhile.
    SetCommState({ .inComms = true });
    connectToTill([text](dev::Result<SocketRef> connected) {
        if (!connected) {
            alertErrorText(connected.error());
            dlgs::UnShowMessage();
            stopQueueSend();
            return;
        }
        const SocketRef socket = *connected;
        LastEFTPayment = text;
        if (auto sent = sendLine(socket, text); !sent) {
            closeSocket(socket);
            alertErrorText(sent.error());
            dlgs::UnShowMessage();
            stopQueueSend();
            return;
        }
        armSaleReceive(socket, processPendingReply);
    });
}

void processPendingReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any&)
{
    lib::ScopedTrace trace("processPendingReply", kTag);
    const std::string name = pendingItemName(LastEFTPayment);
    dlgs::UnShowMessage();
    if (error) {
        closeSocket(socket);
        // Whatever the answer, the item stays at the front: the till may have booked it, and
        // only its confirmation takes it off the queue.
        lib::showAlert({ .title = language::get(69),
                         .msg = *error + "\n" + language::get(381),
                         .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                         .handler = [](const tAlertEvent& e) {
                             if (e.index == 1) {
                                 Globals.SavePendingQueue();
                                 continueQueueLater(Globals.receiveTimerInterval);
                             } else {
                                 stopQueueSend();
                                 cleanUpSaleKeepingNewLines();
                             }
                         } });
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::KeepAlive) {
        armSaleReceive(socket, processPendingReply);
        return;
    }
    closeSocket(socket);
    SetCommState({ .inComms = false });
    const std::string tag = tagName(parsed);
    if (tag == "RESPONSE" && resultText(*parsed.top) == std::optional<std::string>("OK")) {
        const bool shownTable = paysTableOnScreen(parseReply(LastEFTPayment).top);
        g_shownTablePaidFromQueue = g_shownTablePaidFromQueue || shownTable;
        dropQueueFront();
        retrycount = 0;
        journal::addEntry(name + " OK", std::string("info"), 0, 0);
        if (Globals.DoingSplitEftPayments && shownTable) {
            const XmlNode* newTotal = parsed.top->child("NEWCHECKTOTAL");
            if (newTotal && g_tOldCheckItems.nTotalPrice > 0) {
                if (const std::optional<double> total = reportedBalance(*newTotal)) {
                    g_tOldCheckItems.nTotalPrice = *total;
                    g_tOldCheckItems.nTaxAmount = 0;
                    g_tOldCheckItems.nServiceCharge = 0;
                }
            } else {
                g_tOldCheckItems.nTotalPrice = 0;
            }
        }
        continueQueueLater(10);
        return;
    }
    if (tag == "FAILEDERROR") {
        const std::string code = errorCode(parsed);
        if (code == "EDOESNOTEXIST") {
            // Nothing left on the till to book or unlock: the item is done.
            g_shownTablePaidFromQueue = g_shownTablePaidFromQueue || paysTableOnScreen(parseReply(LastEFTPayment).top);
            journal::addEntry(name + (isUnlockMessage(parseReply(LastEFTPayment).top) ? " EDOESNOTEXIST Unlock assumed success"
                                                                                        : " PAYMENT RETRY EDOESNOTEXIST"),
                              std::string("info"), 0, 0);
            dropQueueFront();
            retrycount = 0;
            continueQueueLater(10);
            return;
        }
        if (code == "EBUSY" || code == "EINUSE") {
            stopQueueSend();
            return;
        }
        journal::addEntry(name + " ERROR", std::string("info"), 0, 0);
        journal::flushJournal();
        lib::print("queued message refused by the till and dropped:", LastEFTPayment);
        std::string text = parsed.error;
        if (code == "EINVSERIAL")
            text += "\n" + language::get(448);
        dropQueueFront();
        lib::showAlert({ .title = std::nullopt,
                         .msg = text,
                         .buttons = std::vector<std::string> { language::get(71) },
                         .handler = [](const tAlertEvent&) { continueQueueLater(10); } });
        return;
    }
    // A RESPONSE without RESULT or with another result, or no answer at all: the item stays.
    lib::print("queued message: reply not understood:", reply);
    lib::showAlert({ .title = std::nullopt, .msg = language::get(57), .buttons = std::vector<std::string> { language::get(71) },
                     .handler = nullOnComplete });
    stopQueueSend();
}

} // namespace comms
