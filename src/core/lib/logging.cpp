/*
 * Moves captured lines from Globals.VYDEBUGLOG into the log file, keeps that file near its size
 * limit and passes it on by upload or e-mail. saveLog and flushLog cut the file first and then
 * append through appendBuffer, the one place that empties the buffer. sendLog and emailLog begin
 * with saveLog, so a buffer at or under its line limit stays in memory and is not part of what
 * goes out. The upload itself is a function that setFileUploader must install before sendLog can
 * deliver anything.
 */
#include "core/lib/logging.h"

#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/email.h"
#include "device/platform.h"

#include <cmath>

namespace logging {

namespace {

constexpr const char* kTag = "LOGGING";

FileUploader& uploader()
{
    static FileUploader u;
    return u;
}

// Appends every buffered line, each ended by a line break, and empties the buffer.
dev::Status appendBuffer()
{
    std::string text;
    for (const auto& line : Globals.VYDEBUGLOG) {
        text += line;
        text += '\n';
    }
    dev::Status st = dev::files().append(dev::Folder::Documents, Globals.debugLogFile, text);
    // The buffer is emptied only after a successful append, so lines that could not be written
    // stay for the next attempt.
    if (st)
        Globals.VYDEBUGLOG = {};
    return st;
}

// The end of the id is kept, not its start: a 36-character id gives characters 16 to 35. An empty
// id becomes "_", which the filter in uploadTargetName lets through.
std::string deviceIdentifier()
{
    std::string id = dev::platform().info().deviceId;
    if (id.empty())
        return "_";
    return id.size() > 20 ? id.substr(id.size() - 20) : id;
}

} // namespace

void load()
{
    lib::ScopedTrace trace("load", kTag);
}

// Replaces any earlier uploader; an empty function puts sendLog back on its alert path.
void setFileUploader(FileUploader u)
{
    uploader() = std::move(u);
}

void saveLog()
{
    const std::size_t count = Globals.VYDEBUGLOG.size();
    lib::print("DEBUG LOG LENGTH: ", count);
    // The size is read again here because the print above may itself have added a line; the
    // printed count is the one from before it.
    if (Globals.VYDEBUGLOG.size() <= Globals.maxDebugTableSize)
        return;
    truncateLog();
    if (dev::Status st = appendBuffer(); !st) {
        lib::print("File open error: ", st.error());
        return;
    }
    lib::print(">> Wrote to Debug Logs...");
}

// Has no line threshold, unlike saveLog. The size check runs before the append, so the file can
// stand over its limit by one batch until the next call.
void flushLog()
{
    if (Globals.VYDEBUGLOG.empty())
        return;
    truncateLog();
    if (dev::Status st = appendBuffer(); !st)
        lib::print("File open error: ", st.error());
}

void truncateLog()
{
    const auto& files = dev::files();
    auto info = files.info(dev::Folder::Documents, Globals.debugLogFile);
    // A missing file and one exactly at the limit are both left alone.
    if (!info || info->size <= Globals.maxDebugLogSize)
        return;
    const double exactOffset = static_cast<double>(info->size) * 0.8;
    // For a file of 1,000,003 bytes the exact offset is 800,002.4 and the search starts at byte
    // 800,002.
    const auto offset = static_cast<std::size_t>(std::floor(exactOffset));
    lib::print("Log file is too big .. " + std::to_string(info->size) + ". MAX " + std::to_string(Globals.maxDebugLogSize)
               + " , truncating first..." + lib::numberText(exactOffset) + " bytes");
    auto text = files.read(dev::Folder::Documents, Globals.debugLogFile);
    if (!text) {
        lib::print("Error opening log file for truncating: " + text.error());
        return;
    }
    // The line that starts at or crosses the offset goes with the older text.
    const std::size_t lineEnd = text->find('\n', offset);
    // With no line break from the offset on, nothing is kept. One call makes one cut, so a file
    // more than five times the limit can still be over it afterwards.
    const std::string kept = lineEnd == std::string::npos ? std::string() : text->substr(lineEnd + 1);
    if (dev::Status st = files.write(dev::Folder::Documents, kTempLogFile, kept); !st) {
        lib::print("Error opening temp log file for writing: " + st.error());
        return;
    }
    // One rename replaces the log, so a kill at any moment leaves either the old or the cut log.
    if (dev::Status st = files.rename(dev::Folder::Documents, kTempLogFile, Globals.debugLogFile); !st)
        lib::print("Error reopening log file for writing: " + st.error());
}

// Each field ends with a line break, the last one too, so sendLog can put the log text straight
// after it.
std::string logHeader()
{
    return "Version: " + Globals.szVersionString + "\n" + "Protocol: " + lib::numberText(Globals.nProtocolInUse) + "\n"
        + "Device Model: " + Globals.model + "\n" + "Platform: " + Globals.platformName + " (" + Globals.platformVersion
        + ")\n" + "Architecture: " + Globals.architecture + "\n";
}

// "Till #4", "ab-12" and "varnoydebuglog.txt" give "Till4.ab12.varnoydebuglog.txt". The test goes
// byte by byte, so a UTF-8 letter outside ASCII disappears completely.
std::string uploadTargetName()
{
    const std::string raw = Globals.szMachineName + "." + deviceIdentifier() + "." + Globals.debugLogFile;
    std::string out;
    for (char c : raw) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (keep)
            out.push_back(c);
    }
    return out;
}

void sendLog()
{
    lib::ScopedTrace trace("sendLog", kTag);
    lib::print("LG.sendlog");
    saveLog();
    // saveLog returns before its own cut when the buffer is small, so the file is checked here as
    // well.
    truncateLog();
    const std::string header = logHeader();
    lib::print(header);
    auto text = dev::files().read(dev::Folder::Documents, Globals.debugLogFile);
    if (!text) {
        lib::print("Cannot read file");
        return;
    }
    std::string log = std::move(*text);
    // Keeps the newest bytes when the file is still too large: with a limit of 1,000 a log of
    // 1,500 bytes is sent from byte 500, possibly in the middle of a line. The header is not
    // counted.
    if (log.size() > Globals.maxDebugLogSize)
        log = log.substr(log.size() - Globals.maxDebugLogSize);
    const std::string path = "Socket Config\\" + uploadTargetName();
    if (!uploader()) {
        lib::print("Cannot send log: the till link has not given the log its upload");
        lib::showAlert({});
        return;
    }
    // The completion captures nothing, so it stays valid if the uploader calls it after sendLog
    // has returned.
    uploader()(path, header + log, false,
               [] { lib::showAlert({ .title = language::get(74), .msg = language::get(388), .buttons = std::nullopt, .handler = {} }); });
}

void emailLog()
{
    lib::ScopedTrace trace("emailLog", kTag);
    saveLog();
    const std::string body = logHeader() + "\n"
        + "Please include any relevant information and description of the problem before submitting:\n"
        + "If you experienced a 'crash' or 'lockup', please include the time & date of the problem.\n";
    lib::print(body);
    dev::EmailMessage message;
    message.to = { kLogEmailRecipient };
    message.subject = "Varnoy Debug Log File";
    message.body = body;
    // The attachment names the file instead of carrying its text, so saveLog has to run before
    // this point.
    message.attachments = { { dev::Folder::Documents, Globals.debugLogFile, "text/plain" } };
    auto sent = dev::composeEmail(dev::files(), message, dev::platform().clock().wallTime());
    if (!sent)
        lib::print("Cannot open the e-mail composer: " + sent.error());
    // Called for success and failure alike; the print above only adds the reason to the console.
    lib::showEmailOutcome(sent, 661);
}

void createLogs()
{
    lib::print(">> Creating Log File...");
    // The time is taken once, in whole units, so the log's first line, the time file and
    // Globals.debugLogCreated agree. The two writes are independent: if one fails, the other is
    // still tried.
    const std::string now = std::to_string(static_cast<long long>(dev::platform().clock().wallTime()));
    const auto& files = dev::files();
    // Ended by a line break, so the first batch appended after it starts a line of its own.
    if (dev::Status st = files.write(dev::Folder::Documents, Globals.debugLogFile, now + "\n"); !st)
        lib::print("Error creating log file: " + st.error());
    if (dev::Status st = files.write(dev::Folder::Documents, kLogTimeFile, now); !st)
        lib::print("Error creating log time file: " + st.error());
    Globals.debugLogCreated = now;
}

// Removes each file on its own, whatever happened to the other. Lines still in the buffer and
// Globals.debugLogCreated are left as they are.
void deleteLogs()
{
    const auto& files = dev::files();
    if (dev::Status st = files.remove(dev::Folder::Documents, Globals.debugLogFile))
        lib::print(">> Log File Deleted");
    else
        lib::print(">> Attempted to delete Log File ... Log File does not exist...", st.error());
    if (dev::Status st = files.remove(dev::Folder::Documents, kLogTimeFile))
        lib::print(">> Log File TimeStamp Deleted");
    else
        lib::print(">> Attempted to delete Log File TimeStamp... File does not exist...", st.error());
}

} // namespace logging
