#pragma once
// `logging`: the debug log file "varnoydebuglog.txt" in documents. Captured lines are
// appended in batches, so the file only ever grows, and it is cut back to its last fifth
// through a temporary file that replaces it in one rename.
#include "device/result.h"

#include <cstdint>
#include <functional>
#include <string>

namespace logging {

// The mailbox that e-mailed logs go to; a build setting.
#ifndef VARNOY_LOG_EMAIL_RECIPIENT
#define VARNOY_LOG_EMAIL_RECIPIENT "support@varnoy.example"
#endif
inline constexpr const char* kLogEmailRecipient = VARNOY_LOG_EMAIL_RECIPIENT;

inline constexpr const char* kTempLogFile = "tmp_log.txt";
inline constexpr const char* kLogTimeFile = "logtime.txt";

void load();

// Appends the buffer when it holds more than Globals.maxDebugTableSize lines, counting the
// "DEBUG LOG LENGTH: " line it prints first.
void saveLog();
// Appends whatever is buffered, however little (at exit and after an unhandled error).
void flushLog();
// Cuts the file when it is larger than Globals.maxDebugLogSize: what follows the first line
// break at or after 80 % of the file is kept.
void truncateLog();
// Uploads the log to the till.
void sendLog();
// Opens the e-mail composer with the log attached.
void emailLog();
void createLogs();
void deleteLogs();

// The header of a sent or e-mailed log: version, protocol, model, platform, architecture.
std::string logHeader();
// The upload's file name on the till: machine name, device id (its last 20 characters) and
// log file name, keeping only ASCII letters, digits, "_" and ".".
std::string uploadTargetName();

// How a file upload to the till reports back; installed by the till link.
using UploadCompletion = std::function<void()>;
using FileUploader = std::function<void(const std::string& path, const std::string& data, bool silent,
                                        UploadCompletion completion)>;
void setFileUploader(FileUploader uploader);

} // namespace logging
