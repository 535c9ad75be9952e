// Payments whose outcome is unknown. A CHECKPAYMENT is kept on disk from before its
// request goes out; when no answer comes (the connection drops, is cut or times out, or
// the terminal is stopped), it is never simply sent again: the till's own list of open
// tables and checks is read back and compared with what the table owed before. A table
// that owes the amount less (or, paid in full, is closed) booked it; one that owes what it
// did not; anything else (a new serial number, another balance) the till cannot tell, and
// the clerk, who can look at the till, is asked. Every finding goes to the journal.
#include "comms/communications.h"
#include "comms/pending.h"
#include "comms/resets.h"
#include "comms/sale.h"

#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/sale/money.h"
#include "core/sale/salechanges.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"
#include "device/clock.h"
#include "device/platform.h"

#include <cmath>
#include <ctime>

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";
// The record an older terminal kept of a card booking under way.
constexpr const char* kOldCardBookingFile = "cardBooking.json";
// How long after a failed read the clerk's "Ask Again" asks.
constexpr int kAskAgainMs = 1000;

// The one payment record the module works on, or empty when nothing is open. Reading, settling and
// forgetting all go through this slot, and a record placed here is on disk only once writeRecord
// has run.
std::optional<tPaymentInFlight>& held()
{
    static std::optional<tPaymentInFlight> record;
    return record;
}

// Gives hours and minutes only, no date, and an empty text when no platform is set up; describe
// then leaves the time out.
std::string clockText()
{
    if (!dev::hasPlatform())
        return {};
    const std::tm tm = dev::localTime(dev::platform().clock().wallTime());
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

// Does nothing without a held record, so it cannot clear the file; that is forgetPaymentInFlight's
// work. A failed write is only printed, and the payment goes on with the copy in memory.
void writeRecord()
{
    lib::ScopedTrace trace("writePaymentOutcome", kTag);
    if (!held())
        return;
    // Written whole (a new file synced, then renamed): a kill leaves the old record or the new.
    if (auto st = dev::files().write(dev::Folder::Documents, kPaymentOutcomeFile, dev::encodeJson(held()->toJson())); !st)
        lib::print("The payment under way could not be written to", kPaymentOutcomeFile, ":", st.error(),
                   "- it is known in memory only");
}

// The serial number is left out when the till gave none, so that reading the record back keeps "no
// serial" apart from an empty one.
dev::Json tableToJson(const tTableOnTill& t)
{
    dev::Json j = { { "open", t.open }, { "balance", t.balance } };
    if (t.serialNumber)
        j["serial"] = *t.serialNumber;
    return j;
}

// Without a boolean "open" the whole snapshot is dropped, because judgePayment's first question
// about it is whether the table was open. A dropped snapshot leads there to CannotTell, not to a
// guess.
std::optional<tTableOnTill> tableFromJson(const dev::Json& j)
{
    if (!j.is_object() || !j.contains("open") || !j["open"].is_boolean())
        return std::nullopt;
    tTableOnTill t;
    t.open = j["open"].get<bool>();
    if (j.contains("balance") && j["balance"].is_number())
        t.balance = j["balance"].get<double>();
    if (j.contains("serial") && j["serial"].is_string())
        t.serialNumber = j["serial"].get<std::string>();
    return t;
}

// The message's own fields: the table it books on and the amount.
void fillFromMessage(tPaymentInFlight& p)
{
    // A message that does not parse leaves the record's fields as they were. CHECK goes before
    // TABLE if both are present, and isCheck later decides which list the till is asked for. An
    // amount that is present but unreadable becomes 0.
    const tParsedReply parsed = parseReply(p.message);
    if (!parsed.top)
        return;
    const XmlNode* check = parsed.top->child("CHECK");
    const XmlNode* table = parsed.top->child("TABLE");
    p.isCheck = check != nullptr;
    p.table = std::string(check ? check->text() : table ? table->text() : std::string_view());
    if (const XmlNode* amount = parsed.top->child("AMOUNT"))
        p.amount = lib::toMinorUnits(readNumber(amount->text(), false).value_or(0));
}

std::string describe(const tPaymentInFlight& p)
{
    std::string text = std::string(p.isCheck ? "Check " : "Table ") + p.table + ", " + g_szCurrency
                       + lib::fixedText(lib::fromMinorUnits(p.amount), static_cast<int>(Globals.currencyDP))
                       + (p.card ? " (card)" : " (cash)");
    if (!p.time.empty())
        text += ", " + p.time;
    return text;
}

std::string journalSubject(const tPaymentInFlight& p)
{
    return std::string(p.isCheck ? "CHECK " : "TABLE ") + p.table;
}

// Writes the finding and flushes the journal at once, before the caller acts on it. The entry
// carries 1 for card or 0 for cash, and the amount in minor units.
void journalFinding(const tPaymentInFlight& p, const std::string& what)
{
    journal::addEntry("Payment " + what + " " + journalSubject(p), "PayUnknown", lib::Value(p.card ? 1 : 0),
                      lib::Value(static_cast<double>(p.amount)));
    journal::flushJournal();
}

// The clerk decides a payment the till's figures cannot: "Booked" or, for cash, "Not
// Booked"; for a card payment, whose money was taken, "Send Again".
void askClerk(const tPaymentInFlight& p, std::optional<tTableOnTill> now,
              std::function<void(const tPaymentSettled&)> done)
{
    lib::ScopedTrace trace("askClerkAboutPayment", kTag);
    std::string msg = language::get(458) + "\n(" + describe(p) + ")";
    if (now && now->open)
        msg += "\n" + g_szCurrency + lib::fixedText(now->balance, static_cast<int>(Globals.currencyDP));
    // The button order differs by kind: for a card, text 459 (booked) is the second button, for
    // cash it is the first. The test on e.index in the handler counts from 1 and must change
    // together with these lists.
    const std::vector<std::string> buttons = p.card ? std::vector<std::string> { language::get(453), language::get(459) }
                                                    : std::vector<std::string> { language::get(459), language::get(460) };
    const bool card = p.card;
    lib::showAlert({ .title = language::get(455),
                     .msg = msg,
                     .buttons = buttons,
                     .handler = [card, now, done = std::move(done)](const tAlertEvent& e) {
                         const bool booked = card ? e.index == 2 : e.index == 1;
                         // The record is looked up again here, not captured, since it may have
                         // been let go while the alert stood open. In that case nothing is
                         // journalled, but done still gets the clerk's answer.
                         if (const auto& record = paymentInFlight())
                             journalFinding(*record, booked ? "Booked (clerk)" : card ? "Sent Again (clerk)" : "Not Booked (clerk)");
                         done({ .known = true, .booked = booked, .byClerk = true, .now = now, .error = {} });
                     } });
}

void readReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
               const std::any& context);

// What readReply needs once the answer arrives: which number to look for, in which kind of entry,
// and whom to tell.
struct tReadRequest {
    std::string number;
    bool isCheck = false;
    std::function<void(std::optional<tTableOnTill>, const std::string&)> done;
};

// There is a single slot, so one read can run at a time: a second readTableFromTill before the
// first has ended would replace its number and its callback.
tReadRequest& pendingRead()
{
    static tReadRequest r;
    return r;
}

// The common end of a read, reached from connection failure, send failure, receive error, unusable
// reply and good reply alike. It takes back the inComms state that readTableFromTill set, so a new
// way out of a read must come through here too.
void endRead(std::optional<tTableOnTill> table, const std::string& error)
{
    SetCommState({ .inComms = false });
    // The callback is taken out and the slot emptied before the call, because done may start
    // another read, whose request would otherwise be wiped afterwards.
    auto done = std::move(pendingRead().done);
    pendingRead() = {};
    if (done)
        done(table, error);
}

void readReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error, const std::any&)
{
    lib::ScopedTrace trace("readTableReply", kTag);
    if (error) {
        closeSocket(socket);
        endRead(std::nullopt, *error);
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    // A keep-alive is not the answer: the socket stays open and the wait is armed again with the
    // full timeout. This must come before the close below.
    if (parsed.kind == ReplyKind::KeepAlive) {
        armExchangeReceive(socket, Globals.nGetDataTimeout, readReply);
        return;
    }
    closeSocket(socket);
    // Anything but a RESPONSE counts as "could not ask", never as "table not there"; otherwise an
    // error reply would look like a closed table and a payment in full would be judged booked. The
    // parser's own error is passed on when it has one, else text 57.
    if (!parsed.top || parsed.top->name() != std::optional<std::string_view>("RESPONSE")) {
        endRead(std::nullopt, parsed.kind == ReplyKind::Failed && !parsed.error.empty() ? parsed.error : language::get(57));
        return;
    }
    // tableInList runs while its result is being passed, so the number is still in the slot;
    // endRead empties it afterwards.
    endRead(tableInList(*parsed.top, pendingRead().number, pendingRead().isCheck), {});
}

} // namespace

// Clears the memory only. The file stays, and loadPaymentInFlight finds it again.
void resets::paymentOutcome()
{
    held().reset();
}

// ---- the record ----

dev::Json tPaymentInFlight::toJson() const
{
    dev::Json j = { { "message", message }, { "card", card },     { "queued", queued }, { "sent", sent },
                    { "table", table },     { "isCheck", isCheck }, { "amount", amount }, { "change", change },
                    { "time", time },       { "reason", reason } };
    if (before)
        j["before"] = tableToJson(*before);
    return j;
}

// Accepts a record only if its message begins with <CHECKPAYMENT>; rfind with position 0 tests
// just the start of the text. Other fields that are missing or of the wrong type fall back to
// false, empty or 0, so a partly damaged record can still be settled.
std::optional<tPaymentInFlight> paymentInFlightFromJson(const dev::Json& j)
{
    lib::ScopedTrace trace("paymentInFlightFromJson", kTag);
    if (!j.is_object() || !j.contains("message") || !j["message"].is_string()
        || j["message"].get<std::string>().rfind("<CHECKPAYMENT>", 0) != 0)
        return std::nullopt;
    auto flag = [&](const char* name) { return j.contains(name) && j[name].is_boolean() && j[name].get<bool>(); };
    auto text = [&](const char* name) { return j.contains(name) && j[name].is_string() ? j[name].get<std::string>() : std::string(); };
    auto whole = [&](const char* name) {
        return j.contains(name) && j[name].is_number_integer() ? j[name].get<std::int64_t>() : std::int64_t { 0 };
    };
    tPaymentInFlight p;
    p.message = j["message"].get<std::string>();
    fillFromMessage(p);
    p.card = flag("card");
    p.queued = flag("queued");
    // A record that does not say is taken as sent: only the till can tell then.
    p.sent = !j.contains("sent") || !j["sent"].is_boolean() || j["sent"].get<bool>();
    // Without a usable snapshot the record still loads; once sent, it can then only be decided by
    // the clerk.
    if (j.contains("before"))
        p.before = tableFromJson(j["before"]);
    p.change = whole("change");
    p.time = text("time");
    p.reason = text("reason");
    return p;
}

const std::optional<tPaymentInFlight>& paymentInFlight()
{
    return held();
}

// Fills the slot from disk at start. The current file is read first and the older card booking
// file second, so that a current record wins when both exist.
void loadPaymentInFlight()
{
    lib::ScopedTrace trace("loadPaymentInFlight", kTag);
    held().reset();
    if (!dev::hasPlatform())
        return;
    const auto& files = dev::files();
    if (files.exists(dev::Folder::Documents, kPaymentOutcomeFile)) {
        std::optional<dev::Json> data;
        const lib::tStateText read = lib::readStateText(kPaymentOutcomeFile);
        if (read.outcome == lib::tStateText::Outcome::Read)
            if (auto parsed = dev::parseJson(read.text))
                data = *parsed;
        if (data)
            held() = paymentInFlightFromJson(*data);
        // The file was there but gave no payment. It is kept under another suffix and the clerk is
        // pointed to the till, since a payment may have been under way that nothing here can name
        // any more.
        if (!held()) {
            lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "payment under way", .fileName = kPaymentOutcomeFile,
                                   .suffix = ".damaged",
                                   .why = read.outcome == lib::tStateText::Outcome::TooLarge ? read.error : "holds no payment",
                                   .goesOn = "check the till for the last payment", .how = dev::KeepBy::Moving });
        } else {
            lib::print("A payment sent before the restart is not settled yet:", describe(*held()));
        }
    }
    if (!files.exists(dev::Folder::Documents, kOldCardBookingFile))
        return;
    std::optional<dev::Json> old;
    const lib::tStateText oldRead = lib::readStateText(kOldCardBookingFile);
    if (oldRead.outcome == lib::tStateText::Outcome::Read)
        if (auto parsed = dev::parseJson(oldRead.text))
            old = *parsed;
    // Points into old, so it is valid only as long as that value lives. It is null when the file
    // could not be read, is no object or has no "booking".
    const dev::Json* booking = old && old->is_object() && old->contains("booking") ? &(*old)["booking"] : nullptr;
    if (!booking || !booking->is_string() || booking->get<std::string>().rfind("<CHECKPAYMENT>", 0) != 0) {
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "card booking under way", .fileName = kOldCardBookingFile,
                               .suffix = ".damaged",
                               .why = oldRead.outcome == lib::tStateText::Outcome::TooLarge ? oldRead.error : "holds no card booking",
                               .goesOn = "check the till for the last card payment", .how = dev::KeepBy::Moving });
        return;
    }
    // An old booking is taken over only into an empty slot. If a current record is held, the old
    // file is just removed below.
    if (!held()) {
        tPaymentInFlight p;
        p.message = booking->get<std::string>();
        fillFromMessage(p);
        p.card = true;
        // The old file says nothing of whether the request went out or what the table owed. Taken
        // as sent and with no snapshot, the payment ends at CannotTell in judgePayment, and so
        // with the clerk.
        p.sent = true;
        p.time = clockText();
        held() = p;
        // The new record is written before the old file is removed. A stop between the two leaves
        // both files, and the next start then holds the new one and only has the old one to
        // remove.
        writeRecord();
    }
    // Left on disk, the old file would be taken over again at the next start.
    if (!lib::saveJsonFile(std::nullopt, kOldCardBookingFile)) {
        lib::print("Could not remove", kOldCardBookingFile);
        journal::addEntry("Card booking file not cleared", std::string("info"), 0, 0);
    }
}

// Replaces whatever record was held, in memory and on disk. Table and amount are taken from the
// message, so where it parses, the caller's own values for them are overwritten; a time already
// set is kept.
void keepPaymentInFlight(tPaymentInFlight record)
{
    lib::ScopedTrace trace("keepPaymentInFlight", kTag);
    fillFromMessage(record);
    if (record.time.empty())
        record.time = clockText();
    held() = std::move(record);
    writeRecord();
}

// Has to run before the request can reach the till. A record still marked unsent is settled as not
// booked without asking the till, so a stop after sending but before this write would deny a
// payment that may be booked. Further calls change nothing.
void notePaymentSent()
{
    lib::ScopedTrace trace("notePaymentSent", kTag);
    if (!held() || held()->sent)
        return;
    held()->sent = true;
    writeRecord();
}

// Call this only when all that the outcome asks for has been done, because afterwards nothing can
// find the payment again. The slot is emptied even if the file cannot be removed.
void forgetPaymentInFlight()
{
    lib::ScopedTrace trace("forgetPaymentInFlight", kTag);
    held().reset();
    if (!dev::hasPlatform() || !dev::files().exists(dev::Folder::Documents, kPaymentOutcomeFile))
        return;
    if (lib::saveJsonFile(std::nullopt, kPaymentOutcomeFile))
        return;
    // A record left on disk is settled again at the next start: say so while it can be checked.
    lib::print("Could not remove", kPaymentOutcomeFile);
    journal::addEntry("Payment record not cleared", std::string("info"), 0, 0);
    lib::showAlert({ .title = language::get(65),
                     .msg = std::string("The payment is settled, but its record (") + kPaymentOutcomeFile
                         + ") could not be cleared. After a restart, check the till for a second booking of it.",
                     .buttons = std::vector<std::string> { "OK" },
                     .handler = {} });
}

namespace {

// Cuts out the first header with both its tags; the 9 is the length of </HEADER>. A message
// without a complete header comes back unchanged.
std::string withoutHeader(const std::string& message)
{
    const auto a = message.find("<HEADER>");
    const auto b = message.find("</HEADER>");
    if (a == std::string::npos || b == std::string::npos || b < a)
        return message;
    return message.substr(0, a) + message.substr(b + 9);
}

} // namespace

// Two messages that differ only in their header count as the same payment, so a copy is recognised
// even if its header was written anew. The price is that two payments alike in all else cannot be
// told apart here.
bool samePayment(const std::string& a, const std::string& b)
{
    return a == b || withoutHeader(a) == withoutHeader(b);
}

// ---- what the till's record says ----

tPaymentFinding judgePayment(const tPaymentInFlight& p, const tTableOnTill& now)
{
    lib::ScopedTrace trace("judgePayment", kTag);
    if (!p.sent)
        return tPaymentFinding::NotBooked;
    if (!p.before)
        return tPaymentFinding::CannotTell;
    const tTableOnTill& before = *p.before;
    // Nothing can be booked on a table that is not open; one opened since is another's.
    if (!before.open)
        return now.open ? tPaymentFinding::CannotTell : tPaymentFinding::NotBooked;
    const double amount = lib::fromMinorUnits(p.amount);
    // A table closes when it is paid in full, so with 50.00 owed, an amount of 50.00 or a cash
    // note of 60.00 explains the closing. A payment of 20.00 does not: something else closed the
    // table, and this payment may or may not be part of it.
    if (!now.open)
        return amount > before.balance || lib::comparePrice(amount, before.balance) ? tPaymentFinding::Booked
                                                                                    : tPaymentFinding::CannotTell;
    // A different serial number means the table was closed and opened again, so its balance
    // belongs to another sale and must not reach the comparisons below. If either side has no
    // serial, the balances alone decide.
    if (before.serialNumber && now.serialNumber && *before.serialNumber != *now.serialNumber)
        return tPaymentFinding::CannotTell;
    if (lib::comparePrice(now.balance, before.balance))
        return tPaymentFinding::NotBooked;
    if (lib::comparePrice(now.balance, before.balance - amount))
        return tPaymentFinding::Booked;
    return tPaymentFinding::CannotTell;
}

// Tells two cases apart: nullopt means the response was no list at all, while a list without the
// number gives a table that is not marked open. Numbers are compared as text, so "05" does not
// match "5".
std::optional<tTableOnTill> tableInList(const XmlNode& response, const std::string& number, bool isCheck)
{
    lib::ScopedTrace trace("tableInList", kTag);
    if (response.name() != std::optional<std::string_view>("RESPONSE"))
        return std::nullopt;
    tTableOnTill t;
    for (const XmlNode& entry : response.all(isCheck ? "CHECK" : "TABLE")) {
        const XmlNode* n = entry.child("NUMBER");
        if (!n || n->text() != number)
            continue;
        t.open = true;
        // A missing TOTAL leaves the starting balance, and an unreadable one is taken as 0.
        if (const XmlNode* total = entry.child("TOTAL"))
            t.balance = readNumber(total->text(), false).value_or(0);
        if (const XmlNode* serial = entry.child("SERIALNUMBER"))
            t.serialNumber = std::string(serial->text());
        break;
    }
    return t;
}

void readTableFromTill(const std::string& number, bool isCheck,
                       std::function<void(std::optional<tTableOnTill>, const std::string& error)> done)
{
    lib::ScopedTrace trace("readTableFromTill", kTag);
    SetCommState({ .inComms = true });
    // Must be filled before the connection is started, since every path of the callback, a failed
    // connection included, ends in endRead and takes done from here.
    pendingRead() = { number, isCheck, std::move(done) };
    const std::string request = isCheck ? "<GETCHECKLIST/>" : "<GETCHECKLIST><FLOORPLAN>ALL</FLOORPLAN></GETCHECKLIST>";
    connectToTill([request](dev::Result<SocketRef> connected) {
        if (!connected) {
            endRead(std::nullopt, connected.error());
            return;
        }
        const SocketRef socket = *connected;
        if (auto sent = sendLine(socket, request); !sent) {
            closeSocket(socket);
            endRead(std::nullopt, sent.error());
            return;
        }
        armExchangeReceive(socket, Globals.nGetDataTimeout, readReply);
    });
}

// Finds out the outcome and reports it through done, which may be called at once or only after the
// till or the clerk has answered. It journals the finding but does not let the record go; that is
// left to the caller.
void settlePaymentInFlight(std::function<void(const tPaymentSettled&)> done)
{
    lib::ScopedTrace trace("settlePaymentInFlight", kTag);
    if (!held()) {
        done({ .known = true, .booked = false, .byClerk = false, .now = std::nullopt, .error = {} });
        return;
    }
    if (!held()->sent) {
        // The request never went out: nothing the till holds can come from it.
        journalFinding(*held(), "Not Sent");
        done({ .known = true, .booked = false, .byClerk = false, .now = std::nullopt, .error = {} });
        return;
    }
    const tPaymentInFlight p = *held();
    readTableFromTill(p.table, p.isCheck, [done = std::move(done)](std::optional<tTableOnTill> now, const std::string& error) {
        // The record can be let go while the read is running. Nothing is left to settle then, and
        // the caller has to check the slot itself, as settleLeftOverPayment does.
        if (!held()) {
            done({ .known = true, .booked = false, .byClerk = false, .now = now, .error = {} });
            return;
        }
        const tPaymentInFlight& p = *held();
        if (!now) {
            lib::print("The till could not be asked about the payment", describe(p), ":", error);
            // known = false keeps this apart from "not booked": the record stays held and the
            // question can be put again.
            done({ .known = false, .booked = false, .byClerk = false, .now = std::nullopt, .error = error });
            return;
        }
        switch (judgePayment(p, *now)) {
        case tPaymentFinding::Booked:
            journalFinding(p, "Booked (till)");
            done({ .known = true, .booked = true, .byClerk = false, .now = now, .error = {} });
            return;
        case tPaymentFinding::NotBooked:
            journalFinding(p, "Not Booked (till)");
            done({ .known = true, .booked = false, .byClerk = false, .now = now, .error = {} });
            return;
        case tPaymentFinding::CannotTell:
            journalFinding(p, "Outcome Unknown");
            askClerk(p, now, done);
            return;
        }
    });
}

// ---- a payment left open ----

namespace {

// Takes the first copy of the message off the pending queue.
void dropFromQueue(const std::string& message)
{
    lib::ScopedTrace trace("dropFromQueue", kTag);
    Queue<std::string> rebuilt;
    bool dropped = false;
    const auto list = Globals.PendingCommsQueue.GetList();
    for (const auto& [position, entry] : *list) {
        if (!dropped && samePayment(entry, message)) {
            dropped = true;
            continue;
        }
        rebuilt.Enqueue(entry);
    }
    if (!dropped)
        return;
    Globals.PendingCommsQueue = rebuilt;
    Globals.SavePendingQueue();
    up::addPendingSalesButton();
}

bool queueHolds(const std::string& message)
{
    const auto list = Globals.PendingCommsQueue.GetList();
    for (const auto& [position, entry] : *list)
        if (samePayment(entry, message))
            return true;
    return false;
}

// Guards each unlock in this part: a lock that has meanwhile moved to another table must not be
// released for this payment.
bool lockIsOn(const tPaymentInFlight& p)
{
    const auto& lock = lockTableForPaymentParam;
    return lock.lockedTable && *lock.lockedTable == p.table;
}

// Figures of the sale on screen may be changed only if it is on the payment's table; the clerk may
// have gone on to another one.
bool saleIsOn(const tPaymentInFlight& p)
{
    return g_tCurrentSale.nTableNumber == p.table;
}

void alertText(const std::string& text)
{
    lib::showAlert({ .title = language::get(455), .msg = text, .buttons = std::vector<std::string> { language::get(71) },
                     .handler = nullOnComplete });
}

// A booked payment left open: what the till's answer would have done.
void leftOverBooked(const tPaymentInFlight& p, const tPaymentSettled& s)
{
    lib::ScopedTrace trace("leftOverBooked", kTag);
    const int dp = static_cast<int>(Globals.currencyDP);
    std::string text = language::get(456) + "\n(" + describe(p) + ")";
    if (s.now && s.now->open) {
        journal::addEntry("Remaining balance " + lib::numberText(s.now->balance), std::string("info"), 0, 0);
        if (saleIsOn(p)) {
            // The till's balance replaces the old items' total outright. Tax and service charge
            // are set to 0 with it, as the earlier figures belong to the total before the payment.
            g_tOldCheckItems.nTotalPrice = s.now->balance;
            g_tOldCheckItems.nTaxAmount = 0;
            g_tOldCheckItems.nServiceCharge = 0;
            salechanges::announce(tSaleChangeKind::Info);
        }
        text += "\n" + language::get(68) + " " + g_szCurrency + lib::fixedText(s.now->balance, dp);
    } else {
        journal::addEntry("Table Finalised " + p.table, std::string("info"), 0, 0);
        // Change is shown for cash only, and only when the earlier balance is known: 50.00 given
        // on 42.50 gives 7.50. The lower bound of 0 covers an amount below that balance, which can
        // come here when the clerk has said "Booked".
        if (!p.card && p.before) {
            const double change = std::max(0.0, lib::fromMinorUnits(p.amount) - p.before->balance);
            text += "\n" + language::get(4) + " " + g_szCurrency + lib::fixedText(change, dp);
        }
        if (saleIsOn(p))
            cleanUpSaleKeepingNewLines();
    }
    journal::flushJournal();
    // A copy in the queue (queued while its outcome was open, or by a stop between the
    // queue's file and this record) is not sent again.
    dropFromQueue(p.message);
    if (lockIsOn(p))
        unlockTableAfterPayment(nullptr);
    alertText(text);
}

// Card and cash part ways here. Cash can be taken again by the clerk, so the table is released and
// the clerk told; a card's money is already taken, so its booking has to stay alive in the queue.
void leftOverNotBooked(const tPaymentInFlight& p, const tPaymentSettled& s)
{
    lib::ScopedTrace trace("leftOverNotBooked", kTag);
    if (s.now && s.now->open && saleIsOn(p)) {
        g_tOldCheckItems.nTotalPrice = s.now->balance;
        g_tOldCheckItems.nTaxAmount = 0;
        g_tOldCheckItems.nServiceCharge = 0;
        salechanges::announce(tSaleChangeKind::Info);
    }
    if (p.card) {
        // A second copy in the queue would book the same card payment twice.
        if (queueHolds(p.message))
            return;  // the queue sends it, and checks it again when it does
        // The card was charged: the booking goes to the till again, ahead of everything,
        // and the table is released only behind it.
        journalFinding(p, "Sent Again");
        queuePendingMessage(p.message, true);
        if (lockIsOn(p)) {
            queueUnlockOfLockedTable();
            ClearTableLockParam();
        }
        return;
    }
    if (lockIsOn(p))
        unlockTableAfterPayment(nullptr);
    alertText(language::get(457) + "\n(" + describe(p) + ")");
}

} // namespace

// Settles a payment found open and then calls then, or calls it straight away if there is none.
// When the till cannot be asked, the record stays held and then waits for a later try to succeed.
void settleLeftOverPayment(std::function<void()> then)
{
    lib::ScopedTrace trace("settleLeftOverPayment", kTag);
    if (!held()) {
        if (then)
            then();
        return;
    }
    settlePaymentInFlight([then = std::move(then)](const tPaymentSettled& s) {
        if (!held()) {
            if (then)
                then();
            return;
        }
        if (!s.known) {
            lib::showAlert({ .title = language::get(455),
                             .msg = language::get(461) + "\n(" + describe(*held()) + ")\n" + s.error,
                             .buttons = std::vector<std::string> { language::get(462), language::get(463) },
                             .handler = [then](const tAlertEvent& e) {
                                 // Only the first button asks again, after a short wait and by
                                 // starting this function anew. With the other one the record
                                 // stays held and then is not called.
                                 if (e.index == 1)
                                     dev::loop().setTimeout(kAskAgainMs, [then] { settleLeftOverPayment(then); });
                             } });
            up::refresh();
            return;
        }
        // What the outcome asks is done first (the queue's file among it), and only then is
        // the record let go: a stop in between finds the record again, never neither.
        const tPaymentInFlight p = *held();
        if (s.booked)
            leftOverBooked(p, s);
        else
            leftOverNotBooked(p, s);
        forgetPaymentInFlight();
        up::addPendingSalesButton();
        up::refresh();
        // Called last, with the slot already empty, so the caller can start a new payment without
        // its record being wiped here.
        if (then)
            then();
    });
}

} // namespace comms
