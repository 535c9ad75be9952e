/*
 * Collects journal lines in memory and appends them to a file named after the day being filled.
 * Every entry passes through addEntry, which flushes the waiting lines when the local date has
 * changed; flushJournal writes them out and empties the list. Both work on one shared state, which
 * load resets, dropping lines not yet flushed, so load comes before init and its "Started" entry.
 */
#include "modules/journal.h"

#include "device/clock.h"
#include "device/platform.h"
#include "modules/globaldata.h"
#include "modules/lib.h"

#include <ctime>

namespace journal {

namespace {

constexpr const char* kTag = "JOURNAL";

// The date "never" marks that no day has been chosen yet; the first entry or flush replaces it.
struct JournalState {
    std::vector<std::string> JOURNALDATA;
    std::string currentFileDate = "never";
};

JournalState& state()
{
    static JournalState s;
    return s;
}

std::tm localNow()
{
    return dev::localTime(dev::platform().clock().wallTime());
}

std::string today()
{
    const std::tm tm = localNow();
    char buf[16];
    std::strftime(buf, sizeof buf, "%d%m%Y", &tm);
    return buf;
}

// A nil quantity or value is written as 0, so the line keeps its five fields.
std::string fieldText(const lib::Value& v)
{
    return v.isNil() ? std::string("0") : lib::toText(v);
}

// The folder part of journalPath, with the separators the device layer uses.
std::string journalFolder()
{
    std::string path = Globals.journalPath;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // Trailing separators go because dayFileName adds its own: "data\journals\" becomes
    // "data/journals".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // A path that is empty or made of separators alone falls back to "journals".
    return path.empty() ? std::string("journals") : path;
}

} // namespace

void load()
{
    lib::ScopedTrace trace("load", kTag);
    state() = JournalState {};
}

std::string dayFileName(const std::string& date)
{
    return journalFolder() + "/" + date + ".vyjnl";
}

void init()
{
    lib::ScopedTrace trace("init", kTag);
    // A failure here is logged and start-up goes on; the entry below waits in memory either way.
    if (auto st = dev::files().makeDirectory(dev::Folder::Documents, journalFolder()); !st)
        lib::print("ERROR: creating the journal folder - " + st.error());
    addEntry("Started", "info", lib::Value(Globals.szVersionString), lib::Value(0));
}

void addEntry(const std::optional<std::string>& text, const std::optional<std::string>& kind,
              const lib::Value& quantity, const lib::Value& value)
{
    auto& s = state();
    const std::string date = today();
    if (s.currentFileDate == "never") {
        s.currentFileDate = date;
    } else if (s.currentFileDate != date) {
        // The previous day's lines belong in the previous day's file.
        flushJournal();
        // The date moves on only after the flush, since flushJournal takes the file name from it.
        s.currentFileDate = date;
    }
    std::string line = text.value_or("");
    // Padding counts bytes: "Started" gets 33 spaces. Longer text is kept whole, not cut.
    if (line.size() < 40)
        line.append(40 - line.size(), ' ');
    const std::tm tm = localNow();
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    line += "|" + kind.value_or("none") + "|" + fieldText(quantity) + "|" + fieldText(value) + "|" + clock + "\n";
    s.JOURNALDATA.push_back(line);
    lib::print("JOURNAL: " + line);
}

void flushJournal()
{
    auto& s = state();
    if (s.currentFileDate == "never")
        s.currentFileDate = today();
    std::string text;
    for (const auto& line : s.JOURNALDATA)
        text += line;
    if (auto st = dev::files().append(dev::Folder::Documents, dayFileName(s.currentFileDate), text); !st) {
        lib::print("ERROR: writing to journal - " + st.error());
        return;
    }
    // Reached only after a successful append, so lines that could not be written stay for the next
    // flush.
    s.JOURNALDATA.clear();
}

const std::vector<std::string>& pendingLines()
{
    return state().JOURNALDATA;
}

const std::string& currentFileDate()
{
    return state().currentFileDate;
}

} // namespace journal
