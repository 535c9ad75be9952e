// Table and check locks (LOCKCHECK): the payment lock checked against the till's list of
// open tables, the unlock after a payment, the direct lock and the list of open tables.
#include "comms/communications.h"
#include "comms/resets.h"
#include "comms/pending.h"
#include "comms/sale.h"

#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"
#include "device/platform.h"

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";

// The state of the running lock, unlock, direct lock and list request (one of each).
std::function<void()> lockTableForPaymentCallback;
// Set while another table's lock is being released first; it starts the payment lock anew for the
// table asked for.
std::function<void()> lockThisTableAfterUnlock;
std::function<void()> afterUnlockTableAfterPaymentCallback;
// Runs only when the unlock ended with the table free at the till. The endings that queue the
// unlock or give it up drop it.
std::function<void()> afterUnlockCallback;
// Together with the type and message below this describes the unlock now running. The reply
// handler gets no table number of its own and reads it from here.
std::string lastUnlockTable;
std::string lastUnlockType;
// Kept word for word, so that a failed unlock can be put in the queue exactly as it was sent.
std::string lastUnlockMessage;
// The next try of an unlock that found the link busy. A newer unlock cancels it.
dev::TimerHandle delayUnlockTableTimer;
std::function<void()> afterLockCallback;
std::string lastLockTable;
std::string lastLockType;
// Emptied before the callback is called, so one request answers its caller once.
OpenTablesCallback getOpenTablesListCallBack;
// The table or check locked for a payment the till has booked: a failed release of it is
// no failed payment, and the clerk is told so.
std::optional<std::string> paidUnderLock;

} // namespace

void resets::locks()
{
    lockTableForPaymentCallback = nullptr;
    lockThisTableAfterUnlock = nullptr;
    afterUnlockTableAfterPaymentCallback = nullptr;
    afterUnlockCallback = nullptr;
    lastUnlockTable.clear();
    lastUnlockType.clear();
    paidUnderLock.reset();
    lastUnlockMessage.clear();
    delayUnlockTableTimer = {};
    afterLockCallback = nullptr;
    lastLockTable.clear();
    lastLockType.clear();
    getOpenTablesListCallBack = nullptr;
}

namespace {

// Waiting time before a payment lock or an unlock tries a busy link again.
constexpr int kBusyRetryMs = 500;

// The action is put in as ready-made markup and must not come from outside text, while the number
// is escaped. Any kind other than CHECK is sent as TABLE, so an empty kind names a table.
std::string lockCheckXML(const char* action, const std::string& number, const std::string& kind)
{
    lib::ScopedTrace trace("lockCheckXML", kTag);
    const std::string tag = kind == "CHECK" ? "CHECK" : "TABLE";
    return std::string("<LOCKCHECK>") + action + "<" + tag + ">" + esc(number) + "</" + tag + "></LOCKCHECK>\r\n";
}

bool lockingSupported()
{
    return Globals.nProtocolInUse >= Globals.nLockingVersion;
}

// An empty name stands for a reply without a top element. It equals none of the names the handlers
// compare with, so once a handler has matched a name it may use parsed.top without a null test.
std::string tagName(const tParsedReply& parsed)
{
    return parsed.top && parsed.top->name() ? std::string(*parsed.top->name()) : std::string();
}

// The follow-up runs from the event loop, after the present handler has returned and its state is
// settled. An empty function is dropped, so callers may pass on a callback that was never set.
void runLater(std::function<void()> f, int delayMs)
{
    if (f)
        dev::loop().setTimeout(delayMs, std::move(f));
}

void journalInfo(const std::string& text)
{
    journal::addEntry(text, std::string("info"), 0, 0);
}

// Sends one line on a new connection and waits for its reply. When no connection was
// made or the line did not go (the connection is then closed), `failed` is told why.
void sendAndArm(const std::string& message, ReplyHandler handler, std::function<void(const std::string&)> failed)
{
    lib::ScopedTrace trace("sendAndArm", kTag);
    connectToTill([message, handler = std::move(handler), failed = std::move(failed)](dev::Result<SocketRef> connected) mutable {
        if (!connected) {
            failed(connected.error());
            return;
        }
        const SocketRef socket = *connected;
        if (auto sent = sendMessageLine(socket, message); !sent) {
            closeSocket(socket);
            failed(sent.error());
            return;
        }
        // The handler is handed over only after the line went out. From here it owns the ending
        // and must close the socket itself, since `failed` is no longer called.
        armExchangeReceive(socket, Globals.nGetDataTimeout, std::move(handler));
    });
}

// A payment lock that did not come about: no lock recorded, the pay chain ended and the
// link free, and the alert.
void refuseLock(const std::string& text, bool cleanUpSale)
{
    lib::ScopedTrace trace("refuseLock", kTag);
    SetCommState({ .inComms = false });
    // Besides the record in memory this ends the pay chain and, when a lock was recorded, removes
    // the record on disk.
    ClearTableLockParam();
    lockTableForPaymentCallback = nullptr;
    alertErrorText(text);
    if (cleanUpSale)
        cleanUpSaleKeepingNewLines();
    up::refresh();
}

// Both the booked table and the lock now held must be this number. With table 12 paid and still
// locked, a release of 12 gives true and a release of 15 gives false, so an older booking does not
// colour an unrelated unlock.
bool releaseFollowsBookedPayment(const std::string& number)
{
    return paidUnderLock && *paidUnderLock == number && lockTableForPaymentParam.lockedTable == number;
}

// Why the release failed, said so that the clerk does not take it for a failed payment
// when the till has booked the payment: the release waits in the queue (or was refused
// for good) and the money is on the till.
struct tUnlockAlert {
    std::string title;
    std::string text;
};
// Three cases. Unpaid gives the bare reason. Paid but given up puts the paid text before the
// reason. Paid and queued uses another title and adds a line that depends on whether a check or a
// table is waiting to be released.
tUnlockAlert unlockFailureAlert(const std::string& reason, bool paid, bool queued, const std::string& kind)
{
    lib::ScopedTrace trace("unlockFailureAlert", kTag);
    if (!paid)
        return { language::get(65), reason };
    if (!queued)
        return { language::get(65), language::get(480) + "\n" + reason };
    return { language::get(69), language::get(480) + "\n" + language::get(kind == "CHECK" ? 482 : 481) + "\n(" + reason + ")" };
}

void showUnlockFailure(const std::string& reason, bool paid, bool queued, const std::string& kind)
{
    lib::ScopedTrace trace("showUnlockFailure", kTag);
    const tUnlockAlert alert = unlockFailureAlert(reason, paid, queued, kind);
    lib::showAlert({ .title = alert.title,
                     .msg = alert.text,
                     .buttons = std::vector<std::string> { language::get(71) },
                     .handler = nullOnComplete });
}

// The terminal no longer counts this table as locked.
void forgetLockOf(const std::string& number)
{
    lib::ScopedTrace trace("forgetLockOf", kTag);
    // An unlock may concern a table other than the one locked for payment. That other lock must
    // keep its record, so the numbers are compared first.
    if (lockTableForPaymentParam.lockedTable == number)
        ClearTableLockParam();
}

// The unlock could not be delivered: it waits in the queue, and the terminal no longer
// counts the table as locked, so it is neither unlocked twice nor holds up the stock poll.
void unlockQueued()
{
    lib::ScopedTrace trace("unlockQueued", kTag);
    // Queued before the record is dropped: afterwards nothing else here remembers that the till
    // may still hold this lock.
    queuePendingMessage(lastUnlockMessage);
    forgetLockOf(lastUnlockTable);
}

// Numbers are compared as text, so 012 does not find 12. The result points into the parsed reply,
// which must outlive it, and is null when the table is not listed.
const XmlNode* findEntry(const XmlNode& response, const std::string& kind, const std::string& number)
{
    lib::ScopedTrace trace("findEntry", kTag);
    for (const XmlNode& entry : response.all(kind)) {
        const XmlNode* n = entry.child("NUMBER");
        if (n && n->text() == number)
            return &entry;
    }
    return nullptr;
}

// A missing or unreadable element counts as 0. For the payment lock this means that an entry
// without ITEMS is refused as empty and one without BUSY counts as free.
double numberIn(const XmlNode& entry, const char* tag)
{
    const XmlNode* el = entry.child(tag);
    return el ? readNumber(el->text(), false).value_or(0) : 0;
}

} // namespace

std::string unlockTableXML(const std::string& number, const std::string& kind)
{
    lib::ScopedTrace trace("unlockTableXML", kTag);
    return lockCheckXML("<UNLOCK/>", number, kind);
}

std::string lockTableXML(const std::string& number, const std::string& kind)
{
    lib::ScopedTrace trace("lockTableXML", kTag);
    return lockCheckXML("<LOCK/>", number, kind);
}

// To be called while the lock is still recorded, that is before the unlock. Without a lock it
// changes nothing. The note lasts until the record is cleared or a new payment lock begins.
void notePaymentBookedUnderLock()
{
    lib::ScopedTrace trace("notePaymentBookedUnderLock", kTag);
    const auto& lock = lockTableForPaymentParam;
    if (lock.lockedTable && !lock.lockedTable->empty())
        paidUnderLock = lock.lockedTable;
}

// Safe to repeat: a second call finds no lock held and leaves the disk alone. It also ends the pay
// chain, so it must not be called in the middle of one that should go on.
void ClearTableLockParam()
{
    lib::ScopedTrace trace("ClearTableLockParam", kTag);
    Globals.bDoingPayChain = false;
    // Read before the record is reset. saveLockState then sees no locked table and removes the
    // file, which is needed only if a lock had been recorded.
    const bool held = lockTableForPaymentParam.lockedTable.has_value();
    lockTableForPaymentParam = {};
    paidUnderLock.reset();
    if (held && !saveLockState())
        lib::print("lock state file not removed");
}

// ---- the payment lock ----

void lockTableForPayment(const std::string& tableNumber, std::function<void()> onLocked, bool isCheck)
{
    lib::ScopedTrace trace("lockTableForPayment", kTag);
    if (!lockingSupported())
        return;
    auto& lock = lockTableForPaymentParam;
    if (lock.lockedTable) {
        // The terminal already holds this lock, so no exchange is needed and the payment goes on
        // after 10 ms.
        if (*lock.lockedTable == tableNumber) {
            runLater(std::move(onLocked), 10);
            return;
        }
        // One payment lock at a time. With table 5 held and 8 asked for, 5 is unlocked first; that
        // clears the record, and the stored call then comes back here for 8 and finds no lock in
        // its way.
        lockThisTableAfterUnlock = [tableNumber, onLocked, isCheck] { lockTableForPayment(tableNumber, onLocked, isCheck); };
        unlockTable(*lock.lockedTable, lock.lockedTableType, [] {
            std::function<void()> again = std::move(lockThisTableAfterUnlock);
            lockThisTableAfterUnlock = nullptr;
            if (again)
                again();
        });
        return;
    }
    // The list and the lock use the link's one receive state: an exchange reading a reply
    // finishes first. The comm flags are the caller's: a payment may hold them already.
    if (isReceiving() || isSyncInProgress()) {
        // The retry starts from the top, because within these 500 ms another lock may have been
        // recorded or released.
        dev::loop().setTimeout(kBusyRetryMs, [tableNumber, onLocked, isCheck] { lockTableForPayment(tableNumber, onLocked, isCheck); });
        return;
    }
    // Only the number asked for is noted here. lockedTable stays empty until the list has been
    // checked, so a refusal before that has no file to remove.
    lock.szTable = tableNumber;
    // Provisional: the second part replaces it with the kind of element the till's list really
    // holds.
    lock.lockedTableType = isCheck ? "CHECK" : "TABLE";
    paidUnderLock.reset();
    // Set after the busy test, so a call that has to wait does not overwrite the callback of a
    // lock under way.
    lockTableForPaymentCallback = std::move(onLocked);
    SetCommState({ .inComms = true });
    const std::string request = isCheck ? "<GETCHECKLIST/>" : "<GETCHECKLIST><FLOORPLAN>ALL</FLOORPLAN></GETCHECKLIST>";
    sendAndArm(request, lockTableForPayment_PartTwoCheckTableAndLock,
               [](const std::string& failed) { refuseLock(failed, false); });
}

// Compares the till's list with what the terminal shows, in this order: the table is listed, the
// serial number agrees, it has items, the total is unchanged, nobody else is busy on it. Only then
// is the lock recorded and sent. Each refusal goes through refuseLock, which frees the link and
// clears the request.
void lockTableForPayment_PartTwoCheckTableAndLock(const std::string& reply, const SocketRef& socket,
                                                  const std::optional<std::string>& error, const std::any&)
{
    lib::ScopedTrace trace("lockTableForPayment_PartTwoCheckTableAndLock", kTag);
    if (error) {
        closeSocket(socket);
        refuseLock(*error, true);
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    // A keep-alive is no answer yet. The socket stays open and the same handler waits again with
    // the full timeout.
    if (parsed.kind == ReplyKind::KeepAlive) {
        armExchangeReceive(socket, Globals.nGetDataTimeout, lockTableForPayment_PartTwoCheckTableAndLock);
        return;
    }
    closeSocket(socket);
    // A list without entries is told apart by its exact text and reported like a table that is not
    // listed. Other replies without a table or check get the general error text.
    if (reply == "<RESPONSE></RESPONSE>") {
        refuseLock(language::get(391), true);
        return;
    }
    if (tagName(parsed) != "RESPONSE") {
        // The till's own error text is preferred; the general one stands in when the reply failed
        // without words or is of an unexpected kind.
        refuseLock(parsed.kind == ReplyKind::Failed && !parsed.error.empty() ? parsed.error : language::get(57), true);
        return;
    }
    const XmlNode& response = *parsed.top;
    // The reply decides between check and table, not the caller's flag. If both kinds are present,
    // the checks are searched.
    const std::string kind = response.has("CHECK") ? "CHECK" : "TABLE";
    if (!response.has(kind)) {
        refuseLock(language::get(57), true);
        return;
    }
    const std::string number = lockTableForPaymentParam.szTable.value_or("");
    const XmlNode* entry = findEntry(response, kind, number);
    if (!entry) {
        refuseLock(language::get(391), true);
        return;
    }
    // Compared only when both the sale and the list have a serial number. A sale with A1 against a
    // listed A2 is refused, as the number now belongs to another check. If either is missing,
    // serial stays empty and the later comparison with the lock reply is skipped too.
    std::optional<std::string> serial;
    if (const auto& own = g_tCurrentSale.serialNumber) {
        if (const XmlNode* listed = entry->child("SERIALNUMBER")) {
            if (listed->text() != *own) {
                refuseLock(language::get(448), true);
                return;
            }
            serial = std::string(listed->text());
        }
    }
    const double total = numberIn(*entry, "TOTAL");
    g_tOldCheckItems.nNumberOfItems = numberIn(*entry, "ITEMS");
    if (g_tOldCheckItems.nNumberOfItems == 0) {
        refuseLock(language::get(391), true);
        return;
    }
    auto& old = g_tOldCheckItems;
    // Taken before the three parts are overwritten. Shown 40 with tax 3 and service charge 2 makes
    // 45; a listed total of 45 agrees, while 52 means the table has changed since it was opened.
    const double shown = old.nTotalPrice + old.nTaxAmount + old.nServiceCharge;
    // The till's total replaces all three parts even when the lock is then refused. In the example
    // the next try compares 52 with 52 + 0 + 0 and can pass.
    old.nTotalPrice = total;
    old.nTaxAmount = 0;
    old.nServiceCharge = 0;
    if (!lib::comparePrice(total, shown)) {
        refuseLock(language::get(393), false);
        return;
    }
    if (numberIn(*entry, "BUSY") > 0) {
        refuseLock(language::get(389), false);
        return;
    }
    auto& lock = lockTableForPaymentParam;
    // Recorded before the request leaves, so that after a lost reply the terminal still knows
    // which table to release.
    lock.lockedTable = number;
    lock.lockedTableType = kind;
    lock.serialNumber = serial;
    // Kept on disk from here: a restart must know this terminal may hold the till's lock.
    if (!saveLockState())
        lib::print("lock state not written; the lock is known in memory only");
    // If this line never went out the till has no lock to release, so the record is simply dropped
    // and no unlock is queued.
    sendAndArm(lockTableXML(number, kind), lockTableForPayment_HandleLockResponse,
               [](const std::string& failed) { refuseLock(failed, false); });
}

// Second half of the payment lock. A RESULT of OK that passes the serial number check leads to
// onLocked. In the other endings the callback is dropped, and where the till has or may have the
// lock, its release is arranged as well.
void lockTableForPayment_HandleLockResponse(const std::string& reply, const SocketRef& socket,
                                            const std::optional<std::string>& error, const std::any&)
{
    lib::ScopedTrace trace("lockTableForPayment_HandleLockResponse", kTag);
    if (error) {
        closeSocket(socket);
        // The till may have taken the lock before its reply was lost: its release waits in
        // the queue, so the table is not left locked with no terminal knowing it.
        queueUnlockOfLockedTable();
        // Must follow the queueing, because it clears the lock record.
        refuseLock(*error, true);
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::KeepAlive) {
        armExchangeReceive(socket, Globals.nGetDataTimeout, lockTableForPayment_HandleLockResponse);
        return;
    }
    closeSocket(socket);
    if (tagName(parsed) != "RESPONSE") {
        refuseLock(parsed.kind == ReplyKind::Failed && !parsed.error.empty() ? parsed.error : language::get(57), true);
        return;
    }
    const XmlNode* result = parsed.top->child("RESULT");
    if (!result) {
        refuseLock(language::get(389), false);
        return;
    }
    // Anything but OK is the till's refusal in words and is shown to the clerk unchanged.
    if (resultText(*parsed.top) != std::optional<std::string>("OK")) {
        refuseLock(std::string(result->text()), false);
        return;
    }
    auto& lock = lockTableForPaymentParam;
    const XmlNode* info = parsed.top->child("CHECKINFO");
    const XmlNode* serial = info ? info->child("SERIALNUMBER") : nullptr;
    // The serial number is checked again because the table can be closed and opened anew between
    // the list and the lock. It counts only when both replies gave one.
    if (serial && lock.serialNumber && serial->text() != *lock.serialNumber) {
        // The comm flag is lowered before the unlock below: unlockTable puts itself off while the
        // link counts as busy and would otherwise wait for this very exchange.
        SetCommState({ .inComms = false });
        lockTableForPaymentCallback = nullptr;
        alertErrorText(language::get(448));
        // The lock is the till's now: it is released, and the record goes with the unlock.
        unlockTableAfterPayment(nullptr);
        cleanUpSaleKeepingNewLines();
        return;
    }
    // Set for checks only; for a table the flag keeps its value.
    if (lock.lockedTableType == std::optional<std::string>("CHECK"))
        g_tCurrentSale.finaliseSaleData.isCheck = true;
    journalInfo(lock.lockedTableType.value_or("TABLE") + " " + lock.lockedTable.value_or("") + " LOCKED");
    // The lock exchange is over; the payment that follows marks its own.
    SetCommState({ .inComms = false });
    // Taken out and cleared before it is scheduled, so the payment it starts may set up a lock of
    // its own. A moved-from std::function has no defined content, hence the explicit null.
    std::function<void()> onLocked = std::move(lockTableForPaymentCallback);
    lockTableForPaymentCallback = nullptr;
    runLater(std::move(onLocked), 10);
}

// ---- unlocking ----

void unlockTableAfterPayment(std::function<void()> followUp)
{
    lib::ScopedTrace trace("unlockTableAfterPayment", kTag);
    Globals.bDoingPayChain = false;
    if (followUp)
        afterUnlockTableAfterPaymentCallback = std::move(followUp);
    const auto& lock = lockTableForPaymentParam;
    if (lock.lockedTable)
        unlockTable(*lock.lockedTable, lock.lockedTableType, unlockTableAfterPaymentCallback);
}

// The reply handler has normally cleared the record before this runs; the repeated clearing then
// does not touch the disk. The follow-up is taken out first, so it may itself begin another unlock
// with a new one.
void unlockTableAfterPaymentCallback()
{
    lib::ScopedTrace trace("unlockTableAfterPaymentCallback", kTag);
    ClearTableLockParam();
    std::function<void()> followUp = std::move(afterUnlockTableAfterPaymentCallback);
    afterUnlockTableAfterPaymentCallback = nullptr;
    if (followUp)
        followUp();
}

// One unlock runs at a time, described by the lastUnlock fields. A failed one is queued or given
// up by its ending, not repeated from here. Without locking in the protocol the call returns and
// followUp is not run.
void unlockTable(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp)
{
    lib::ScopedTrace trace("unlockTable", kTag);
    if (!lockingSupported())
        return;
    // A try still waiting for the link is replaced by this call, so the same table is not released
    // by two timers.
    dev::loop().cancel(delayUnlockTableTimer);
    if (isLinkBusy()) {
        // The values are captured as copies. number can refer to the text inside the lock record,
        // which may be cleared before the 500 ms are over.
        delayUnlockTableTimer = dev::loop().setTimeout(kBusyRetryMs, [number, kind, followUp] { unlockTable(number, kind, followUp); });
        return;
    }
    SetCommState({ .inComms = true });
    lastUnlockTable = number;
    lastUnlockType = kind.value_or("TABLE");
    afterUnlockCallback = std::move(followUp);
    lastUnlockMessage = unlockTableXML(number, lastUnlockType);
    sendAndArm(lastUnlockMessage, unlockTableHandleReply, [number](const std::string& failed) {
        SetCommState({ .inComms = false });
        // Comes before unlockQueued, which clears the note of a booked payment. In the other order
        // a paid table would be reported as a plain failure.
        showUnlockFailure(failed, releaseFollowsBookedPayment(number), true, lastUnlockType);
        journalInfo(lastUnlockType + " " + number + " UNLOCK PENDING (send failed)");
        afterUnlockCallback = nullptr;
        unlockQueued();
        up::refresh();
    });
}

// Sorts the reply into three endings. OK and an unknown table count as unlocked. A broken
// connection, a busy table, an unreadable reply and a refusal in words put the unlock back in the
// queue. Other error codes give it up, since repeating it would bring the same answer. Only the
// first ending runs the follow-up.
void unlockTableHandleReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                            const std::any&)
{
    lib::ScopedTrace trace("unlockTableHandleReply", kTag);
    const std::string subject = lastUnlockType + " " + lastUnlockTable;
    // The endings that queue the unlock again, show why and clean up the sale.
    const bool paid = releaseFollowsBookedPayment(lastUnlockTable);
    // paid is worked out beforehand, because both unlockQueued and forgetLockOf can clear the lock
    // record it depends on. When the unlock is not queued again, the terminal still stops counting
    // the table as locked.
    auto pending = [&subject, paid](const std::string& suffix, const std::string& text, bool queueAgain) {
        journalInfo(subject + suffix);
        afterUnlockCallback = nullptr;
        if (queueAgain)
            unlockQueued();
        else
            forgetLockOf(lastUnlockTable);
        SetCommState({ .inComms = false });
        showUnlockFailure(text, paid, queueAgain, lastUnlockType);
        cleanUpSaleKeepingNewLines();
    };
    // The record is cleared before the follow-up is scheduled, so a follow-up that locks the next
    // table does not meet the old lock.
    auto unlocked = [&subject](const std::string& suffix) {
        journalInfo(subject + suffix);
        forgetLockOf(lastUnlockTable);
        SetCommState({ .inComms = false });
        std::function<void()> followUp = std::move(afterUnlockCallback);
        afterUnlockCallback = nullptr;
        runLater(std::move(followUp), 10);
        up::refresh();
    };
    if (error) {
        closeSocket(socket);
        pending(" UNLOCKPENDING (socket)", *error, true);
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::KeepAlive) {
        armExchangeReceive(socket, Globals.nGetDataTimeout, unlockTableHandleReply);
        return;
    }
    closeSocket(socket);
    const std::string tag = tagName(parsed);
    if (tag == "FAILEDERROR") {
        const std::string code(parsed.top->attr("error").value_or(""));
        // A table the till no longer knows has no lock left to release, so this is a success and
        // the follow-up runs.
        if (code == "EDOESNOTEXIST")
            unlocked(" UNLOCKED NEXIST");
        else if (code == "EBUSY" || code == "EINUSE")
            pending(" UNLOCK PENDING (" + code + ")", parsed.error, true);
        else
            pending(" UNLOCK FAILED (" + code + ")", parsed.error, false);
        return;
    }
    // Another kind of reply and a RESPONSE without a result both end up empty and are treated
    // alike. Past this test the RESULT element can be read.
    const auto result = tag == "RESPONSE" ? resultText(*parsed.top) : std::nullopt;
    if (!result) {
        pending(" UNLOCKPENDING (BADRESULT)", language::get(57), true);
        return;
    }
    if (*result == "OK") {
        unlocked(" UNLOCKED");
        return;
    }
    // Refused in words: the unlock is tried again from the queue, which alone now owns it.
    journalInfo(subject + " UNLOCK PENDING (" + std::string(parsed.top->child("RESULT")->text()) + ")");
    // Unlike the pending endings above, this one leaves the sale as it is.
    afterUnlockCallback = nullptr;
    unlockQueued();
    SetCommState({ .inComms = false });
    showUnlockFailure(std::string(parsed.top->child("RESULT")->text()), paid, true, lastUnlockType);
    up::refresh();
}

// ---- the direct lock ----

void lockTable(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp)
{
    lib::ScopedTrace trace("lockTable", kTag);
    if (!lockingSupported())
        return;
    SetCommState({ .inComms = true });
    lastLockTable = number;
    lastLockType = kind.value_or("TABLE");
    afterLockCallback = std::move(followUp);
    sendAndArm(lockTableXML(number, lastLockType), lockTableHandleReply, [](const std::string& failed) {
        SetCommState({ .inComms = false });
        afterLockCallback = nullptr;
        Globals.bDoingPayChain = false;
        alertErrorText(failed);
    });
}

// Uses lastLockTable and lastLockType for the journal, as the reply is not matched to a request. A
// lost reply drops the follow-up and ends the pay chain; a keep-alive only prolongs the wait.
void lockTableHandleReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                          const std::any&)
{
    lib::ScopedTrace trace("lockTableHandleReply", kTag);
    if (error) {
        closeSocket(socket);
        SetCommState({ .inComms = false });
        afterLockCallback = nullptr;
        Globals.bDoingPayChain = false;
        alertErrorText(*error);
        // A lost reply also cleans up the sale, which a lock that could not be sent does not.
        cleanUpSaleKeepingNewLines();
        return;
    }
    if (parseReply(reply).kind == ReplyKind::KeepAlive) {
        armExchangeReceive(socket, Globals.nGetDataTimeout, lockTableHandleReply);
        return;
    }
    closeSocket(socket);
    SetCommState({ .inComms = false });
    journalInfo(lastLockType + " " + lastLockTable + " LOCKED");
    std::function<void()> followUp = std::move(afterLockCallback);
    afterLockCallback = nullptr;
    runLater(std::move(followUp), 10);
}

// ---- the list of open tables ----

void getOpenTablesList(OpenTablesCallback callback)
{
    lib::ScopedTrace trace("getOpenTablesList", kTag);
    // Stored before the busy test, because getOpenTablesListSocketError takes the callback from
    // there to report the failure.
    getOpenTablesListCallBack = std::move(callback);
    if (isLinkBusy()) {
        getOpenTablesListSocketError();
        return;
    }
    SetCommState({ .inComms = true });
    sendAndArm("<GETCHECKLIST/>", getOpenTablesListHandleReply, [](const std::string& failed) {
        SetCommState({ .inComms = false });
        alertErrorText(failed, getOpenTablesListSocketError);
    });
}

void getOpenTablesListHandleReply(const std::string& reply, const SocketRef& socket,
                                  const std::optional<std::string>& error, const std::any&)
{
    lib::ScopedTrace trace("getOpenTablesListHandleReply", kTag);
    // A keep-alive is sorted out first, since it alone leaves the connection open and the comm
    // flag raised.
    if (!error && parseReply(reply).kind == ReplyKind::KeepAlive) {
        armExchangeReceive(socket, Globals.nGetDataTimeout, getOpenTablesListHandleReply);
        return;
    }
    closeSocket(socket);
    SetCommState({ .inComms = false });
    if (error) {
        alertErrorText(*error, getOpenTablesListSocketError);
        return;
    }
    tParsedReply parsed = parseReply(reply);
    if (tagName(parsed) != "RESPONSE") {
        alertErrorText(parsed.kind == ReplyKind::Failed && !parsed.error.empty() ? parsed.error : language::get(57),
                       getOpenTablesListSocketError);
        return;
    }
    // Taken out of its slot before it is scheduled, so the callback can ask for a new list. The
    // tree is captured along with it, as this handler's own parse result is gone by the time the
    // callback runs.
    OpenTablesCallback callback = std::move(getOpenTablesListCallBack);
    getOpenTablesListCallBack = nullptr;
    if (callback)
        dev::loop().setTimeout(1, [callback, tree = parsed.tree] { callback(tree); });
}

// Shared failure ending: the busy case calls it directly, the others hand it to their alert. If
// the callback was already taken, it does nothing.
void getOpenTablesListSocketError()
{
    lib::ScopedTrace trace("getOpenTablesListSocketError", kTag);
    OpenTablesCallback callback = std::move(getOpenTablesListCallBack);
    getOpenTablesListCallBack = nullptr;
    if (callback)
        dev::loop().setTimeout(Globals.receiveTimerInterval, [callback] { callback(nullptr); });
}

// ---- the lock record on disk ----

dev::Result<tLockTableForPaymentParam> lockStateFromJson(const dev::Json& data)
{
    lib::ScopedTrace trace("lockStateFromJson", kTag);
    if (!data.is_object())
        return dev::Result<tLockTableForPaymentParam>::failure("holds no lock record");
    tLockTableForPaymentParam lock;
    // Each name is paired with a pointer into the local record, so the loop can fill it directly.
    // A new field of text type is read by adding it here.
    const std::pair<const char*, std::optional<std::string>*> fields[] = {
        { "szTable", &lock.szTable },
        { "lockedTable", &lock.lockedTable },
        { "lockedTableType", &lock.lockedTableType },
        { "serialNumber", &lock.serialNumber },
    };
    for (const auto& [name, field] : fields) {
        if (!data.contains(name))
            continue;
        if (!data[name].is_string())
            return dev::Result<tLockTableForPaymentParam>::failure(std::string("its ") + name + " is not a text");
        *field = data[name].get<std::string>();
    }
    if (lock.lockedTableType && *lock.lockedTableType != "TABLE" && *lock.lockedTableType != "CHECK")
        return dev::Result<tLockTableForPaymentParam>::failure("its lock type is neither TABLE nor CHECK");
    // saveLockState never writes an empty locked number, so such a record was not left by a proper
    // save.
    if (lock.lockedTable && lock.lockedTable->empty())
        return dev::Result<tLockTableForPaymentParam>::failure("its locked table has no number");
    return lock;
}

// The file exists just while a table is locked: without one, an empty value is passed to
// saveJsonFile, which takes the file away. Call it after each change of lockedTable. False means
// the disk does not match the memory.
bool saveLockState()
{
    lib::ScopedTrace trace("saveLockState", kTag);
    const auto& lock = lockTableForPaymentParam;
    if (lock.lockedTable && !lock.lockedTable->empty())
        return lib::saveJsonFile(std::optional<dev::Json>(lock.toJson()), kLockStateFileName);
    return lib::saveJsonFile(std::nullopt, kLockStateFileName);
}

// Only reads; putting the record into use is up to the caller. A missing file, an unreadable one
// and a record that fails the checks all give an empty result, which means no known lock.
std::optional<tLockTableForPaymentParam> loadLockState()
{
    lib::ScopedTrace trace("loadLockState", kTag);
    if (!lib::doesFileExist(kLockStateFileName))
        return std::nullopt;
    auto data = lib::readJsonFile(kLockStateFileName);
    if (!data)
        return std::nullopt;
    auto lock = lockStateFromJson(*data);
    if (!lock) {
        // The bad record is moved aside, not deleted, so its content stays available and the next
        // start does not stumble over it again.
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "payment lock record",
                               .fileName = kLockStateFileName, .suffix = ".damaged", .why = lock.error(),
                               .goesOn = "no table is counted as locked by this terminal", .how = dev::KeepBy::Moving });
        return std::nullopt;
    }
    return lock.value();
}

} // namespace comms
