/*
 * Builds the shared Globals object and moves its persistent parts, the pending message queue and
 * the card receipt store, between memory and the documents folder. NewGlobalData has to run first:
 * it replaces Globals, builds the settings from platform facts and then sets a few layout and text
 * values on top. Loading goes from file text through JSON to typed entries, and text that cannot
 * be used is reported as a fault and kept aside instead of passing for an empty file. Saving runs
 * the other way and hands lib::noteWrite a callback that saves again from Globals.
 */
#include "core/settings/globaldata.h"

#include "core/lib/appprint.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/text/language.h"
#include "device/platform.h"

#include <algorithm>
#include <charconv>
#include <cmath>

tGlobals Globals;

namespace {

constexpr const char* kTag = "GLOBALDATA";

// Falls back to the C library clock while no platform is installed, so receipts can still be
// stamped and aged.
std::time_t nowSeconds()
{
    return dev::hasPlatform() ? dev::platform().clock().wallTime() : std::time(nullptr);
}

// The texts of the settings marked secret, as they would be printed. Asked at every print,
// so each text is formatted again only when its value has changed.
void secretTexts(std::vector<std::string>& out)
{
    // Keeps a secret setting beside the value its text was made from. The row is held by address,
    // so the rows of settingsTable() must stay where they are for the rest of the run.
    struct Cached {
        const tSettingRow* row;
        SettingValue value;
        std::string text;
    };
    // Filled on the first call from the rows marked secret; a row's mark is not looked at again
    // afterwards.
    static std::vector<Cached> cache = [] {
        std::vector<Cached> rows;
        for (const auto& row : settingsTable()) {
            if (row.secret)
                rows.push_back({ &row, SettingValue {}, std::string() });
        }
        return rows;
    }();
    for (auto& c : cache) {
        SettingValue value = Globals.settingValue(*c.row);
        if (value != c.value) {
            // An unset value, or one that formats as "nil", ends as an empty text and is not
            // handed out below. Otherwise the plain word "nil" would be listed as a secret.
            c.text = std::holds_alternative<std::monostate>(value) ? std::string() : settingValueText(*c.row, value);
            if (c.text == "nil")
                c.text.clear();
            c.value = std::move(value);
        }
        if (!c.text.empty())
            out.push_back(c.text);
    }
}

// Reads a queue member name as a whole number.
std::optional<long long> positionOf(const std::string& name)
{
    long long v = 0;
    const char* b = name.data();
    const char* e = b + name.size();
    auto [p, ec] = std::from_chars(b, e, v);
    // The whole name has to be a number that fits: "12" gives 12, while "12a", "+5", an empty name
    // and a number too large for long long give nothing.
    if (ec != std::errc() || p != e)
        return std::nullopt;
    return v;
}

// Also true for empty text. The loaders use it to tell a file with nothing in it from one whose
// content is damaged.
bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

tGlobals::tGlobals()
{
    printerTypes = {
        { "Epson TMT88", 1, std::string("\x10\x04\x02", 3), 18 },
        { "Epson TMU210", 4, std::string("\x10\x04\x02", 3), 18 },
        { "Custom 1", 41, std::nullopt, std::nullopt },
        { "Custom 2", 42, std::nullopt, std::nullopt },
        { "Custom 3", 43, std::nullopt, std::nullopt },
        { "Epson TMT88V", 45, std::string("\x10\x04\x02", 3), 18 },
    };
    // Slot 0 stays empty until NewGlobalData fills it from the language texts, separately for each
    // list. Slots 1 to 8 are the same in both.
    InDrawerTotals = { "", "Cash in Drawer", "Cheque in Drawer", "Credit in Drawer", "In Drawer 4",
                       "In Drawer 5", "In Drawer 6", "In Drawer 7", "In Drawer 8" };
    OutDrawerTotals = InDrawerTotals;
    EFTList = { { "eftplugins.reject_all", "DISABLED" }, { "eftplugins.simulator", "Simulator" } };
    allergenImage = { "allergens/celery.png", "allergens/cereals_containing_gluten.png", "allergens/crustaceans.png",
                      "allergens/eggs.png", "allergens/fish.png", "allergens/lupin.png", "allergens/milk.png",
                      "allergens/molluscs.png", "allergens/mustard.png", "allergens/tree_nuts.png",
                      "allergens/peanuts.png", "allergens/sesame_seeds.png", "allergens/soybeans.png",
                      "allergens/sulphur_dioxide_and_sulphites.png" };
    CurrentMetaMenuHandler = [] { up::showPluginSettings(); };
}

tGlobals::~tGlobals() = default;
tGlobals::tGlobals(tGlobals&&) noexcept = default;
// Copying is deleted, so replacing the contents of Globals in NewGlobalData depends on this move.
tGlobals& tGlobals::operator=(tGlobals&&) noexcept = default;

// Calling this again discards the settings, queue and receipts held in memory, although the
// address of Globals stays the same. Anything set on Globals must come after the assignment below,
// which would otherwise wipe it.
tGlobals& NewGlobalData()
{
    // The settings code prints through appPrint; its lines are the app's prints like any other.
    setPrintSink([](std::string_view line) { lib::print(line); });
    lib::ScopedTrace trace("NewGlobalData", kTag);
    Globals = tGlobals();

    // Without a platform both keep their own default values and the build goes on with those.
    dev::SystemInfo info;
    dev::ScreenMetrics screen;
    if (dev::hasPlatform()) {
        info = dev::platform().info();
        screen = dev::platform().screenMetrics();
    }
    ScreenFacts facts;
    facts.contentWidth = screen.contentWidth;
    facts.contentHeight = screen.contentHeight;
    facts.actualContentWidth = screen.actualContentWidth;
    facts.actualContentHeight = screen.actualContentHeight;
    facts.safeActualContentWidth = screen.safeActualContentWidth;
    facts.safeActualContentHeight = screen.safeActualContentHeight;
    // The longer side counts as the height, so a screen of 1920 by 1080 pixels gives 1920
    // whichever way it is held at start.
    facts.pixelHeight = std::max(screen.pixelWidth, screen.pixelHeight);
    // Platform facts, provisional layout, device-adjusted defaults, every setting at its
    // default, bar heights.
    Globals.BuildSettings(info, facts);
    // Face up and face down say nothing about how the screen is held.
    Globals.currentOrientation =
        (screen.orientation.empty() || screen.orientation == "faceUp" || screen.orientation == "faceDown")
        ? "portrait"
        : screen.orientation;
    // A fifth of the actual content width, for example 80 for a width of 400, in place of the 64
    // the member starts with.
    Globals.nToolbarButtonWidth = screen.actualContentWidth / 5;
    Globals.InDrawerTotals[0] = language::get(225);
    Globals.OutDrawerTotals[0] = language::get(302);
    // Installed after the build, because secretTexts takes its values out of Globals.
    lib::setSecretSource(secretTexts);
    return Globals;
}

// ---- documents-folder files ----

dev::Status tGlobals::SaveDocumentFile(const std::optional<std::string>& text, const std::string& fileName) const
{
    // Absent text is written as empty text. SaveData differs: with no value it does not write at
    // all.
    dev::Status st = dev::files().write(dev::Folder::Documents, fileName, text.value_or(""));
    if (!st)
        lib::print("FILEERR:" + (st.error().empty() ? std::string("?") : st.error()));
    return st;
}

std::optional<std::string> tGlobals::LoadDocumentFile(const std::string& fileName) const
{
    auto text = dev::files().read(dev::Folder::Documents, fileName);
    if (!text) {
        lib::print("No file ?" + text.error());
        return std::nullopt;
    }
    lib::print("reading " + fileName);
    return *text;
}

dev::Status tGlobals::SaveData(const std::optional<dev::Json>& value, const std::string& fileName) const
{
    // No value counts as success and leaves the file as it was. To empty a file, the caller has to
    // pass an empty list.
    if (!value)
        return dev::Status::success();
    return SaveDocumentFile(dev::encodeJson(*value), fileName);
}

std::optional<dev::Json> tGlobals::LoadData(const std::string& fileName, std::string* fault) const
{
    lib::ScopedTrace trace("LoadData", kTag);
    lib::tStateText read = lib::readStateText(fileName);
    std::optional<std::string> text;
    if (read.outcome == lib::tStateText::Outcome::Read) {
        lib::print("reading " + fileName);
        text = std::move(read.text);
    } else {
        lib::print("No file ?" + (read.outcome == lib::tStateText::Outcome::TooLarge ? fileName + " " : std::string()) +
                   read.error);
        // Of the failed reads only an oversized file is a fault. The others leave the fault
        // untouched and end as no data, so the caller does not set the file aside.
        if (read.outcome == lib::tStateText::Outcome::TooLarge && fault)
            *fault = read.error;
    }
    if (!text || text->empty()) {
        lib::print("empty json");
        return std::nullopt;
    }
    // Both empty forms load as an empty list. The match is exact: "{ }" goes on to the parser and
    // stays an object.
    if (*text == "[]" || *text == "{}") {
        lib::print("empty array/table");
        return dev::Json::array();
    }
    dev::JsonParseError err;
    auto parsed = dev::parseJson(*text, &err);
    if (!parsed) {
        lib::print("Decode failed at " + std::to_string(err.position) + ":" + err.message);
        // Text of nothing but white space does not decode either, but it holds nothing worth
        // keeping, so it sets no fault.
        if (fault && !isBlank(*text))
            *fault = lib::jsonFaultText(err);
        return std::nullopt;
    }
    return std::move(*parsed);
}

dev::Status tGlobals::SaveQueue(const Queue<std::string>& queue, const std::string& fileName) const
{
    // Positions are unique, so each entry is appended: a lookup by name in the ordered
    // object would make saving a long queue quadratic.
    dev::Json map = dev::Json::object();
    // The list is dereferenced only when the queue has entries; loadQueueFile guards it the same
    // way.
    if (queue.Length() > 0) {
        // Member names are the queue positions in decimal: entries at 4 and 5 become "4" and "5",
        // and queueFromText orders them by these numbers when loading.
        dev::Json::object_t::Container& members = *map.get_ptr<dev::Json::object_t*>();
        for (const auto& [pos, text] : *queue.GetList())
            members.emplace_back(std::to_string(pos), text);
    }
    // An empty queue is written as an empty list.
    const std::string text = map.empty() ? std::string("[]") : dev::encodeJson(map, 2);
    lib::print("Saving " + fileName + " Queue " + lib::logExcerpt(text));
    return SaveDocumentFile(text, fileName);
}

// A damaged file comes back as an empty queue, so the caller cannot tell it from a missing one.
// LoadPendingQueue calls loadQueueFile directly to keep that difference. Entries are not checked
// as till messages here.
Queue<std::string> tGlobals::LoadQueue(const std::string& fileName) const
{
    lib::ScopedTrace trace("LoadQueue", kTag);
    return loadQueueFile(fileName).value_or(Queue<std::string>::New());
}

std::optional<std::string> pendingMessageFault(const std::string& entry)
{
    // The entry goes to the till as it stands: a line end inside it would make a second
    // request of whatever follows.
    const bool oneLine = entry.size() >= 2 && entry.compare(entry.size() - 2, 2, "\r\n") == 0
                         && entry.find_first_of("\r\n") == entry.size() - 2;
    // The first CR or LF in the entry must be the start of its closing pair. A "<LOCKCHECK/>"
    // followed by CR LF passes; the same text without the ending, or with a second line behind it,
    // does not.
    if (!oneLine)
        return "holds a message that is not one line";
    for (std::string_view tag : { "<CHECKPAYMENT", "<LOCKCHECK" }) {
        // The tag must open the entry and its name must end right there: "<LOCKCHECK>" and
        // "<LOCKCHECK/>" are taken, "<LOCKCHECKS>" and a tag followed by a space are not. The size
        // test has to precede the index, which would otherwise reach past the last character.
        if (entry.compare(0, tag.size(), tag) == 0 && entry.size() > tag.size()
            && (entry[tag.size()] == '>' || entry[tag.size()] == '/'))
            return std::nullopt;
    }
    return "holds a message that is neither a payment nor a lock";
}

// There are three results: an empty queue when the file could not be read, the queue when its
// whole content holds, and none when a fault was found and the file was handed to keepDamagedFile.
std::optional<Queue<std::string>> tGlobals::loadQueueFile(const std::string& fileName, bool messagesOnly) const
{
    lib::ScopedTrace trace("loadQueueFile", kTag);
    lib::tStateText read = lib::readStateText(fileName);
    std::string fault;
    Queue<std::string> queue = Queue<std::string>::New();
    // An oversized file is treated as damaged and not as missing, because it may well hold
    // messages that the next save would write over.
    if (read.outcome == lib::tStateText::Outcome::TooLarge) {
        lib::print("No Queue file ?" + fileName + " " + read.error);
        fault = read.error;
    } else if (read.outcome != lib::tStateText::Outcome::Read) {
        lib::print("No Queue file ?" + read.error);
        return queue;
    } else {
        lib::print("reading " + fileName);
        queue = queueFromText(read.text, &fault);
    }
    // Entries are checked only if the text itself gave no fault. The first wrong entry condemns
    // the file, so no part of a doubtful queue is used.
    if (fault.empty() && messagesOnly && queue.Length() > 0) {
        for (const auto& [pos, entry] : *queue.GetList()) {
            if (auto wrong = pendingMessageFault(entry)) {
                fault = *wrong;
                break;
            }
        }
    }
    if (fault.empty())
        return queue;
    // Moving takes the file off its name, so the next save cannot write over the messages in it.
    lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "message queue", .fileName = fileName,
                           .suffix = ".damaged", .why = fault,
                           .goesOn = "the messages in it are not sent to the till", .how = dev::KeepBy::Moving });
    return std::nullopt;
}

// Takes either the object that SaveQueue writes, with positions as names, or a plain list in its
// own order. Positions only decide the order, as Enqueue is given the text alone. The fault is set
// but not cleared here, so it must be empty on entry, and it has to be tested before the queue is
// used, since that may hold just some of the entries.
Queue<std::string> queueFromText(const std::string& text, std::string* fault)
{
    lib::ScopedTrace trace("queueFromText", kTag);
    Queue<std::string> queue = Queue<std::string>::New();
    dev::JsonParseError err;
    auto parsed = dev::parseJson(text, &err);
    if (!parsed) {
        lib::print("Decode failed at " + std::to_string(err.position) + ": " + err.message);
        if (fault && !isBlank(text))
            *fault = lib::jsonFaultText(err);
        return queue;
    }
    lib::print("Loading pending Queue");
    // The log names the first entries only: a queue of any length costs the log a few lines.
    constexpr std::size_t kEntriesLogged = 20;
    std::size_t taken = 0;
    // One entry that is not a message makes the whole file untrustworthy: a queue of
    // payments is loaded whole or not at all.
    auto take = [&](const dev::Json& entry) {
        if (!entry.is_string()) {
            // A null is passed over without a fault, so a list with gaps still loads.
            if (!entry.is_null()) {
                lib::print("Queue entry that is not a text: " + lib::logExcerpt(dev::encodeJson(entry)));
                // The first fault is kept as the reason; later ones are only logged.
                if (fault && fault->empty())
                    *fault = "holds an entry that is not a message";
            }
            return;
        }
        // The count rises for each text, logged or not. With 25 entries, 20 are logged one by one
        // and the closing line reports 5 more.
        if (taken++ < kEntriesLogged)
            lib::print("Queuing " + lib::logExcerpt(entry.get<std::string>()));
        queue.Enqueue(entry.get<std::string>());
    };
    if (parsed->is_object()) {
        // Holds pointers into the parsed document to avoid copying the entries, so that document
        // must stay unchanged until the last one is taken.
        std::vector<std::pair<long long, const dev::Json*>> members;
        for (const auto& [name, value] : parsed->items()) {
            auto pos = positionOf(name);
            if (!pos) {
                lib::print("Queue entry with the position " + name);
                if (fault && fault->empty())
                    *fault = "holds an entry at a position that is no whole number";
                continue;
            }
            members.emplace_back(*pos, &value);
        }
        // Sorting by number matters because text order would put "10" before "9". The sort is
        // stable, so names with the same value, such as "7" and "07", keep the order they were
        // read in.
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [pos, value] : members)
            take(*value);
    } else if (parsed->is_array()) {
        for (const auto& entry : *parsed)
            take(entry);
    } else {
        lib::print("Queue file holds neither a list nor an object");
        if (fault)
            *fault = "holds neither a list nor an object";
    }
    if (taken > kEntriesLogged)
        lib::print("Queuing " + std::to_string(taken - kEntriesLogged) + " more");
    return queue;
}

// The callback captures nothing and saves Globals, so a later attempt writes the queue as it
// stands then and not an outdated copy. An empty queue is written too, which is how messages
// already taken out leave the file.
bool tGlobals::SavePendingQueue() const
{
    // The queue holds payments booked on the terminal and not yet on the till: the clerk
    // must know when its copy on disk falls behind, and the copy is made again until it
    // catches up.
    return lib::noteWrite(SaveQueue(PendingCommsQueue, kPendingQueueFile), "queue of messages for the till",
                          kPendingQueueFile, [] { return Globals.SavePendingQueue(); })
        .ok();
}

// Entries are checked as till messages on this path. A file that could not be read gives an empty
// queue, and that does replace the one in memory.
void tGlobals::LoadPendingQueue()
{
    lib::ScopedTrace trace("LoadPendingQueue", kTag);
    // A damaged file leaves the queue in memory as it is: at resume that is what the file
    // was saved from, and it is saved again at the next change.
    if (auto queue = loadQueueFile(kPendingQueueFile, true))
        PendingCommsQueue = std::move(*queue);
}

namespace {

// The three member names are the ones receiptStoreFromJson requires. Changing one on this side
// alone would make it drop the saved entries.
dev::Json storeJson(const std::vector<tReceiptStoreEntry>& store)
{
    dev::Json list = dev::Json::array();
    for (const auto& e : store)
        list.push_back({ { "Label", e.Label }, { "Time", e.Time }, { "PrintData", e.PrintData } });
    return list;
}

} // namespace

void tGlobals::AddToReceiptStore(const std::optional<std::string>& label, const std::optional<std::string>& printData,
                                 std::int64_t time)
{
    // Only absent values are refused; an empty label or empty print data is still filed.
    if (!label || !printData)
        return;
    // Zero, the default argument, stands for the present moment.
    if (time == 0)
        time = static_cast<std::int64_t>(nowSeconds());
    if (!eftReceiptStore)
        eftReceiptStore.emplace();
    // The new receipt goes to the end, whatever its time; GetReceiptList puts the store in order
    // when it is asked for.
    eftReceiptStore->push_back({ *label, time, *printData });
    SaveReceiptStore();
}

// An absent store is passed on as an empty list. Passing no value would make SaveData skip the
// write and leave the old receipts in the file.
bool tGlobals::SaveReceiptStore() const
{
    return lib::noteWrite(SaveData(storeJson(eftReceiptStore.value_or(std::vector<tReceiptStoreEntry> {})), kReceiptStoreFile),
                          "card receipt store", kReceiptStoreFile, [] { return Globals.SaveReceiptStore(); })
        .ok();
}

// Entries are judged one by one: a bad one is logged and left out while the rest are kept, unlike
// the pending queue, which is taken whole or not at all. None means the data was no list; an empty
// list gives an empty store.
std::optional<std::vector<tReceiptStoreEntry>> receiptStoreFromJson(const dev::Json& data)
{
    if (!data.is_array()) {
        if (!data.is_null())
            lib::print("receipt store is not a list; ignored");
        return std::nullopt;
    }
    std::vector<tReceiptStoreEntry> store;
    for (const auto& e : data) {
        // Each contains test has to stand before its index, since indexing a const object requires
        // the member to exist.
        if (!e.is_object() || !e.contains("Label") || !e["Label"].is_string() || !e.contains("Time")
            || !e["Time"].is_number() || !e.contains("PrintData") || !e["PrintData"].is_string()) {
            lib::print("receipt store entry ignored: " + lib::logExcerpt(dev::encodeJson(e)));
            continue;
        }
        const double time = e["Time"].get<double>();
        // The time is read as a double, and casting one that is not finite or does not fit 64 bits
        // is undefined, so the range is checked first. The limit also lies below 2 to the power
        // 53, up to which a double holds whole numbers exactly.
        if (!std::isfinite(time) || std::fabs(time) > 9.0e15) {
            lib::print("receipt store entry ignored: " + lib::logExcerpt(dev::encodeJson(e)));
            continue;
        }
        store.push_back({ e["Label"].get<std::string>(), static_cast<std::int64_t>(time), e["PrintData"].get<std::string>() });
    }
    return store;
}

void tGlobals::LoadReceiptStore()
{
    lib::ScopedTrace trace("LoadReceiptStore", kTag);
    std::string fault;
    auto data = LoadData(kReceiptStoreFile, &fault);
    // LoadData reports text that does not decode; this catches valid JSON of the wrong shape, such
    // as an object with members.
    if (data && !data->is_array())
        fault = "holds no list of receipts";
    if (fault.empty()) {
        // With no data a null is passed on, for which receiptStoreFromJson gives none without
        // logging, so a missing file simply leaves no store.
        eftReceiptStore = receiptStoreFromJson(data.value_or(dev::Json()));
    } else {
        eftReceiptStore.reset();
        // Kept aside before the next receipt starts a new store under its name.
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "card receipt store", .fileName = kReceiptStoreFile,
                               .suffix = ".damaged", .why = fault,
                               .goesOn = "its receipts cannot be reprinted", .how = dev::KeepBy::Moving });
    }
    lib::print(eftReceiptStore ? "we have a receipt store" : "does not have receipt store");
}

void tGlobals::RemoveOldReceipts()
{
    if (!eftReceiptStore || eftReceiptStore->empty())
        return;
    const auto now = static_cast<std::int64_t>(nowSeconds());
    const auto before = eftReceiptStore->size();
    // The limit is one day in seconds. A receipt exactly 86400 seconds old stays and one of 86401
    // goes; a time in the future gives a negative age and stays.
    std::erase_if(*eftReceiptStore, [now](const tReceiptStoreEntry& e) { return now - e.Time > 86400; });
    // The file is written only when something was removed, so showing the list does not cost a
    // write each time.
    if (eftReceiptStore->size() != before)
        SaveReceiptStore();
}

// Removes old receipts and sorts the store itself, not a copy. The reference returned follows the
// store, so it must not be held across a later add, load or removal. Call this before
// GetReceiptFromStore, because a receipt added since the last sort sits at the end whatever its
// time.
const std::vector<tReceiptStoreEntry>& tGlobals::GetReceiptList()
{
    // Static, so that the reference returned for an absent store stays valid after the call.
    static const std::vector<tReceiptStoreEntry> none;
    if (!eftReceiptStore) {
        lib::print("no receipt store");
        return none;
    }
    RemoveOldReceipts();
    std::stable_sort(eftReceiptStore->begin(), eftReceiptStore->end(),
                     [](const tReceiptStoreEntry& a, const tReceiptStoreEntry& b) { return a.Time > b.Time; });
    return *eftReceiptStore;
}

std::optional<std::string> tGlobals::GetReceiptFromStore(std::size_t index) const
{
    // Zero is refused before the subtraction below could wrap around. With 3 receipts, index 1
    // reads element 0, index 3 reads element 2 and index 4 gives nothing.
    if (!eftReceiptStore || index < 1 || index > eftReceiptStore->size())
        return std::nullopt;
    return (*eftReceiptStore)[index - 1].PrintData;
}

void tGlobals::SwitchFromLegacySidebar()
{
    // The flags are reached by address from this list, so a new button flag has to be added here
    // to be switched on with the others.
    for (bool* flag : { &showCancelButton, &showFinalSendButton, &showCashButton, &showOpenTableButton,
                        &showTableSendButton, &showPrintBillButton, &showAddItemButton, &showSubItemButton,
                        &showLineCorrectButton, &showToggleButton, &showMultiplyButton, &showSetSeatButton,
                        &showTextMessageButton, &showPresetMessageButton, &showCategoryShiftButton,
                        &showDiscountPercentButton, &showDiscountAmountButton, &showCurrentSeatButton })
        *flag = true;
    legacySideBars = true;
    // A failed write is printed there; the flags hold for this run either way.
    (void)WriteGlobalSettingsToDisk();
}
