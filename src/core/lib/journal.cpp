/*
 * Collects journal lines in memory, appends them to the file of the day they belong to, and
 * uploads or e-mails those files. The lines, the day being filled and the upload queue share one
 * JournalState, whose currentFileDate decides where a flush writes. An upload run is a chain of
 * steps: sendToTill fills the queue, processPendingQueue does one piece of work, and stepDone sets
 * a timer for the next. Uploads and e-mails flush first, so that lines still in memory can go
 * along.
 */
#include "core/lib/journal.h"

#include "core/lib/lib.h"
#include "core/lib/queue.h"
#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/clock.h"
#include "device/email.h"
#include "device/platform.h"

#include <cctype>
#include <ctime>
#include <regex>

namespace journal {

namespace {

constexpr const char* kTag = "JOURNAL";
constexpr const char* kTillFolder = ".\\Socket Config\\Journals";

struct tUploadItem {
    std::string Filename;  // the name on the till
    std::string FullPath;  // the file's name in the documents folder
};

// currentFileDate names the day the waiting lines belong to and stays "never" until the first
// entry or flush. A non-empty pendingSend makes sendToTill refuse a second run.
struct JournalState {
    std::vector<std::string> JOURNALDATA;
    std::string currentFileDate = "never";
    bool bSilent = false;
    bool createdFolder = false;
    Queue<tUploadItem> pendingSend;
};

JournalState& state()
{
    static JournalState s;
    return s;
}

// Kept apart from JournalState so that load() can reset the journal without dropping an installed
// uploader.
tUploader& uploader()
{
    static tUploader u;
    return u;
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

std::string fieldText(const lib::Value& v)
{
    lib::ScopedTrace trace("fieldText", kTag);
    if (v.isNil())
        return "0";
    // A negative zero (the void of a free line) is written as the 0 it is.
    if (v.isNumber() && v.asNumber() == 0)
        return "0";
    return fieldSafe(lib::toText(v));
}

// The folder part of journalPath, with the separators the device layer uses.
std::string journalFolder()
{
    std::string path = Globals.journalPath;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // Callers add their own "/", so trailing separators go. A path of separators alone becomes
    // empty and falls back to the default folder below.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path.empty() ? std::string("journals") : path;
}

// Day files of the folder, in the order of the listing: eight digits then ".vyjnl".
std::vector<std::string> dayFiles()
{
    std::vector<std::string> names;
    auto listed = dev::files().list(dev::Folder::Documents, journalFolder());
    if (!listed)
        return names;
    static const std::regex dayFile("[0-9]{8}\\.vyjnl");
    for (const auto& entry : *listed) {
        std::smatch m;
        if (!entry.isDirectory && std::regex_search(entry.name, m, dayFile))
            names.push_back(entry.name);
    }
    return names;
}

std::string deviceIdentifier()
{
    std::string id = dev::hasPlatform() ? dev::platform().info().deviceId : std::string();
    if (id.empty())
        id = "_";
    if (id.size() > 20)
        id = id.substr(id.size() - 20);
    return id;
}

// Puts the machine name and device identifier before the day file's name, so files of one date
// from different terminals can be told apart. With machine "Till 1" and no device identifier,
// "01022024.vyjnl" becomes "Till1._.01022024.vyjnl".
std::string tillFileName(const std::string& fileName)
{
    const std::string raw = Globals.szMachineName + "." + deviceIdentifier() + "." + fileName;
    std::string out;
    for (unsigned char c : raw) {
        if (std::isalnum(c) && c < 128)
            out += static_cast<char>(c);
        else if (c == '_' || c == '.')
            out += static_cast<char>(c);
    }
    return out;
}

// Serves as the `done` of the upload operations. The next step goes through a timer instead of a
// direct call, so a `done` called at once, as the default operations do, does not nest the whole
// queue on the stack.
void stepDone()
{
    lib::print("sentJournalCallback");
    SetCommState({ .inBackgroundComms = false });
    dev::loop().setTimeout(Globals.receiveTimerInterval, processPendingQueue);
}

void defaultNewFolder(const std::string& path, std::function<void()> done)
{
    lib::print("journal upload: the till's folder request is not available; folder", path, "not made");
    done();
}

void defaultSendFile(const std::string& path, const std::string&, bool, std::function<void()> done)
{
    lib::print("journal upload: the till's file upload is not available;", path, "not sent");
    done();
}

} // namespace

std::string fieldSafe(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c == '|')
            c = '/';
        else if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// Lines not yet flushed and the upload queue are forgotten too, so lines worth keeping must be
// flushed before.
void load()
{
    lib::ScopedTrace trace("load", kTag);
    state() = JournalState {};
}

void setUploader(tUploader u)
{
    uploader() = std::move(u);
}

std::string dayFileName(const std::string& date)
{
    return journalFolder() + "/" + date + ".vyjnl";
}

void init()
{
    lib::ScopedTrace trace("init", kTag);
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
        if (Globals.bSendJournalGoesToTillDaily) {
            lib::print("Daily Journal Send");
            sendToTill(true);
        }
        checkRotate();
        // Set last, because flushJournal, also called inside sendToTill, takes the file name from
        // currentFileDate and would otherwise write the old lines to the new day's file.
        s.currentFileDate = date;
    }
    std::string line = fieldSafe(text.value_or(""));
    // Shorter text is filled up and longer text is not cut: "Started" has 7 bytes and gets 33
    // blanks.
    if (line.size() < 40)
        line.append(40 - line.size(), ' ');
    const std::tm tm = localNow();
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    // With no kind, quantity or value, an entry made at five past nine in the morning ends in
    // "|none|0|0|09:05:00".
    line += "|" + fieldSafe(kind.value_or("none")) + "|" + fieldText(quantity) + "|" + fieldText(value) + "|" + clock + "\n";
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
    const std::string file = dayFileName(s.currentFileDate);
    if (auto st = dev::files().append(dev::Folder::Documents, file, text); !st) {
        lib::print("ERROR: writing to journal - " + st.error());
        // The lines stay waiting; the retry appends them, and any added meanwhile, whole.
        lib::reportWriteFailure("journal", file, st.error(), [] {
            // flushJournal returns nothing, so success is read from the list it empties; a false
            // result leaves the file on the retry list.
            flushJournal();
            return state().JOURNALDATA.empty();
        });
        return;
    }
    // Cleared only once the append has succeeded; clearing earlier would lose the lines of a
    // failed write.
    s.JOURNALDATA.clear();
    lib::noteWriteSuccess(file);
}

// Age comes from the date in the file's name, not from its time stamp on disk.
void checkRotate()
{
    lib::ScopedTrace trace("checkRotate", kTag);
    auto listed = dev::files().list(dev::Folder::Documents, journalFolder());
    if (!listed) {
        return;
    }
    const std::tm now = localNow();
    const lib::tDate todayDate { now.tm_mday, now.tm_mon + 1, now.tm_year + 1900 };
    static const std::regex dated("([0-9]{2})([0-9]{2})([0-9]{4})\\.vyjnl");
    for (const auto& entry : *listed) {
        lib::print("Found file: " + entry.name);
        std::smatch m;
        if (entry.isDirectory || !std::regex_search(entry.name, m, dated))
            continue;
        const lib::tDate fileDate { std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]) };
        lib::print("filedate is " + m[1].str() + "/" + m[2].str() + "/" + m[3].str());
        auto diff = lib::dateDiffInDays(todayDate, fileDate);
        // A name with an impossible date, such as 31022024, yields no difference and counts as 0
        // days old; a future date gives a negative age. With a limit of zero or more, both stay.
        const long age = diff ? *diff : 0;
        lib::print("journal file is " + std::to_string(age) + " days old");
        // The limit itself is still kept: with 30 days, a file 30 days old stays and one of 31
        // goes.
        if (age > static_cast<long>(Globals.keepJournalsFor)) {
            lib::print("too old, removing");
            if (auto st = dev::files().remove(dev::Folder::Documents, journalFolder() + "/" + entry.name); !st)
                lib::print("ERROR: removing " + entry.name + " - " + st.error());
        }
    }
}

void sendToTill(bool silent)
{
    lib::ScopedTrace trace("sendToTill", kTag, lib::Value(silent));
    auto& s = state();
    s.bSilent = silent;
    auto folder = dev::files().info(dev::Folder::Documents, journalFolder());
    // Items still queued mean an earlier run is not finished; starting again would queue the same
    // files twice.
    if (!folder || !folder->isDirectory || s.pendingSend.Length() > 0) {
        return;
    }
    flushJournal();
    for (const auto& name : dayFiles()) {
        tUploadItem item { tillFileName(name), journalFolder() + "/" + name };
        lib::print("Found file: " + name + " target " + item.Filename);
        s.pendingSend.Enqueue(item);
    }
    if (s.pendingSend.Length() == 0) {
        lib::print("no journals to send");
        return;
    }
    s.createdFolder = false;
    processPendingQueue();
}

void processPendingQueue()
{
    auto& s = state();
    // The queue is untouched while comms are busy, so the retry repeats this same step.
    if (AreWeInComms()) {
        lib::print("Comms Busy, will retry sending journals in 10 seconds.");
        dev::loop().setTimeout(10000, processPendingQueue);
        return;
    }
    lib::print("Started processing jounrnal send queue ---");
    const tUploader& u = uploader();
    if (!s.createdFolder) {
        lib::print("Send newFolder command");
        // Set before the outcome is known, so a failed request is not repeated and the files
        // follow regardless.
        s.createdFolder = true;
        (u.newFolder ? u.newFolder : defaultNewFolder)(kTillFolder, stepDone);
        return;
    }
    // The item leaves the queue before it is read, so a missing or empty file is passed over and
    // not tried again in this run.
    if (auto item = s.pendingSend.Dequeue()) {
        lib::print("sending target " + item->Filename + " from " + item->FullPath);
        auto content = dev::files().read(dev::Folder::Documents, item->FullPath);
        if (!content) {
            lib::print("Failed to read file Error:" + content.error());
            stepDone();
        } else if (content->empty()) {
            lib::print("empty journal! " + item->FullPath);
            stepDone();
        } else {
            lib::print("read " + std::to_string(content->size()));
            (u.sendFile ? u.sendFile : defaultSendFile)(std::string(kTillFolder) + "\\" + item->Filename, *content,
                                                        s.bSilent, stepDone);
        }
        return;
    }
    lib::print("Finished sending journals");
    SetCommState({ .inBackgroundComms = false });
    if (s.bSilent) {
        s.bSilent = false;
    } else {
        lib::showAlert({ .title = language::get(74), .msg = language::get(312), .buttons = std::nullopt, .handler = {} });
    }
}

// Flush and rotation come before the listing, so the attachments include the lines just written
// and leave out files past their keeping time.
void emailJournals()
{
    lib::ScopedTrace trace("emailJournals", kTag);
    flushJournal();
    checkRotate();
    dev::EmailMessage message;
    message.subject = "Varnoy Journal Files";
    message.body = "Journal files from:\nDevice Name: " + Globals.szMachineName + "\nVersion: " + Globals.szVersionString
                   + "\nProtocol: " + lib::numberText(Globals.nProtocolInUse) + "\nDevice Model: " + Globals.model
                   + "\nPlatform: " + Globals.platformName + " (" + Globals.platformVersion + ")\nArchitecture: "
                   + Globals.architecture + "\n";
    for (const auto& name : dayFiles())
        message.attachments.push_back({ dev::Folder::Documents, journalFolder() + "/" + name, "text/plain" });
    auto sent = dev::composeEmail(dev::files(), message, dev::platform().clock().wallTime());
    if (!sent)
        lib::print("ERROR: composing the journal e-mail - " + sent.error());
    lib::showEmailOutcome(sent, 662);
}

const std::vector<std::string>& pendingLines()
{
    return state().JOURNALDATA;
}

const std::string& currentFileDate()
{
    return state().currentFileDate;
}

// An item being sent has already left the queue and is not counted.
std::size_t pendingUploads()
{
    return static_cast<std::size_t>(state().pendingSend.Length());
}

} // namespace journal
