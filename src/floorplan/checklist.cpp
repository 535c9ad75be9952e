/*
 * Holds the list of open tables in memory and answers lookups by table number. A refresh runs as a
 * coroutine: it asks the till link for the list, suspends until it is resumed with an outcome,
 * then parses the stored reply file into a new list. That list replaces the old one through
 * setCheckList, which also rebuilds the number index the lookups rely on. After a failed fetch or
 * an unreadable reply the previous list stays in force. The refresh time stamp and the wait
 * counter are shared state that limits how often refreshes start and how long callers wait for
 * one.
 */
#include "floorplan/checklist.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "core/text/numbertext.h"
#include "core/xml/xml.h"
#include "device/platform.h"
#include "device/utf8.h"
#include "floorplan/floorplan.h"

#include <cctype>
#include <ctime>
#include <unordered_map>
#include <utility>

namespace floorplan {

bool bTableStatusCurrent = false;
int nStatusWaitRetries = 0;

namespace {

constexpr const char* kTag = "FLOORPLAN";
constexpr int kMaxStatusWaits = 5;
// Refreshes are spaced on the loop's monotonic clock, which moves while the app is idle.
constexpr dev::Ms kStatusRefreshSpacing = 2000;
// What follows a refresh runs from its own timer, outside the reply handler.
constexpr dev::Ms kAfterRefresh = 1;

tCheckList& current()
{
    static tCheckList list;
    return list;
}

// The first entry of each number in its normal form, so the plan's many lookups do not
// compare every entry each time.
std::unordered_map<std::string, std::size_t>& firstEntryOf()
{
    static std::unordered_map<std::string, std::size_t> index;
    return index;
}

// Must run after each replacement of the entries, because the index stores positions in the
// vector. try_emplace keeps the first position when a number repeats: with "5a" at 0 and "5A " at
// 3, the key "5A" stays at 0. Entries without a number are left out, so no lookup by number finds
// them.
void indexEntries()
{
    auto& index = firstEntryOf();
    index.clear();
    const auto& entries = current().entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].NUMBER)
            index.try_emplace(normaliseTableNumber(*entries[i].NUMBER), i);
}

// When the last refresh started or completed; the first may start at once.
std::optional<dev::Ms> g_lastStatusRefresh;

// Gives the text unchanged, outer spaces included, once it holds one visible character; missing or
// blank text counts as no value.
std::optional<std::string> valueOf(const XmlElement& element)
{
    if (!element.value)
        return std::nullopt;
    // The unsigned type matters: std::isspace is undefined for negative values, which bytes above
    // 127 can be in a plain char.
    for (unsigned char c : *element.value)
        if (!std::isspace(c))
            return element.value;
    return std::nullopt;
}

tCheckListEntry entryOf(const XmlElement& element)
{
    tCheckListEntry entry;
    if (element.child.empty())
        return entry;
    // Flags start as false here and become true by the mere presence of their element; its text is
    // not read, so a BUSY element containing 0 still means busy.
    entry.BUSY = false;
    entry.BILLPRINTED = false;
    for (const XmlElement& field : element.child) {
        const std::optional<std::string> value = valueOf(field);
        if (field.name == "CLERK") {
            const auto clerk = value ? readNumber(*value, false) : std::nullopt;
            entry.CLERK = clerk ? lib::Value(*clerk) : lib::Value("-");
        } else if (field.name == "NUMBER") {
            entry.NUMBER = value;
        } else if (field.name == "ITEMS") {
            entry.ITEMS = value.value_or("-");
        } else if (field.name == "TOTAL") {
            entry.TOTAL = value.value_or("-");
        } else if (field.name == "COVERS") {
            entry.COVERS = value.value_or("-");
        } else if (field.name == "TEXT") {
            entry.TEXT = value.value_or("");
        } else if (field.name == "BUSY") {
            entry.BUSY = true;
        } else if (field.name == "BILLPRINTED") {
            entry.BILLPRINTED = true;
        }
    }
    return entry;
}

// Uses the file's modification time in local time, so the stamp tells when the reply was stored,
// not when it was read.
std::string fileTimestamp()
{
    auto info = dev::files().info(dev::Folder::Caches, comms::kCheckListFile);
    if (!info)
        return "0";
    std::tm local {};
    const std::time_t when = info->modified;
    localtime_r(&when, &local);
    char buf[64];
    if (std::strftime(buf, sizeof buf, "%X %d/%m/%y", &local) == 0)
        return "0";
    return buf;
}

} // namespace

// Keys are matched exactly, so callers upper-case them first, as propertyLookup does. An unknown
// key gives the same nil as an unset field.
lib::Value tCheckListEntry::property(std::string_view key) const
{
    using Text = std::optional<std::string> tCheckListEntry::*;
    using Flag = std::optional<bool> tCheckListEntry::*;
    static const std::pair<std::string_view, Text> texts[] = {
        { "NUMBER", &tCheckListEntry::NUMBER }, { "ITEMS", &tCheckListEntry::ITEMS }, { "TOTAL", &tCheckListEntry::TOTAL },
        { "COVERS", &tCheckListEntry::COVERS }, { "TEXT", &tCheckListEntry::TEXT },
    };
    static const std::pair<std::string_view, Flag> flags[] = {
        { "BUSY", &tCheckListEntry::BUSY },
        { "BILLPRINTED", &tCheckListEntry::BILLPRINTED },
    };
    if (key == "CLERK")
        return CLERK;
    for (const auto& [name, field] : texts)
        if (key == name)
            return this->*field ? lib::Value(*(this->*field)) : lib::Value();
    for (const auto& [name, field] : flags)
        if (key == name)
            return this->*field ? lib::Value(*(this->*field)) : lib::Value();
    return {};
}

std::string normaliseTableNumber(std::string_view number)
{
    std::string out;
    for (unsigned char c : dev::utf8::upper(number))
        if (!std::isspace(c))
            out += static_cast<char>(c);
    return out;
}

// Each child of the root becomes an entry, whatever its element name. A RESPONSE without children
// yields an empty list, which is a valid result and replaces the old entries, unlike nullopt.
std::optional<tCheckList> checkListFromText(std::string_view text, std::string timestamp)
{
    lib::ScopedTrace trace("checkListFromText", kTag);
    auto parsed = xml::newParser().ParseXmlText(text);
    if (!parsed) {
        lib::print("Check list: the stored reply does not parse:", parsed.error());
        return std::nullopt;
    }
    if (!*parsed || (*parsed)->name != "RESPONSE") {
        lib::print("Check list: the stored reply is not a list of open tables");
        return std::nullopt;
    }
    tCheckList list;
    list.timestamp = std::move(timestamp);
    for (const XmlElement& element : (*parsed)->child)
        list.entries.push_back(entryOf(element));
    return list;
}

std::optional<tCheckList> xmlRead_getCheckList()
{
    lib::ScopedTrace trace("xmlRead_getCheckList", kTag);
    if (!dev::hasPlatform() || !dev::files().exists(dev::Folder::Caches, comms::kCheckListFile))
        return std::nullopt;
    auto text = dev::files().read(dev::Folder::Caches, comms::kCheckListFile);
    if (!text) {
        lib::print("Check list: cannot read", comms::kCheckListFile, ":", text.error());
        return std::nullopt;
    }
    return checkListFromText(*text, fileTimestamp());
}

void resetModel()
{
    lib::ScopedTrace trace("resetModel", kTag);
    current() = {};
    firstEntryOf().clear();
    bTableStatusCurrent = false;
    nStatusWaitRetries = 0;
    g_lastStatusRefresh.reset();
}

const tCheckList& checkList()
{
    return current();
}

void setCheckList(tCheckList list)
{
    lib::ScopedTrace trace("setCheckList", kTag);
    current() = std::move(list);
    // Has to follow the assignment, since the index is built from the current list.
    indexEntries();
}

// The pointer refers into the current list, so don't keep it across setCheckList or resetModel.
const tCheckListEntry* GetOpenTableDetails(std::string_view tableNumber)
{
    lib::ScopedTrace trace("GetOpenTableDetails", kTag);
    auto found = firstEntryOf().find(normaliseTableNumber(tableNumber));
    return found == firstEntryOf().end() ? nullptr : &current().entries[found->second];
}

bool checkTableDetails(std::string_view tableNumber)
{
    lib::ScopedTrace trace("checkTableDetails", kTag);
    return GetOpenTableDetails(tableNumber) != nullptr;
}

lib::Value propertyLookup(std::string_view tableNumber, std::string_view key)
{
    lib::ScopedTrace trace("propertyLookup", kTag);
    const tCheckListEntry* entry = GetOpenTableDetails(tableNumber);
    if (!entry)
        return lib::Value(-1);
    return entry->property(dev::utf8::upper(key));
}

bool IsBusy(std::string_view tableNumber)
{
    lib::ScopedTrace trace("IsBusy", kTag);
    const tCheckListEntry* entry = GetOpenTableDetails(tableNumber);
    return entry && entry->BUSY.value_or(false);
}

// Searches the drawn layout rather than the till's list, so a table with nothing open on it is
// still found. Without a loaded layout the answer is false.
bool DoesTableExist(std::string_view tableNumber)
{
    lib::ScopedTrace trace("DoesTableExist", kTag);
    if (!g_tTables)
        return false;
    const std::string wanted = normaliseTableNumber(tableNumber);
    for (const auto& level : g_tTables->levels)
        for (const tFloorTable& table : level)
            if (normaliseTableNumber(table.tableNumber) == wanted)
                return true;
    return false;
}

// ---- the status refresh ----

bool statusRefreshRunning()
{
    // The pointer can outlive the coroutine's run, hence the second test.
    return tableStatusThread && !tableStatusThread->isDead();
}

bool refreshCheckList(std::function<void(bool updated)> then)
{
    lib::ScopedTrace trace("refreshCheckList", kTag);
    if (AreWeInComms() || comms::isSyncInProgress() || comms::isReceiving() || statusRefreshRunning()) {
        lib::print("Table status refresh refused: the link is busy");
        return false;
    }
    if (Globals.nProtocolInUse < 2.2) {
        lib::print("Table status refresh refused: protocol", Globals.nProtocolInUse, "has no check list");
        return false;
    }
    if (Globals.demoModeNoComms) {
        lib::print("Table status refresh refused: offline demonstration");
        return false;
    }
    SetCommState({ .inBackgroundComms = true });
    // Stamped at the start too, so a failed refresh also holds back the next one.
    g_lastStatusRefresh = dev::loop().now();
    tableStatusThread = dev::Coroutine<lib::Value>::create([then = std::move(then)](auto& ctx) -> dev::CoBody {
        comms::GetCheckList(false);
        const lib::Value outcome = co_await ctx.yield();
        SetCommState({ .inBackgroundComms = false });
        bool updated = false;
        // A non-empty string is an error message; any other outcome means the reply file can be
        // read.
        if (outcome.isString() && !outcome.asString().empty()) {
            lib::print("Table status refresh failed:", outcome.asString());
        } else if (auto list = xmlRead_getCheckList()) {
            setCheckList(std::move(*list));
            comms::Abort(false);
            bTableStatusCurrent = true;
            g_lastStatusRefresh = dev::loop().now();
            updated = true;
        }
        // Runs after failures as well, with false. Called directly, it would find this coroutine
        // still alive, and DrawTablesAfterSyncFinished would start waiting for the very refresh
        // that called it.
        if (then)
            dev::loop().setTimeout(kAfterRefresh, [then, updated] { then(updated); });
    });
    // Starts the body only after the handle is stored, so statusRefreshRunning already sees it
    // during the request.
    tableStatusThread->resume({});
    return true;
}

void UpdateTableStatus()
{
    lib::ScopedTrace trace("UpdateTableStatus", kTag);
    if (AreWeInComms() || !IsShowing())
        return;
    // A refresh started at 10000 and completed at 10400 blocks further calls until 12400, when the
    // difference is no longer below 2000.
    if (g_lastStatusRefresh && dev::loop().now() - *g_lastStatusRefresh < kStatusRefreshSpacing)
        return;
    if (statusRefreshRunning()) {
        // This call starts no replacement; a later one has to.
        comms::Abort();
        return;
    }
    refreshCheckList([](bool updated) {
        if (updated)
            DrawTablesAfterSyncFinished();
    });
}

bool waitForStatusRefresh()
{
    lib::ScopedTrace trace("waitForStatusRefresh", kTag);
    // The counter passes at 0 to 5, giving six waits, about 600 ms at the callers' 100 ms step.
    // After that the answer is false even if the refresh is still alive, so a caller can't be held
    // up forever. The count isn't cleared here but by hideNow and resetModel.
    if (!statusRefreshRunning() || nStatusWaitRetries > kMaxStatusWaits)
        return false;
    nStatusWaitRetries += 1;
    comms::Abort();
    return true;
}

} // namespace floorplan
