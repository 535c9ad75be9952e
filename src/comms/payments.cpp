// Payments on open tables and checks (CHECKPAYMENT), cash and card, and the pending-message
// queue that carries card bookings and unlocks the till could not take at the time.
#include "comms/communications.h"
#include "comms/resets.h"
#include "comms/pending.h"
#include "comms/sale.h"

#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "core/lib/journal.h"
#include "core/text/language.h"
#include "core/lib/lib.h"
#include "core/sale/money.h"
#include "core/text/numbertext.h"
#include "core/programming/programming.h"
#include "core/sale/salechanges.h"
#include "core/sale/salerecords.h"
#include "core/lib/upcalls.h"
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
// Set when a queued payment of the table on screen was confirmed during the running send:
// only then does the send's end clear the sale (the reopened check no longer holds).
bool g_shownTablePaidFromQueue = false;

} // namespace

void resets::payments()
{
    lastPayment = {};
    LastEFTPayment.clear();
    retrycount = 0;
    sentAllPaymentsCallback = nullptr;
    g_changeText.reset();
    g_shownTablePaidFromQueue = false;
}

namespace {

// The table as this terminal last heard the till report it, when the sale is on it: the
// lock's check against the till's list, the opening, or a part payment's new balance.
std::optional<tTableOnTill> knownTable(const std::string& table)
{
    const auto& sale = g_tCurrentSale;
    const auto& old = g_tOldCheckItems;
    if (sale.nTableNumber != table || (old.nNumberOfItems <= 0 && old.nTotalPrice <= 0))
        return std::nullopt;
    tTableOnTill t;
    t.open = true;
    t.balance = old.nTotalPrice + old.nTaxAmount + old.nServiceCharge;
    const auto& lock = lockTableForPaymentParam;
    if (lock.lockedTable == table && lock.serialNumber)
        t.serialNumber = lock.serialNumber;
    else if (sale.serialNumber && !sale.serialNumber->empty())
        t.serialNumber = sale.serialNumber;
    return t;
}

// Reads the table first when nothing is known of it, so that a lost answer can be settled
// from what the till owes; `send` runs with the record written, `failed` with why not.
void readTableThenSend(tPaymentInFlight record, std::function<void()> send, std::function<void(const std::string&)> failed)
{
    lib::ScopedTrace trace("readTableThenSend", kTag);
    keepPaymentInFlight(record);
    if (record.before) {
        send();
        return;
    }
    const tPaymentInFlight& kept = *paymentInFlight();
    readTableFromTill(kept.table, kept.isCheck,
                      [send = std::move(send), failed = std::move(failed)](std::optional<tTableOnTill> now, const std::string& error) {
                          if (!now || !paymentInFlight()) {
                              failed(now ? language::get(57) : error);
                              return;
                          }
                          tPaymentInFlight updated = *paymentInFlight();
                          updated.before = now;
                          keepPaymentInFlight(updated);
                          SetCommState({ .inComms = true });
                          send();
                      });
}

// The reply that the till would have given to a payment its record shows booked.
std::string acceptedReply(const tPaymentInFlight& p, const tPaymentSettled& s, bool isCash)
{
    const int dp = static_cast<int>(Globals.currencyDP);
    if (s.now && s.now->open)
        return "<RESPONSE><RESULT>OK</RESULT><NEWCHECKTOTAL>" + lib::fixedText(s.now->balance, dp) + "</NEWCHECKTOTAL></RESPONSE>";
    std::string reply = "<RESPONSE><RESULT>OK</RESULT>";
    if (isCash && p.before)
        reply += "<CHANGE>" + lib::fixedText(std::max(0.0, lib::fromMinorUnits(p.amount) - p.before->balance), dp) + "</CHANGE>";
    return reply + "</RESPONSE>";
}

// The record stays as not sent: the till has not booked it, and it is sent again only by
// a retry (which writes it anew) or the queue.
void markNotSent()
{
    if (const auto& p = paymentInFlight(); p && p->sent) {
        tPaymentInFlight unsent = *p;
        unsent.sent = false;
        keepPaymentInFlight(unsent);
    }
}

void noteUnknownReason(const std::string& reason)
{
    if (const auto& p = paymentInFlight()) {
        tPaymentInFlight changed = *p;
        changed.reason = reason;
        keepPaymentInFlight(changed);
    }
}

void showPaymentUnreadable(const std::string& reason, const std::string& error, std::function<void()> askAgain,
                           std::function<void()> later)
{
    lib::showAlert({ .title = language::get(455),
                     .msg = reason + "\n\n" + language::get(461) + "\n" + error,
                     .buttons = std::vector<std::string> { language::get(462), language::get(463) },
                     .handler = [askAgain = std::move(askAgain), later = std::move(later)](const tAlertEvent& e) {
                         if (e.index == 1)
                             dev::loop().setTimeout(Globals.receiveTimerInterval, askAgain);
                         else if (later)
                             later();
                     } });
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
std::optional<double> reportedBalance(std::string_view reported)
{
    if (const std::optional<double> total = readNumber(reported, false))
        return total;
    const std::string text(reported);
    journal::addEntry("Remaining balance unreadable " + text, std::string("info"), 0, 0);
    lib::showAlert({ .title = language::get(65),
                     .msg = "The till took the payment, but the balance it reports left on the check (\"" + text
                         + "\") is no amount. Open the table again to see what is left to pay.",
                     .buttons = std::vector<std::string> { "OK" },
                     .handler = {} });
    return std::nullopt;
}

std::optional<double> reportedBalance(const XmlNode& newTotal)
{
    return reportedBalance(newTotal.text());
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
// sale on the terminal is done with, since the card was charged. A booking whose outcome
// is still open stays recorded as queued: the queue settles it before it sends anything.
void queueCardBooking(bool atFront, bool outcomeOpen = false)
{
    lib::ScopedTrace trace("queueCardBooking", kTag);
    queuePendingMessage(LastEFTPayment, atFront);
    if (outcomeOpen && paymentInFlight()) {
        tPaymentInFlight queued = *paymentInFlight();
        queued.queued = true;
        keepPaymentInFlight(queued);
    } else {
        forgetPaymentInFlight();
    }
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
    // Below the threshold OK is the only answer, so the alert says what OK does rather than
    // asking a question it offers no "No" to.
    lib::showAlert({ .title = language::get(69),
                     .msg = error + "\n" + language::get(retrycount < 3 ? 387 : 381),
                     .buttons = buttons,
                     .handler = [](const tAlertEvent& e) {
                         if (e.index == 1)
                             dev::loop().setTimeout(Globals.receiveTimerInterval, retryCardBooking);
                         else if (e.index == 2)
                             queueCardBooking(false);
                     } });
}

// The booking went out and no answer came (or none that says): the till's record of the
// table settles it. Booked ends as the till's acceptance would; not booked (or the clerk's
// "Send Again") offers the retry, which now sends it deliberately; while the till cannot be
// asked the booking waits in the queue, still to be settled there before it is sent.
void cardOutcomeUnknown(const std::string& reason)
{
    lib::ScopedTrace trace("cardOutcomeUnknown", kTag);
    noteUnknownReason(reason);
    SetCommState({ .inComms = true });
    settlePaymentInFlight([reason](const tPaymentSettled& s) {
        SetCommState({ .inComms = false });
        if (!s.known) {
            showPaymentUnreadable(reason, s.error, [reason] { cardOutcomeUnknown(reason); }, [] { queueCardBooking(false, true); });
            return;
        }
        if (s.booked) {
            const tPaymentInFlight p = paymentInFlight().value_or(tPaymentInFlight {});
            forgetPaymentInFlight();
            retrycount = 0;
            const tParsedReply reply = parseReply(acceptedReply(p, s, false));
            paymentAccepted(*reply.top, false);
            return;
        }
        markNotSent();
        ++retrycount;
        showCardRetry(reason + "\n" + language::get(464));
    });
}

// The cash payment went out and no answer came: the till's record of the table settles it.
// Booked ends as the till's acceptance would (change and follow-up included); not booked
// tells the clerk, who may pay again, and releases the lock, so that a new payment is
// checked against the till's total once more.
void cashOutcomeUnknown(const std::string& reason)
{
    lib::ScopedTrace trace("cashOutcomeUnknown", kTag);
    noteUnknownReason(reason);
    SetCommState({ .inComms = true });
    settlePaymentInFlight([reason](const tPaymentSettled& s) {
        SetCommState({ .inComms = false });
        if (!s.known) {
            // Left for later the record stays, and the table stays locked: nothing is paid
            // on it until the till has said what became of this payment.
            showPaymentUnreadable(reason, s.error, [reason] { cashOutcomeUnknown(reason); }, [] {
                endUnbookedPayment();
                up::refresh();
            });
            return;
        }
        const tPaymentInFlight p = paymentInFlight().value_or(tPaymentInFlight {});
        forgetPaymentInFlight();
        if (s.booked) {
            lib::showAlert({ .title = language::get(455), .msg = language::get(456),
                             .buttons = std::vector<std::string> { language::get(71) }, .handler = nullOnComplete });
            const tParsedReply reply = parseReply(acceptedReply(p, s, true));
            paymentAccepted(*reply.top, true);
            return;
        }
        endUnbookedPayment();
        if (s.now && s.now->open) {
            g_tOldCheckItems.nTotalPrice = s.now->balance;
            g_tOldCheckItems.nTaxAmount = 0;
            g_tOldCheckItems.nServiceCharge = 0;
            salechanges::announce(tSaleChangeKind::Info);
        }
        alertErrorText(reason + "\n\n" + language::get(457));
        up::refresh();
        unlockTableAfterPayment(nullptr);
    });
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


bool isPaymentMessage(const std::string& message)
{
    return message.rfind("<CHECKPAYMENT>", 0) == 0;
}

// The till took the queued payment: it leaves the queue, and a split payment's balance
// follows the till's.
void pendingPaymentBooked(const std::string& name, const std::optional<std::string>& newTotal)
{
    lib::ScopedTrace trace("pendingPaymentBooked", kTag);
    // Only a payment of the table on screen tells anything about the figures shown.
    const bool shownTable = paysTableOnScreen(parseReply(LastEFTPayment).top);
    g_shownTablePaidFromQueue = g_shownTablePaidFromQueue || shownTable;
    dropQueueFront();
    retrycount = 0;
    journal::addEntry(name + " OK", std::string("info"), 0, 0);
    if (Globals.DoingSplitEftPayments && shownTable) {
        if (newTotal && g_tOldCheckItems.nTotalPrice > 0) {
            // A balance that is no number leaves the total as it was, and the clerk is told.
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
}

// A queued payment went out and no answer came: the till's record of the table settles it
// before the queue goes on. Booked, it leaves the queue; not booked, the clerk may send it
// again (it stays first in the queue either way); while the till cannot be asked the send
// stops with the payment still open.
void pendingOutcomeUnknown(const std::string& reason)
{
    lib::ScopedTrace trace("pendingOutcomeUnknown", kTag);
    const std::string name = pendingItemName(LastEFTPayment);
    noteUnknownReason(reason);
    SetCommState({ .inComms = true });
    settlePaymentInFlight([reason, name](const tPaymentSettled& s) {
        SetCommState({ .inComms = false });
        if (!s.known) {
            showPaymentUnreadable(reason, s.error, [reason] { pendingOutcomeUnknown(reason); }, [] { stopQueueSend(); });
            return;
        }
        if (s.booked) {
            // Off the queue first, then the record: a stop in between never sends it again.
            pendingPaymentBooked(name, s.now && s.now->open ? std::optional<std::string>(lib::numberText(s.now->balance))
                                                            : std::nullopt);
            forgetPaymentInFlight();
            return;
        }
        forgetPaymentInFlight();
        lib::showAlert({ .title = language::get(69),
                         .msg = reason + "\n" + language::get(464) + "\n" + language::get(381),
                         .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                         .handler = [name](const tAlertEvent& e) {
                             if (e.index == 1) {
                                 journal::addEntry(name + " SENT AGAIN", std::string("info"), 0, 0);
                                 Globals.SavePendingQueue();
                                 continueQueueLater(Globals.receiveTimerInterval);
                             } else {
                                 stopQueueSend();
                                 cleanUpSaleKeepingNewLines();
                             }
                         } });
    });
}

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
    loadPaymentInFlight();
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

namespace {

// Sends a payment once its record is on disk: from the moment it goes out only the till's
// figures can say what became of it, so a send that fails there is an unknown outcome.
void sendRecordedPayment(tPaymentInFlight record, std::function<void(const std::string&)> failed,
                         void (*outcomeUnknown)(const std::string&), ReplyHandler onReply)
{
    const std::string message = record.message;
    readTableThenSend(std::move(record), [message, failed, outcomeUnknown, onReply] {
        connectToTill([message, failed, outcomeUnknown, onReply](dev::Result<SocketRef> connected) {
            if (!connected) {
                failed(connected.error());
                return;
            }
            const SocketRef socket = *connected;
            notePaymentSent();
            if (auto sent = sendMessageLine(socket, message); !sent) {
                closeSocket(socket);
                outcomeUnknown(sent.error());
                return;
            }
            armSaleReceive(socket, onReply);
        });
    }, failed);
}

} // namespace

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
    if (paymentInFlight()) {
        // An earlier payment is not settled: it is settled first, and this one is not sent,
        // since the table's figures may change with it.
        endUnbookedPayment();
        settleLeftOverPayment([] {
            // The lock taken for this payment goes too: the clerk pays again once settled.
            unlockTableAfterPayment(nullptr);
            up::refresh();
        });
        return;
    }
    auto failed = [](const std::string& error) {
        forgetPaymentInFlight();
        alertErrorText(error);
        endUnbookedPayment();
        up::refresh();
        unlockTableAfterPayment(nullptr);
    };
    tPaymentInFlight record;
    record.message = message;
    record.change = change.value_or(0);
    record.before = knownTable(sale.nTableNumber);
    sendRecordedPayment(std::move(record), failed, cashOutcomeUnknown, processPaymentReply);
}

void processPaymentReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any&)
{
    lib::ScopedTrace trace("processPaymentReply", kTag);
    if (error) {
        closeSocket(socket);
        cashOutcomeUnknown(*error);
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
        forgetPaymentInFlight();
        SetCommState({ .inComms = false });
        paymentAccepted(*parsed.top, true);
        return;
    }
    if (tag != "FAILEDERROR" && tag != "RESPONSE") {
        lib::print("cash payment: reply not understood:", reply);
        cashOutcomeUnknown(language::get(57));
        return;
    }
    // The till answered: it did not book it.
    forgetPaymentInFlight();
    endUnbookedPayment();
    if (tag == "FAILEDERROR") {
        alertErrorText(parsed.error);
    } else {
        // A refusal the till words as a result: its own words, or the unknown error.
        const XmlNode* result = parsed.top->child("RESULT");
        alertErrorText(result && !result->text().empty() ? std::string(result->text()) : language::get(57));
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
    std::string message
        = GenerateCheckPaymentXML(amount, keyNumber, cashback, gratuity, check, serial, table, reference, refundableAmount);
    if (Globals.demoModeNoComms) {
        processReply("<RESPONSE>OK</RESPONSE>", nullptr, std::nullopt);
        return;
    }
    // A retry books the payment recorded, in the words it was recorded in.
    if (const auto& open = paymentInFlight(); open && samePayment(open->message, message))
        message = open->message;
    LastEFTPayment = message;
    if (const auto& open = paymentInFlight(); open && open->message != message) {
        // An earlier payment is not settled yet: it is settled first, and this booking,
        // whose card was charged, waits in the queue behind it.
        lib::print("card booking queued behind a payment still to be settled:", message);
        queuePendingMessage(message);
        queueUnlockOfLockedTable();
        ClearTableLockParam();
        followUpSlot = nullptr;
        SetCommState({ .inComms = false });
        CleanUpSentSale();
        settleLeftOverPayment([] { up::refresh(); });
        return;
    }
    tPaymentInFlight record;
    record.message = message;
    record.card = true;
    record.before = knownTable(table);
    auto failed = [](const std::string& error) {
        ++retrycount;
        showCardRetry(error);
    };
    // Kept on disk from here: the card was charged, so a stop at any instant must leave the
    // booking on the till, queued, or recorded to be settled from the till's figures.
    sendRecordedPayment(std::move(record), failed, cardOutcomeUnknown, processEFTPaymentReply);
}

void processEFTPaymentReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                            const std::any&)
{
    lib::ScopedTrace trace("processEFTPaymentReply", kTag);
    dlgs::UnShowMessage();
    if (error) {
        closeSocket(socket);
        cardOutcomeUnknown(*error);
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
        forgetPaymentInFlight();
        SetCommState({ .inComms = false });
        retrycount = 0;
        paymentAccepted(*parsed.top, false);
        return;
    }
    if (tag == "FAILEDERROR") {
        followUpSlot = nullptr;
        const std::string code = errorCode(parsed);
        if (code == "EBUSY" || code == "EINUSE") {
            // Not booked; the record stays until a retry or the queue takes the booking.
            markNotSent();
            ++retrycount;
            showCardRetry(language::get(382) + "\n" + parsed.error);
            return;
        }
        forgetPaymentInFlight();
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
    lib::print("card booking: reply not understood:", reply);
    journal::addEntry("Send payment unknown reply", std::string("info"), 0, 0);
    cardOutcomeUnknown(language::get(57));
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
    // A payment whose outcome is open is settled from the till's figures before anything
    // is sent; its copy in the queue leaves it when the till has booked it.
    if (paymentInFlight()) {
        settleLeftOverPayment([] { sendPendingEftPayments(nullptr); });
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
    auto send = [text] {
        connectToTill([text](dev::Result<SocketRef> connected) {
            if (!connected) {
                alertErrorText(connected.error());
                dlgs::UnShowMessage();
                stopQueueSend();
                return;
            }
            const SocketRef socket = *connected;
            LastEFTPayment = text;
            notePaymentSent();
            if (auto sent = sendLine(socket, text); !sent) {
                closeSocket(socket);
                if (isPaymentMessage(text)) {
                    pendingOutcomeUnknown(sent.error());
                    return;
                }
                alertErrorText(sent.error());
                dlgs::UnShowMessage();
                stopQueueSend();
                return;
            }
            armSaleReceive(socket, processPendingReply);
        });
    };
    if (!isPaymentMessage(text)) {
        send();
        return;
    }
    // A queued payment is recorded, with what the table owes now, before it goes out.
    tPaymentInFlight record;
    record.message = text;
    record.card = true;
    record.queued = true;
    readTableThenSend(record, send, [](const std::string& error) {
        alertErrorText(error);
        dlgs::UnShowMessage();
        stopQueueSend();
    });
}

void processPendingReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any&)
{
    lib::ScopedTrace trace("processPendingReply", kTag);
    const std::string name = pendingItemName(LastEFTPayment);
    dlgs::UnShowMessage();
    if (error && isPaymentMessage(LastEFTPayment)) {
        closeSocket(socket);
        pendingOutcomeUnknown(*error);
        return;
    }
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
    const std::string tag = tagName(parsed);
    const bool understood = tag == "FAILEDERROR" || (tag == "RESPONSE" && parsed.top->child("RESULT"));
    if (!understood && isPaymentMessage(LastEFTPayment)) {
        lib::print("queued payment: reply not understood:", reply);
        pendingOutcomeUnknown(language::get(57));
        return;
    }
    SetCommState({ .inComms = false });
    // The till answered the payment, so its outcome is known: the record goes once the
    // queue says what became of the item (a stop in between finds the record, and the
    // till's figures settle it again).
    struct ForgetAfter {
        bool payment;
        ~ForgetAfter()
        {
            if (payment)
                forgetPaymentInFlight();
        }
    } forgetAfter { isPaymentMessage(LastEFTPayment) };
    if (tag == "RESPONSE" && resultText(*parsed.top) == std::optional<std::string>("OK")) {
        const XmlNode* newTotal = parsed.top->child("NEWCHECKTOTAL");
        pendingPaymentBooked(name, newTotal ? std::optional<std::string>(std::string(newTotal->text())) : std::nullopt);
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
