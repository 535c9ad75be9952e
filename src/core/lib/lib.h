#pragma once
// `lib`: the small operations every module uses: alerts, text tests, truth values, Base64,
// deep copies, price comparison, date arithmetic, JSON files in the documents folder and
// debug dumps. Printing and tracing are in libtrace.h, the dynamic value in libvalue.h.
#include "core/lib/dialogtypes.h"
#include "core/lib/libtrace.h"
#include "core/lib/libvalue.h"
#include "device/files.h"
#include "device/json.h"
#include "device/result.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lib {

// ---- alerts ----

struct tAlertParams {
    std::optional<std::string> title;                 // default UI text 65 "Error"
    std::optional<std::string> msg;                   // default UI text 194
    std::optional<std::vector<std::string>> buttons;  // default one "OK"
    AlertHandler handler;                             // default nullOnComplete
};

// Shows the alert dialog; the handler gets {action "clicked", index from 1} after the
// alert has removed itself.
void showAlert(const tAlertParams& params = {});

// Tells the clerk where a composed e-mail went: UI text whereText with its place filled by
// the message file's full path, or, when it could not be written, why.
void showEmailOutcome(const dev::Result<std::string>& written, int whereText);

// The six hexadecimal digits RRGGBB as three components in 0..1; nothing for other text.
std::optional<std::array<double, 3>> convertHexToRGB(std::string_view hex);

// ---- text ----

std::string strip(std::string_view text);
bool endswith(std::string_view text, std::string_view suffix);
// From the 1-based byte position start on, the text begins with the prefix.
bool startswith(std::string_view text, std::string_view prefix, long start = 1);
// Byte positions at which the part begins; overlaps count; 0 for an empty part.
std::size_t countInString(std::string_view text, std::string_view part);
// "true"/"false" in any case, or a truth value, as a truth value; anything else nothing.
std::optional<bool> toBoolean(const Value& value);
std::optional<bool> toBoolean(std::string_view text);

// ---- values ----

// Equal within the currency's precision: |a - b| <= 1 / (10^currencyDP + 1).
bool comparePrice(double a, double b);

// ---- dates ----

struct tDate {
    int day = 1;
    int month = 1;
    int year = 1970;
};

bool IsLeapYear(int year);
// Days from b to a (positive when a is later); an impossible date is an error value with
// "invalid month paramter" or "invalid day paramter".
dev::Result<long> dateDiffInDays(const tDate& a, const tDate& b);

// ---- files ----

bool doesFileExist(const std::string& fileName, dev::Folder folder = dev::Folder::Documents);
// Writes the data as JSON (a JSON text value is written as it stands, unquoted) to the
// documents folder, atomically. Absent data removes the file, or leaves it empty when it
// cannot be removed. True when the file now holds what was asked.
[[nodiscard]] bool saveJsonFile(const std::optional<dev::Json>& data, const std::string& fileName);
// The decoded file, or nothing when it is missing, empty, a single blank or not JSON. A
// file that is not JSON (or nested too deeply, or larger than kMaxStateFileBytes) is kept
// aside as "<name>.damaged" and reported.
std::optional<dev::Json> readJsonFile(const std::string& fileName);

// ---- state files ----

// The JSON files the terminal keeps for itself (the message queue, the receipt store, the
// sale and lock states, the card booking, the sale outcome, the menu file) hold kilobytes. A
// file larger than this is damaged or not the terminal's, and is not read: decoding it would
// take many times its size in memory.
inline constexpr std::size_t kMaxStateFileBytes = 16u * 1024u * 1024u;

struct tStateText {
    enum class Outcome { Read, Missing, TooLarge, Failed };
    Outcome outcome = Outcome::Missing;
    std::string text;   // when read
    std::string error;  // otherwise: the system's text, or for TooLarge why, as the user is told
};
// A state file's text, read only when it holds at most kMaxStateFileBytes.
tStateText readStateText(const std::string& fileName, dev::Folder folder = dev::Folder::Documents);
// What the log shows of a file's text: its first bytes and its size, never the whole of a
// large one (a queue holds the guests' payments, and a damaged file may be any size).
std::string logExcerpt(std::string_view text, std::size_t keep = 160);

// ---- damaged files ----

struct tDamagedFile {
    dev::Folder folder = dev::Folder::Documents;
    std::string what;      // what the file is to the terminal: "menu file"
    std::string fileName;
    std::string suffix;    // added to the name it is kept under: ".bad"
    std::string why;       // what is wrong with it: "cannot be decoded"
    std::string goesOn;    // what the terminal does without it: "the default menus are in use"
    dev::KeepBy how = dev::KeepBy::Moving;
};

// Why a file's JSON did not decode, as the user is told it: "is nested deeper than ...".
std::string jsonFaultText(const dev::JsonParseError& err);
// Keeps a file that cannot be trusted aside (see dev::Files::keepAside) and tells the user
// once: the log at once, an alert when the screen is up. Gives the name the file was kept
// under, or nothing when it could not be kept.
std::optional<std::string> keepDamagedFile(const tDamagedFile& file);
// Until showDamagedFileAlerts, the alerts of damaged files wait: start-up reads its files
// before there is a screen to show an alert on.
void holdDamagedFileAlerts();
// Shows the alerts that waited, and any later one at once.
void showDamagedFileAlerts();
// Shown at once again, with none waiting; no write is counted as failing.
void resetDamagedFileAlerts();

// ---- files that cannot be written ----

// How often a write that failed is tried again.
inline constexpr long kWriteRetryMs = 30'000;
// A file whose content the terminal holds in memory (the journal, the queue of messages for
// the till) could not be written (a full disk, a read-only folder, a file-size limit). The
// clerk is told once, as for a damaged file, until a write of it succeeds again; meanwhile
// `retry` runs every kWriteRetryMs and answers whether the file is written now.
void reportWriteFailure(const std::string& what, const std::string& fileName, const std::string& error,
                        std::function<bool()> retry);
// A write of the file succeeded: a failure reported for it is over.
void noteWriteSuccess(const std::string& fileName);
// The outcome of a write, reported by one of the two above; given back.
dev::Status noteWrite(dev::Status outcome, const std::string& what, const std::string& fileName,
                      std::function<bool()> retry);
// The files whose writes are failing now.
std::vector<std::string> failingWrites();
// A problem with the terminal's files that the clerk must see, shown (or held until the
// screen is up) as the alerts of damaged files are.
void alertFileProblem(const std::string& message);

// ---- Base64 ----

std::string base64encode(std::string_view bytes);
// Nothing for text outside the standard alphabet.
std::optional<std::string> base64decode(std::string_view text);

// ---- debug dump ----

// Prints a readable dump of the value; a table met again shows as "*" and its identity.
void print_r(const Value& value);
void print_r(const dev::Json& value);

} // namespace lib
