// The busy-table reset of the main settings screen.
#include "dlgs/busytables.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/sale/money.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"

namespace dlgs {

std::vector<tBusyTableEntry> BusyList;

namespace {

constexpr const char* kTag = "DIALOGS";
// The till marks a table that another terminal holds with BUSY 2.
constexpr double kBusyElsewhere = 2;
constexpr std::size_t kDescriptionBytes = 16;

// An absent tag, a tag without a value and an empty value all come back as nullopt, so callers
// need only one test for a field that carries nothing.
std::optional<std::string> childText(const XmlNode& node, const char* tag)
{
    lib::ScopedTrace trace("childText", kTag);
    const XmlNode* c = node.child(tag);
    if (!c || !c->value() || c->value()->empty())
        return std::nullopt;
    return std::string(*c->value());
}

// Text that is missing or is not a number counts as 0, so a caller cannot tell the two apart from
// a real 0. COVERS goes through childText instead, because there the difference is kept.
double childNumber(const XmlNode& node, const char* tag)
{
    lib::ScopedTrace trace("childNumber", kTag);
    const auto text = childText(node, tag);
    return text ? readNumber(*text, false).value_or(0) : 0;
}

std::optional<tBusyTableEntry> busyEntryOf(const XmlNode& node, const std::string& type)
{
    lib::ScopedTrace trace("busyEntryOf", kTag);
    const auto busy = childText(node, "BUSY");
    // An unreadable BUSY gives an empty optional, which never equals 2, so such a node is skipped
    // just like one with BUSY 1.
    if (!busy || readNumber(*busy, false) != kBusyElsewhere)
        return std::nullopt;
    const auto number = childText(node, "NUMBER");
    if (!number) {
        // Nothing could be unlocked without the number.
        lib::print("busy " + type + " without a number left out");
        return std::nullopt;
    }
    tBusyTableEntry e;
    e.TYPE = type;
    e.NUMBER = *number;
    e.ITEMS = childNumber(node, "ITEMS");
    e.TOTAL = childNumber(node, "TOTAL");
    e.CLERK = childNumber(node, "CLERK");
    // COVERS stays unset when the tag is missing and becomes 0 when its text is not a number. The
    // confirmation leaves the covers line out in both cases.
    if (const auto covers = childText(node, "COVERS"))
        e.COVERS = readNumber(*covers, false).value_or(0);
    e.TEXT = childText(node, "TEXT");
    e.FORMATTEDTOTAL = g_szCurrency + lib::fixedText(e.TOTAL, Globals.currencyDP);
    // The row falls back to the item count when the entry has no TEXT. Only the row is cut to 16
    // bytes; the confirmation prints TEXT whole.
    const std::string description = e.TEXT ? *e.TEXT : language::get(81) + lib::numberText(e.ITEMS);
    e.text = language::get(type == "TABLE" ? 419 : 420) + " " + e.NUMBER + " "
             + cutUtf8(description, kDescriptionBytes) + " " + e.FORMATTEDTOTAL;
    return e;
}

void showUnlocked()
{
    lib::ScopedTrace trace("showUnlocked", kTag);
    lib::showAlert({ .title = language::get(416),
                     .msg = language::get(421),
                     .buttons = std::vector<std::string> { language::get(71) },
                     .handler = {} });
}

} // namespace

std::string cutUtf8(const std::string& text, std::size_t maxBytes)
{
    lib::ScopedTrace trace("cutUtf8", kTag);
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte dropped, and it exists because the text is longer than maxBytes.
    // With maxBytes 16 and a two-byte character at bytes 15 and 16, text[16] is a continuation
    // byte, so end moves to 15 and the whole character goes.
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::vector<tBusyTableEntry> busyEntriesOf(const XmlNode& reply)
{
    lib::ScopedTrace trace("busyEntriesOf", kTag);
    std::vector<tBusyTableEntry> list;
    const XmlNode* response = reply.child("RESPONSE");
    if (!response)
        return list;
    for (const char* type : { "TABLE", "CHECK" })
        for (const XmlNode& node : response->all(type))
            if (auto e = busyEntryOf(node, type)) {
                // The ID is given after the filter and runs on across both types: two busy tables
                // and one busy check get 1, 2 and 3. It must stay the index in the list plus one,
                // since the choice is looked up that way.
                e->ID = static_cast<int>(list.size()) + 1;
                list.push_back(std::move(*e));
            }
    return list;
}

std::string busyTableConfirmation(const tBusyTableEntry& e)
{
    lib::ScopedTrace trace("busyTableConfirmation", kTag);
    std::string m = e.TYPE + " " + e.NUMBER + "\n";
    if (e.TEXT)
        m += *e.TEXT + "\n";
    if (e.COVERS && *e.COVERS > 0)
        m += language::get(83) + lib::numberText(*e.COVERS) + "\n";
    if (e.CLERK > 0) {
        m += language::get(422) + lib::numberText(e.CLERK);
        // The number is shown even when no clerk is found or the clerk has no name; only the name
        // after it is optional.
        if (const tClerk* clerk = findClerk(static_cast<long long>(e.CLERK)); clerk && !clerk->Name.empty())
            m += " " + clerk->Name;
        m += "\n";
    }
    m += language::get(81) + lib::numberText(e.ITEMS) + "\n";
    m += language::get(82) + e.FORMATTEDTOTAL + "\n";
    m += "\n" + language::get(418) + "\n";
    return m;
}

void bindBusyTableReset()
{
    lib::ScopedTrace trace("bindBusyTableReset", kTag);
    // The handler has to be set before load() runs, because buildMain adds the row only if it
    // finds one. When the menus are not loaded yet, nothing more is needed: the first load() picks
    // it up.
    configMenus::mainButtons().resetBusyTables = InitResetBusyRemoteTableCheckDialog;
    if (configMenus::isLoaded())
        configMenus::load();
}

void InitResetBusyRemoteTableCheckDialog()
{
    lib::ScopedTrace trace("InitResetBusyRemoteTableCheckDialog", kTag);
    // The touch is dropped here without a message, and no request is kept for later.
    if (AreWeInComms())
        return;
    up::getOpenTablesList([](const XmlNodePtr& reply) { ResetBusyRemoteTableCheckDialog(reply); });
}

void ResetBusyRemoteTableCheckDialog(const XmlNodePtr& reply)
{
    lib::ScopedTrace trace("ResetBusyRemoteTableCheckDialog", kTag);
    // A missing reply or one without RESPONSE ends in a log line only, whereas a proper reply with
    // nothing busy tells the user so. Both leave BusyList as it was.
    if (!reply || !reply->child("RESPONSE")) {
        lib::print("No tables :(");
        return;
    }
    std::vector<tBusyTableEntry> list = busyEntriesOf(*reply);
    lib::print(std::to_string(list.size()) + " busy tables & checks");
    if (list.empty()) {
        lib::showAlert({ .title = language::get(65),
                         .msg = language::get(417),
                         .buttons = std::vector<std::string> { "OK" },
                         .handler = {} });
        return;
    }
    // BusyList is replaced before the list is shown, and the rows are made from it in the same
    // order, so row n is BusyList[n - 1] when the choice comes back.
    BusyList = std::move(list);
    std::vector<std::string> rows;
    for (const auto& e : BusyList)
        rows.push_back(e.text);
    ::returnDetails details;
    details.functionToCall = [](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
        ResetBusyRemoteTableCheckDialogComplete(r);
    };
    GetListOption(details, language::get(416), optionsFromTexts(rows));
}

void ResetBusyRemoteTableCheckDialogComplete(const lib::Value& choice)
{
    lib::ScopedTrace trace("ResetBusyRemoteTableCheckDialogComplete", kTag);
    if (!choice.isNumber())
        return;
    const double id = choice.asNumber();
    // The range is tested before the cast to int, and the last test refuses fractions: 2.5 casts
    // to 2 and differs. With three entries only 1, 2 and 3 pass; any other number ends the dialog
    // silently.
    if (id < 1 || id > static_cast<double>(BusyList.size()) || id != static_cast<double>(static_cast<int>(id)))
        return;
    // The entry is copied, and the alert's handler captures that copy, so a BusyList replaced
    // while the question is open cannot change which table is unlocked.
    const tBusyTableEntry entry = BusyList[static_cast<std::size_t>(id) - 1];
    lib::print("Selected " + entry.NUMBER);
    lib::showAlert({ .title = language::get(416),
                     .msg = busyTableConfirmation(entry),
                     .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                     .handler = [entry](const tAlertEvent& e) {
                         // Only index 1 sends the unlock; any other answer is logged and changes
                         // nothing.
                         if (e.index != 1) {
                             lib::print("No to unlock");
                             return;
                         }
                         lib::print("Sending unlock " + entry.TYPE + " " + entry.NUMBER);
                         up::unlockTable(entry.NUMBER, entry.TYPE, showUnlocked);
                     } });
}

} // namespace dlgs
