/*
 * Gathers shared helpers for alerts, text, prices, dates, state files, Base64 and a debug dump.
 * Damaged files and failed writes reach the user through alertDamagedFile, which shows a message
 * at once or, between holdDamagedFileAlerts and showDamagedFileAlerts, stores it. A failed write
 * also goes on a list with its retry function; one interval timer runs the retries until
 * noteWriteSuccess has emptied the list.
 */
#include "core/lib/lib.h"

#include "core/lib/upcalls.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"
#include "device/base64.h"
#include "device/eventloop.h"
#include "device/platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <utility>

namespace lib {

// ---- alerts ----

void showAlert(const tAlertParams& params)
{
    const std::string title = params.title.value_or(language::get(65));
    const std::string msg = params.msg.value_or(language::get(194));
    const std::vector<std::string> buttons = params.buttons.value_or(std::vector<std::string> { "OK" });
    // An empty handler is replaced, because calling an empty std::function throws.
    AlertHandler handler = params.handler ? params.handler : AlertHandler([](const tAlertEvent&) {});
    print("ALERTED USER: ", title, msg);
    returnDetails details;
    // The handler is captured by copy, so it still exists if the answer arrives after showAlert
    // has returned.
    details.functionToCall = [handler](const Value& result, const Value&, const Value&, const Value&) {
        tAlertEvent event;
        if (result.get("action").isString())
            event.action = result.get("action").asString();
        event.index = static_cast<int>(result.get("index").asNumber());
        handler(event);
    };
    up::Alert(details, title, msg, buttons);
}

void showEmailOutcome(const dev::Result<std::string>& written, int whereText)
{
    if (!written) {
        showAlert({ .title = std::nullopt, .msg = language::fill(663, { written.error() }), .buttons = std::nullopt,
                    .handler = {} });
        return;
    }
    // The message waits as a file for the user to send; the alert is the only sign of it.
    std::string where = *written;
    if (dev::hasPlatform())
        if (auto path = dev::files().pathFor(dev::Folder::Documents, *written))
            where = path->string();
    showAlert({ .title = language::get(74), .msg = language::fill(whereText, { where }), .buttons = std::nullopt,
                .handler = {} });
}

std::optional<std::array<double, 3>> convertHexToRGB(std::string_view hex)
{
    // Exactly six digits are accepted, so a leading "#" gives no colour. "FF8000" gives 1.0,
    // 128/255 (about 0.502) and 0.
    const auto rgb = hex.size() == 6 ? readHex(hex) : std::nullopt;
    if (!rgb)
        return std::nullopt;
    auto component = [&](int shift) { return static_cast<double>((*rgb >> shift) & 0xFF) / 255.0; };
    return std::array<double, 3> {component(16), component(8), component(0)};
}

// ---- text ----

namespace {

bool isStripSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string strip(std::string_view text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isStripSpace(text[b]))
        ++b;
    while (e > b && isStripSpace(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

bool endswith(std::string_view text, std::string_view suffix)
{
    // The length test comes first; without it the subtraction would wrap for a suffix longer than
    // the text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// start counts from 1, and a negative start counts from the end: -1 in "abc" becomes 3 - 1 + 1 =
// 3, the "c". Positions before the text become 1.
bool startswith(std::string_view text, std::string_view prefix, long start)
{
    const long len = static_cast<long>(text.size());
    if (start < 0)
        start = len + start + 1;
    if (start < 1)
        start = 1;
    // A start of len + 1 still leaves a valid, empty rest; beyond it substr would throw, so the
    // answer is given here.
    if (start > len + 1)
        return prefix.empty();
    return text.substr(static_cast<std::size_t>(start - 1)).starts_with(prefix);
}

std::size_t countInString(std::string_view text, std::string_view part)
{
    if (part.empty())
        return 0;
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" is found 3 times in
    // "aaaa".
    for (std::size_t pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + 1))
        ++n;
    return n;
}

std::optional<bool> toBoolean(std::string_view text)
{
    const std::string lower = lowerAscii(text);
    if (lower == "true")
        return true;
    if (lower == "false")
        return false;
    return std::nullopt;
}

std::optional<bool> toBoolean(const Value& value)
{
    if (value.isBool())
        return value.asBool();
    if (value.isString())
        return toBoolean(std::string_view(value.asString()));
    return std::nullopt;
}

// ---- values ----

bool comparePrice(double a, double b)
{
    // With 2 decimals the tolerance is 1/101, about 0.0099: 1.00 and 1.005 count as equal, 1.00
    // and 1.01 do not.
    return std::fabs(a - b) <= 1.0 / (std::pow(10.0, Globals.currencyDP) + 1.0);
}

// ---- dates ----

bool IsLeapYear(int year)
{
    // The 400 rule must come before the 100 rule: 2000 is a leap year, 1900 is not, and 2024 is
    // one by the last line.
    if (year % 400 == 0)
        return true;
    if (year % 100 == 0)
        return false;
    return year % 4 == 0;
}

namespace {

// month indexes the table, so it must be 1 to 12; dateDiffInDays checks that first.
int monthLength(int month, int year)
{
    static constexpr int kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1 January 1970 of a date in the proleptic Gregorian calendar.
long dayNumber(const tDate& d)
{
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before. For 1 January 1970, y is 1969, era 4, yoe 369, doy 306 and doe
    // 135080, so 584388 + 135080 - 719468 = 0.
    long y = d.year - (d.month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long mp = (d.month + 9) % 12;
    // (153 * mp + 2) / 5 is the number of days before month mp, counted from March: for April, mp
    // is 1 and 155 / 5 = 31.
    const long doy = (153 * mp + 2) / 5 + d.day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

// The result is positive when a is the later date: 1 March 2024 less 28 February 2024 gives 2.
// Months are checked before days because monthLength needs a valid month.
dev::Result<long> dateDiffInDays(const tDate& a, const tDate& b)
{
    if (a.month < 1 || a.month > 12 || b.month < 1 || b.month > 12)
        return dev::Result<long>::failure("invalid month paramter");
    if (b.day < 1 || b.day > monthLength(b.month, b.year))
        return dev::Result<long>::failure("invalid day paramter");
    if (a.day < 1 || a.day > monthLength(a.month, a.year))
        return dev::Result<long>::failure("invalid day paramter");
    return dayNumber(a) - dayNumber(b);
}

// ---- files ----

bool doesFileExist(const std::string& fileName, dev::Folder folder)
{
    bool found = false;
    if (auto path = dev::files().pathFor(folder, fileName)) {
        if (std::FILE* f = std::fopen(path->c_str(), "rb")) {
            found = true;
            std::fclose(f);
        }
    }
    print(found ? "File found: " : "File does not exist: ", fileName);
    return found;
}

bool saveJsonFile(const std::optional<dev::Json>& data, const std::string& fileName)
{
    const auto& files = dev::files();
    const std::string shownName = fileName.empty() ? std::string("NIL") : fileName;
    // No data means the file should go. If it cannot be removed it is emptied instead, which
    // readJsonFile also takes as no data.
    if (!data) {
        dev::Status removed = files.remove(dev::Folder::Documents, fileName);
        if (removed)
            return true;
        print(shownName, " saveJsonFile remove error ", removed.error(), ". Blanking file");
        dev::Status st = files.write(dev::Folder::Documents, fileName, "");
        if (!st) {
            print(shownName, " saveJsonFile empty write error: ", st.error());
            return false;
        }
        print("blanked file okay");
        return true;
    }
    // A JSON string is written as its bare text, without quotes or escapes; other values are
    // encoded.
    const std::string text = data->is_string() ? data->get<std::string>() : dev::encodeJson(*data);
    dev::Status st = files.write(dev::Folder::Documents, fileName, text);
    if (!st) {
        print(shownName, " saveJsonFile write error: ", st.error());
        return false;
    }
    return true;
}

std::optional<dev::Json> readJsonFile(const std::string& fileName)
{
    ScopedTrace trace("readJsonFile", "LIB");
    // Used when the content itself is the trouble, too large or not decodable; a file that is
    // missing or cannot be read is just logged below.
    auto keep = [&fileName](const std::string& why) {
        keepDamagedFile({ .folder = dev::Folder::Documents, .what = "file", .fileName = fileName, .suffix = ".damaged",
                          .why = why, .goesOn = "the terminal goes on without it", .how = dev::KeepBy::Moving });
    };
    tStateText read = readStateText(fileName);
    if (read.outcome == tStateText::Outcome::TooLarge) {
        print("readJsonFile error: " + fileName + " " + read.error);
        keep(read.error);
        return std::nullopt;
    }
    if (read.outcome != tStateText::Outcome::Read) {
        print("readJsonFile error: " + read.error);
        return std::nullopt;
    }
    const std::string& text = read.text;
    if (text.empty() || text == " ")
        return std::nullopt;
    print(logExcerpt(text));
    dev::JsonParseError err;
    auto parsed = dev::parseJson(text, &err);
    if (!parsed) {
        print("readJsonFile decode failed at " + std::to_string(err.position) + ": " + err.message);
        keep(jsonFaultText(err));
        return std::nullopt;
    }
    return *parsed;
}

// ---- state files ----

tStateText readStateText(const std::string& fileName, dev::Folder folder)
{
    const auto& files = dev::files();
    tStateText out;
    auto info = files.info(folder, fileName);
    if (!info) {
        out.error = info.error();
        return out;
    }
    // Looked at before a byte is read; the limited read covers a file that grows meanwhile.
    if (info->size > kMaxStateFileBytes) {
        out.outcome = tStateText::Outcome::TooLarge;
        out.error = "is larger than " + std::to_string(kMaxStateFileBytes / (1024 * 1024)) + " MB (" +
                    std::to_string(info->size) + " bytes)";
        return out;
    }
    auto text = files.read(folder, fileName, kMaxStateFileBytes);
    if (!text) {
        out.outcome = tStateText::Outcome::Failed;
        out.error = text.error();
        return out;
    }
    out.outcome = tStateText::Outcome::Read;
    out.text = std::move(*text);
    return out;
}

std::string logExcerpt(std::string_view text, std::size_t keep)
{
    const std::string size = "(" + std::to_string(text.size()) + " bytes)";
    if (text.size() <= keep)
        return std::string(text) + " " + size;
    // Cut at a character's start, so the log stays valid UTF-8.
    std::size_t cut = keep;
    // UTF-8 continuation bytes have the form 10xxxxxx. With keep 1 and a two-byte letter, cut
    // steps back from 1 to 0. The text is longer than keep here, so text[cut] is in range.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "... " + size;
}

// ---- damaged files ----

std::string jsonFaultText(const dev::JsonParseError& err)
{
    // Both phrases continue a sentence that has just named the file; keepDamagedFile puts them
    // after the name.
    if (err.tooDeep)
        return "is nested deeper than " + std::to_string(dev::kMaxJsonDepth) + " levels";
    return "cannot be decoded at byte " + std::to_string(err.position);
}

namespace {

struct DamagedFileAlerts {
    bool held = false;
    std::vector<std::string> waiting;
};

DamagedFileAlerts& damagedFileAlerts()
{
    static DamagedFileAlerts alerts;
    return alerts;
}

struct FailingWrite {
    std::string fileName;
    std::function<bool()> retry;
};

// One timer serves all files. loop remembers which event loop issued it, since the handle means
// nothing to another loop.
struct FailingWrites {
    std::vector<FailingWrite> files;
    dev::TimerHandle timer;
    const dev::EventLoop* loop = nullptr;
};

FailingWrites& failing()
{
    static FailingWrites state;
    return state;
}

void alertDamagedFile(const std::string& message)
{
    auto& alerts = damagedFileAlerts();
    if (alerts.held)
        alerts.waiting.push_back(message);
    else
        showAlert({ .title = std::nullopt, .msg = message, .buttons = std::nullopt, .handler = {} });
}

} // namespace

// Returns the name the file is kept under, or nothing when it could not be kept; the user is
// alerted either way, at once or when held alerts are shown.
std::optional<std::string> keepDamagedFile(const tDamagedFile& file)
{
    ScopedTrace trace("keepDamagedFile", "LIB");
    const std::string named = file.what + " " + file.fileName + " " + file.why;
    auto kept = dev::files().keepAside(file.folder, file.fileName, file.suffix, file.how);
    if (!kept) {
        print("ERROR: " + named + "; it could not be kept aside: " + kept.error());
        alertDamagedFile("The " + named + "; " + file.goesOn + ".");
        return std::nullopt;
    }
    print("ERROR: " + named + "; it is kept as " + *kept);
    alertDamagedFile("The " + named + ". It is kept as " + *kept + "; " + file.goesOn + ".");
    return *kept;
}

void resetDamagedFileAlerts()
{
    damagedFileAlerts() = DamagedFileAlerts {};
    // The writes still failing go with them: their retry timer is the loop's, and the
    // loop of a new run starts without it.
    auto& writes = failing();
    // The timer is cancelled only on the loop that made it. The stored pointer is compared, not
    // followed, so the earlier loop need not exist any more.
    if (dev::hasPlatform() && writes.loop == &dev::loop())
        dev::loop().cancel(writes.timer);
    writes = FailingWrites {};
}

void holdDamagedFileAlerts()
{
    ScopedTrace trace("holdDamagedFileAlerts", "LIB");
    auto& alerts = damagedFileAlerts();
    alerts.held = true;
    alerts.waiting.clear();
    // A start begins with no write known to fail, and the retries of an earlier start in
    // this process end.
    auto& writes = failing();
    if (writes.loop && dev::hasPlatform() && writes.loop == &dev::loop())
        dev::loop().cancel(writes.timer);
    writes = {};
}

void showDamagedFileAlerts()
{
    ScopedTrace trace("showDamagedFileAlerts", "LIB");
    auto& alerts = damagedFileAlerts();
    // Must be cleared first, or alertDamagedFile would put the messages back into waiting.
    alerts.held = false;
    // exchange empties the list and hands the old one to the loop, so alerts raised meanwhile
    // cannot disturb the walk.
    for (const std::string& message : std::exchange(alerts.waiting, {}))
        alertDamagedFile(message);
}

void alertFileProblem(const std::string& message)
{
    print("ERROR: " + message);
    alertDamagedFile(message);
}

// ---- files that cannot be written ----

namespace {

void retryFailedWrites()
{
    ScopedTrace trace("retryFailedWrites", "LIB");
    // Each retry reports its own outcome, which may change the list.
    std::vector<FailingWrite> now = failing().files;
    // Walking the copy also keeps a running retry alive when reportWriteFailure replaces the
    // stored one.
    for (const FailingWrite& f : now) {
        // A retry that has already noted its own success is off the list by now, and this second
        // note finds nothing to do.
        if (f.retry && f.retry())
            noteWriteSuccess(f.fileName);
    }
}

} // namespace

// The file name identifies a failure. The user is alerted at the first one; repeated failures
// replace the retry function and are just logged until the file has been written.
void reportWriteFailure(const std::string& what, const std::string& fileName, const std::string& error,
                        std::function<bool()> retry)
{
    auto& state = failing();
    print("ERROR: the " + what + " could not be written to " + fileName + ": " + error);
    auto known = std::find_if(state.files.begin(), state.files.end(),
                              [&fileName](const FailingWrite& f) { return f.fileName == fileName; });
    if (known != state.files.end()) {
        known->retry = std::move(retry);
        return;
    }
    state.files.push_back({ fileName, std::move(retry) });
    alertDamagedFile("The " + what + " could not be written to " + fileName + " (" + error +
                     "). The terminal keeps it in memory and tries again every " + std::to_string(kWriteRetryMs / 1000) +
                     " seconds; until it is written, do not switch the terminal off. Make room on the device or check its "
                     "documents folder.");
    if (!dev::hasPlatform())
        return;
    auto& loop = dev::loop();
    // A running timer is left alone, so a new failure neither starts a second one nor delays the
    // retries already due.
    if (state.loop != &loop || !loop.isActive(state.timer)) {
        state.loop = &loop;
        state.timer = loop.setInterval(kWriteRetryMs, retryFailedWrites);
    }
}

void noteWriteSuccess(const std::string& fileName)
{
    auto& state = failing();
    auto known = std::find_if(state.files.begin(), state.files.end(),
                              [&fileName](const FailingWrite& f) { return f.fileName == fileName; });
    if (known == state.files.end())
        return;
    state.files.erase(known);
    print(fileName + " is written again");
    // With the last entry gone the timer has no work; the next failure starts a new one.
    if (state.files.empty() && dev::hasPlatform() && state.loop == &dev::loop())
        dev::loop().cancel(state.timer);
}

// The outcome passes through unchanged, so a write can be wrapped in this call; retry is dropped
// on success.
dev::Status noteWrite(dev::Status outcome, const std::string& what, const std::string& fileName,
                      std::function<bool()> retry)
{
    if (outcome)
        noteWriteSuccess(fileName);
    else
        reportWriteFailure(what, fileName, outcome.error(), std::move(retry));
    return outcome;
}

std::vector<std::string> failingWrites()
{
    std::vector<std::string> names;
    for (const FailingWrite& f : failing().files)
        names.push_back(f.fileName);
    return names;
}

// ---- Base64 ----

std::string base64encode(std::string_view bytes)
{
    return dev::base64::encode(bytes);
}

std::optional<std::string> base64decode(std::string_view text)
{
    return dev::base64::decode(text);
}

// ---- debug dump ----

namespace {

// seen is not cleared on the way back up, so a table that contains itself ends the walk, and one
// reachable by two paths is opened once and then just named.
void dumpEntries(const Table* t, const std::string& indent, std::unordered_set<const Table*>& seen, std::size_t depth)
{
    if (!seen.insert(t).second) {
        print(indent + "*" + identityText(t));
        return;
    }
    // Deeper tables are named, not opened: the dump stays short and the walk shallow.
    if (depth >= kMaxValueDepth) {
        print(indent + "...");
        return;
    }
    for (const auto& [k, v] : t->entries()) {
        const std::string key = toText(k);
        if (v.isTable()) {
            print(indent + "[" + key + "] => " + identityText(v.asTable().get()) + " {");
            // "[key] => " takes the key's length + 6 characters, so the closing brace stands under
            // the table's name and the entries 2 further in.
            dumpEntries(v.asTable().get(), indent + std::string(key.size() + 8, ' '), seen, depth + 1);
            print(indent + std::string(key.size() + 6, ' ') + "}");
        } else if (v.isString()) {
            print(indent + "[" + key + "] => \"" + v.asString() + "\"");
        } else {
            print(indent + "[" + key + "] => " + toText(v));
        }
    }
}

} // namespace

// The outermost table counts as depth 1. A value that is not a table prints as its text, and an
// empty print ends both forms.
void print_r(const Value& value)
{
    std::unordered_set<const Table*> seen;
    if (value.isTable()) {
        print(identityText(value.asTable().get()) + " {");
        dumpEntries(value.asTable().get(), "  ", seen, 1);
        print("}");
    } else {
        print("  " + toText(value));
    }
    print();
}

// Converted to a Value first, so JSON and values print in the same form.
void print_r(const dev::Json& value)
{
    print_r(fromJson(value));
}

} // namespace lib
