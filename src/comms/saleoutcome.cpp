// Sales whose outcome is unknown. Once a sale's request has gone out, only a final reply
// tells whether the till booked it; when the connection drops, is cut or times out first,
// the till may hold the sale while the terminal still shows it, and the protocol has no
// question that would find out. Such an attempt is remembered (in memory and in a small
// file, so that a restart does not forget it), journalled, and the clerk is asked before
// that sale goes to the till again.
#include "comms/communications.h"
#include "comms/resets.h"
#include "comms/sale.h"

#include "core/lib/dialogtypes.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/sale/money.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/clock.h"
#include "device/json.h"
#include "device/platform.h"

#include <ctime>

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";

// The attempt whose request went out and whose final reply has not come yet.
struct OpenAttempt {
    std::string content;
    int consecutiveNumber = 0;
};

struct OutcomeState {
    std::optional<OpenAttempt> open;
    std::optional<tUnknownSaleOutcome> unknown;
};

OutcomeState& state()
{
    static OutcomeState s;
    return s;
}

// The sale's lines as the request carries them: what makes it the same sale after a restart.
std::string contentOf(const std::string& message)
{
    lib::ScopedTrace trace("contentOf", kTag);
    const std::string from = "<CONTENT>";
    const auto a = message.find(from);
    const auto b = message.find("</CONTENT>", a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos)
        return message;
    return message.substr(a + from.size(), b - a - from.size());
}

// The remembered attempt is this sale when it carried the same lines, or, in the run that
// made it, when the sale on the terminal is still the one it was (its consecutive number
// moves on only when a sale is cleaned up or cancelled), lines added or not.
bool isThatSale(const tUnknownSaleOutcome& unknown, const std::string& content, int consecutiveNumber)
{
    lib::ScopedTrace trace("isThatSale", kTag);
    return unknown.content == content || (unknown.thisRun && unknown.consecutiveNumber == consecutiveNumber);
}

std::string clockText()
{
    lib::ScopedTrace trace("clockText", kTag);
    if (!dev::hasPlatform())
        return {};
    const std::tm tm = dev::localTime(dev::platform().clock().wallTime());
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

dev::Json toJson(const tUnknownSaleOutcome& u)
{
    lib::ScopedTrace trace("toJson", kTag);
    return { { "content", u.content }, { "table", u.table }, { "isCheck", u.isCheck }, { "items", u.items },
             { "total", u.total }, { "consec", u.consecutiveNumber }, { "time", u.time }, { "reason", u.reason } };
}

std::optional<tUnknownSaleOutcome> fromJson(const dev::Json& j)
{
    lib::ScopedTrace trace("fromJson", kTag);
    if (!j.is_object() || !j.contains("content") || !j["content"].is_string())
        return std::nullopt;
    auto text = [&](const char* name) {
        return j.contains(name) && j[name].is_string() ? j[name].get<std::string>() : std::string();
    };
    tUnknownSaleOutcome u;
    u.content = j["content"].get<std::string>();
    u.table = text("table");
    u.isCheck = j.contains("isCheck") && j["isCheck"].is_boolean() && j["isCheck"].get<bool>();
    u.items = j.contains("items") && j["items"].is_number() ? j["items"].get<double>() : 0;
    u.total = text("total");
    u.consecutiveNumber = j.contains("consec") && j["consec"].is_number_integer() ? j["consec"].get<int>() : 0;
    u.time = text("time");
    u.reason = text("reason");
    u.thisRun = false;
    return u;
}

void writeFile(const tUnknownSaleOutcome& u)
{
    lib::ScopedTrace trace("writeSaleOutcomeFile", kTag);
    // The write replaces the file whole (a new file synced, then renamed), so a kill at any
    // instant leaves the old record or the new one.
    auto st = dev::files().write(dev::Folder::Documents, kSaleOutcomeFile, dev::encodeJson(toJson(u)));
    if (!st)
        lib::print("The unknown outcome of the sale could not be written to", kSaleOutcomeFile, ":", st.error(),
                   "- it is known in memory only");
}

void forget()
{
    lib::ScopedTrace trace("forgetUnknownSaleOutcome", kTag);
    state().unknown.reset();
    if (!dev::files().exists(dev::Folder::Documents, kSaleOutcomeFile))
        return;
    if (auto st = dev::files().remove(dev::Folder::Documents, kSaleOutcomeFile); !st)
        lib::print("Could not remove", kSaleOutcomeFile, ":", st.error());
}

std::string tableText(const tUnknownSaleOutcome& u)
{
    lib::ScopedTrace trace("tableText", kTag);
    return u.table.empty() || u.table == "0" ? std::string("0") : u.table;
}

} // namespace

void resets::saleOutcome()
{
    state() = {};
}

std::optional<tUnknownSaleOutcome> saleOutcomeFromText(std::string_view text)
{
    lib::ScopedTrace trace("saleOutcomeFromText", kTag);
    dev::JsonParseError err;
    auto parsed = dev::parseJson(std::string(text), &err);
    if (!parsed) {
        lib::print(kSaleOutcomeFile, "does not decode at", err.position, ":", err.message);
        return std::nullopt;
    }
    return fromJson(*parsed);
}

void loadSaleOutcome()
{
    lib::ScopedTrace trace("loadSaleOutcome", kTag);
    state() = {};
    if (!dev::hasPlatform() || !dev::files().exists(dev::Folder::Documents, kSaleOutcomeFile))
        return;
    lib::tStateText read = lib::readStateText(kSaleOutcomeFile);
    std::string fault;
    if (read.outcome == lib::tStateText::Outcome::Read) {
        lib::print("reading", kSaleOutcomeFile, ":", lib::logExcerpt(read.text));
        state().unknown = saleOutcomeFromText(read.text);
        if (!state().unknown)
            fault = "is damaged";
    } else {
        lib::print("Could not read", kSaleOutcomeFile, ":", read.error);
        fault = read.outcome == lib::tStateText::Outcome::TooLarge ? read.error : "cannot be read: " + read.error;
    }
    if (!fault.empty()) {
        // It recorded a sale the till may have booked: the clerk is told, and the file is
        // kept for whoever looks into it before the next lost reply takes its name.
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "record of a sale whose outcome is unknown",
                               .fileName = kSaleOutcomeFile, .suffix = ".damaged", .why = fault,
                               .goesOn = "a sale sent before the terminal stopped may have been booked by the till; "
                                         "check the till before sending it again",
                               .how = dev::KeepBy::Moving });
        return;
    }
    lib::print("The last sale sent before the restart has an unknown outcome:", state().unknown->reason, "at",
               state().unknown->time);
}

const std::optional<tUnknownSaleOutcome>& unknownSaleOutcome()
{
    lib::ScopedTrace trace("unknownSaleOutcome", kTag);
    return state().unknown;
}

void noteSaleRequestSent(const std::string& message)
{
    lib::ScopedTrace trace("noteSaleRequestSent", kTag);
    state().open = OpenAttempt { contentOf(message), Globals.nConsecutiveNumber };
}

std::string saleOutcomeUnknown(const std::string& reason)
{
    lib::ScopedTrace trace("saleOutcomeUnknown", kTag);
    auto& s = state();
    if (!s.open)
        return reason;
    const auto& sale = g_tCurrentSale;
    tUnknownSaleOutcome u;
    u.content = s.open->content;
    u.consecutiveNumber = s.open->consecutiveNumber;
    u.table = sale.nTableNumber;
    u.isCheck = sale.bTableIsCheck;
    u.items = sale.nNumberOfItems;
    u.total = lib::fixedText(sale.nTotalPrice, static_cast<int>(Globals.currencyDP));
    u.time = clockText();
    u.reason = reason;
    u.thisRun = true;
    s.open.reset();
    s.unknown = u;
    writeFile(u);
    lib::print("The till may have booked the sale: no final reply came (", reason, ")");
    journal::addEntry("Outcome Unknown " + tableText(u), "SendUnknown", lib::Value(u.items), lib::Value(u.total));
    journal::flushJournal();
    return reason + "\n\n" + language::get(451) + " " + language::get(452);
}

void saleOutcomeKnown(bool accepted)
{
    lib::ScopedTrace trace("saleOutcomeKnown", kTag);
    auto& s = state();
    if (!s.open)
        return;
    const OpenAttempt open = *s.open;
    s.open.reset();
    // Only the till's acceptance settles an earlier lost attempt: a refusal or a cancel
    // says nothing of what the till did with that one.
    if (accepted && s.unknown && isThatSale(*s.unknown, open.content, open.consecutiveNumber))
        forget();
}

bool askBeforeSendingAgain(const std::string& message, std::function<void()> sendAgain)
{
    lib::ScopedTrace trace("askBeforeSendingAgain", kTag);
    const auto& unknown = state().unknown;
    if (!unknown || !isThatSale(*unknown, contentOf(message), Globals.nConsecutiveNumber))
        return false;
    std::string detail = unknown->reason;
    if (!unknown->time.empty())
        detail += detail.empty() ? unknown->time : ", " + unknown->time;
    const std::string table = tableText(*unknown);
    lib::showAlert({ .title = language::get(450),
                     .msg = language::get(451) + "\n(" + detail + ")\n\n" + language::get(452),
                     .buttons = std::vector<std::string> { language::get(453), language::get(454) },
                     .handler = [table, sendAgain = std::move(sendAgain)](const tAlertEvent& event) {
                         if (event.index == 1) {
                             journal::addEntry("Send Again " + table, "SendUnknown", lib::Value(0), lib::Value(0));
                             sendAgain();
                         } else {
                             journal::addEntry("Not Sent " + table, "SendUnknown", lib::Value(0), lib::Value(0));
                             journal::flushJournal();
                             endFailedExchange();
                         }
                     } });
    return true;
}

} // namespace comms
