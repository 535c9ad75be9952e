#pragma once
// `journal`: the terminal's audit trail, one file per day under "journals/" in documents.
// Entries gather in memory and are appended to the day's file at each flush, so a file
// only ever grows. What stands here: starting the journal, adding entries and flushing.
// The daily upload to the till, the e-mail and the removal of old files come later.
#include "modules/libvalue.h"

#include <optional>
#include <string>
#include <vector>

namespace journal {

void load();
// Makes sure the journal folder exists and adds the "Started" entry.
void init();
// One line: text padded to 40 bytes | kind or "none" | quantity or 0 | value or 0 | HH:MM:SS.
void addEntry(const std::optional<std::string>& text, const std::optional<std::string>& kind = std::nullopt,
              const lib::Value& quantity = {}, const lib::Value& value = {});
// Appends the waiting lines to the current day's file; they stay waiting when that fails.
void flushJournal();

// The lines not yet written, and the day being filled (DDMMYYYY, "never" before the first entry).
const std::vector<std::string>& pendingLines();
const std::string& currentFileDate();
// The day file's name in the documents folder for a DDMMYYYY date.
std::string dayFileName(const std::string& date);

} // namespace journal
