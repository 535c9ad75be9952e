#pragma once
// `journal`: the terminal's audit trail, one file per day, "journals/DDMMYYYY.vyjnl" in the
// documents folder. Entries gather in memory and are appended to the day's file at each
// flush, so a sale in progress costs no file writes per line. The day files are kept
// `keepJournalsFor` days, uploaded to the till once a day and on demand, or e-mailed.
//
// One entry is one line: "|" separates the fields, so "|", CR and LF inside a field are
// replaced (by "/" and blanks) before the line is built.
#include "core/lib/libvalue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace journal {

void load();
// Makes sure the journal folder exists and adds the "Started" entry.
void init();
// One line: text padded to 40 bytes | kind or "none" | quantity or 0 | value or 0 | HH:MM:SS.
// The first entry of a new day closes the previous day: flush, daily upload, rotation.
void addEntry(const std::optional<std::string>& text, const std::optional<std::string>& kind = std::nullopt,
              const lib::Value& quantity = {}, const lib::Value& value = {});
// Appends the waiting lines to the current day's file; they stay waiting when that fails.
void flushJournal();
// Removes day files older than keepJournalsFor days.
void checkRotate();
// Uploads every day file to the till; silent runs end without the final alert.
void sendToTill(bool silent);
// One step of an upload run.
void processPendingQueue();
// The platform's e-mail composer with every day file attached.
void emailJournals();

// How an upload run reaches the till. Each operation calls `done` exactly once when it has
// ended, whether it succeeded or not, so one bad file never stalls the run.
struct tUploader {
    std::function<void(const std::string& path, std::function<void()> done)> newFolder;
    std::function<void(const std::string& path, const std::string& data, bool silent, std::function<void()> done)> sendFile;
};
// Installs the link's uploader; an empty one restores the default, which reports that the
// till's file upload is not available and passes every file over.
void setUploader(tUploader uploader);

// The lines not yet written, and the day being filled (DDMMYYYY, "never" before the first entry).
const std::vector<std::string>& pendingLines();
const std::string& currentFileDate();
// The day file's name in the documents folder for a DDMMYYYY date.
std::string dayFileName(const std::string& date);
// Upload items still waiting in the current run.
std::size_t pendingUploads();
// A field as it is written: "|" becomes "/", CR and LF become blanks.
std::string fieldSafe(std::string_view text);

} // namespace journal
