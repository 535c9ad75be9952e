#pragma once
// What the till does with a request: the sync replies from the programming, sales kept on
// tables and checks, payments, locks, bills and print jobs, stored files and uploads.
// No networking here; every call is thread-safe.
#include "programming.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}

namespace sampletill {

inline constexpr const char* kDefaultProtocol = "3.3";
inline constexpr std::size_t kMaxUploadBytes = 64u * 1024 * 1024;
// The terminal a request comes from when none is named.
inline constexpr const char* kThisTerminal = "terminal";
// The terminal the lock command holds a lock for unless told another.
inline constexpr const char* kOtherTerminal = "another terminal";

// A payment the till booked on a table or check, or, while the till remembers card
// payment references, a repeat of a card payment it had booked already (answered as
// before, booked no more).
struct Booking {
    bool isCheck = false;
    std::string number;
    long long amount = 0;  // minor units
    std::string reference;  // the card payment's reference; empty for cash
    bool repeat = false;
};

class TillService {
public:
    explicit TillService(Programming programming);

    // Answers one request line (anything after the handshake but the upload's data) from
    // a terminal; locks are held per terminal.
    std::string handle(std::string_view line, const std::string& terminal = kThisTerminal);
    // The reply that ends a request the clerk abandoned at a question of the till.
    std::string cancelReply(std::string_view tag) const;

    // An upload header: the number of data bytes to read next, or the refusal to send.
    std::variant<std::size_t, std::string> uploadSize(std::string_view header) const;
    std::string handleUpload(std::string_view header, std::string_view data);

    void setProtocol(std::string version);
    std::string protocol() const;
    // Off (the default) books every payment it accepts, a repeated card reference too, as
    // a till may; on answers a reference it booked before as it did then.
    void setRememberReferences(bool remember);
    bool remembersReferences() const;
    // Puts open tables, checks, stock and stored files back as the data folder has them.
    void reset();
    // Writes uploads below this folder as well as keeping them in memory.
    void setUploadFolder(std::filesystem::path folder);
    void setNoteListener(std::function<void(const std::string&)> listener);

    // For the control commands and tests.
    std::string describeOpenChecks() const;
    std::optional<OpenCheck> openCheck(const std::string& number, bool isCheck) const;
    std::optional<std::string> uploadedFile(const std::string& path) const;
    std::optional<std::string> storedConfig(const std::string& name) const;
    std::optional<StockRecord> stockRecord(int plu) const;
    // None removes the product's record.
    void setStock(int plu, std::optional<StockRecord> record);
    // Locks an open table or check for a terminal (none: unlocks it); false when not open.
    bool setLock(const std::string& number, bool isCheck, std::optional<std::string> terminal);
    // Gives an open table or check a new serial number, as when it is closed and opened
    // again elsewhere; the new number, or none when not open.
    std::optional<std::string> reopen(const std::string& number, bool isCheck);
    // Every payment booked and every repeat answered since the start or the last reset.
    std::vector<Booking> bookings() const;
    const Programming& programming() const { return m_programming; }

private:
    using Key = std::pair<bool, std::string>;  // is a check, number
    struct KeyOrder {
        bool operator()(const Key& a, const Key& b) const;
    };

    std::string syncReply(const std::string& tag, std::string_view line) const;
    std::string sendSale(const pugi::xml_node& sale);
    std::string openCheckReply(const pugi::xml_node& request);
    std::string checkList(bool tablesOnly) const;
    std::string lockCheck(const pugi::xml_node& request, const std::string& terminal);
    std::string checkPayment(const pugi::xml_node& request, const std::string& terminal);
    void noteBooking(const Booking& booking, long long balance);
    std::string printBill(const pugi::xml_node& request);
    std::string printJob(std::string_view line);
    std::string mixMatch(const pugi::xml_node& request);
    std::string saveConfig(const pugi::xml_node& request);
    std::string loadConfig(const pugi::xml_node& request) const;
    std::string newFolder(std::string_view line);
    std::string stockReply() const;

    OpenCheck* find(const std::string& number, bool isCheck);
    const OpenCheck* find(const std::string& number, bool isCheck) const;
    std::string newSerial();
    std::string lineXml(const CheckLine& line) const;
    std::string kindWord(bool isCheck) const { return isCheck ? "Check" : "Table"; }
    void applyOffers(OpenCheck& check);
    bool protocolAtLeast(double version) const;
    void note(const std::string& text) const;
    std::string money(long long minor) const;

    const Programming m_programming;
    mutable std::mutex m_mutex;
    std::string m_protocol = kDefaultProtocol;
    std::map<Key, OpenCheck, KeyOrder> m_checks;
    std::map<int, StockRecord> m_stock;
    std::map<std::string, std::string> m_configs;
    std::map<std::string, std::string> m_uploads;
    std::set<std::string> m_folders;
    // The reply given to each card payment reference booked, for its repeats.
    std::map<std::string, std::string> m_referenceReplies;
    bool m_rememberReferences = false;
    std::vector<Booking> m_bookings;
    std::optional<std::filesystem::path> m_uploadFolder;
    long long m_nextSerial = 7001;
    long long m_nextCheck = 1001;
    std::function<void(const std::string&)> m_noteListener;
};

// A path on the till, as the terminal writes it ("..\\" refused, ".\\" and separators
// of either kind allowed), in the form "Socket Config/Journals"; none when unsafe.
std::optional<std::string> tillPath(std::string_view raw);
// A plain file name for the stored-file requests; none when it names a path or is odd.
bool isPlainFileName(std::string_view name);

} // namespace sampletill
