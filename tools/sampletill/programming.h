#pragma once
// The till's programming, read from a data folder: the reply of every sync step as a file,
// and what the till itself needs of it (products, clerks, settings, offers, stock, the
// tables and checks open at start).
#include "device/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sampletill {

// The files that hold sync replies, one reply each. GETPROGRAMDATA file 47 is
// "KPCategories.xml"; the other program files are "PGMFile" + number + ".xml".
extern const std::vector<std::string> kReplyFiles;
// Files of the till's own state, in this folder's formats (see the README).
inline constexpr const char* kOpenChecksFile = "OpenChecks.xml";
inline constexpr const char* kMixMatchFile = "MixMatch.xml";
inline constexpr const char* kStockFile = "OutOfStock.xml";
inline constexpr const char* kConfigFolder = "config";

struct Plu {
    int number = 0;
    std::string name;
    // Prices in minor units by price level (1-based) and shift (1..4).
    std::map<int, std::map<int, long long>> prices;
    std::optional<long long> price(int level, int shift) const;
};

struct Clerk {
    int number = 0;
    std::string name;
};

struct StockRecord {
    bool error = false;
    bool inhibit = false;
    long long minimum = 0;
    std::optional<long long> stock;  // whole units; absent when the till does not count it
};

struct MixMatchOffer {
    std::string text;
    long long quantity = 2;   // whole items that make one deal
    long long discount = 0;   // minor units off per deal
    std::vector<int> products;
};

// One line of a check as the till keeps it.
struct CheckLine {
    std::string tag;  // PRODUCT, SETMENU, DISCOUNT, MIXMATCH, TEXTMESSAGE, KPCATSHIFT, PAYMENT
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // element text, for TEXTMESSAGE and KPCATSHIFT
    long long value = 0;       // minor units, signed
    long long quantity = 0;    // hundredths, products only
    std::string attribute(const std::string& name) const;
};

struct OpenCheck {
    std::string number;
    bool isCheck = false;
    std::string serial;
    int clerk = 0;
    std::optional<long long> covers;
    std::string text;
    bool promptText = false;
    int busy = 0;  // 1 open at the till itself, 2 locked by a terminal
    std::string lockedBy;  // the terminal holding the lock (busy 2)
    bool billPrinted = false;
    long long paid = 0;
    std::vector<CheckLine> lines;
    long long linesTotal() const;
    long long balance() const { return linesTotal() - paid; }
    long long items() const;  // hundredths
};

class Programming {
public:
    static dev::Result<Programming> load(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return m_folder; }
    // The reply line of a data file, or none when the folder lacks it.
    std::optional<std::string> reply(const std::string& file) const;
    const Plu* plu(int number) const;
    const Clerk* clerk(int number) const;
    int currencyDecimals() const { return m_currencyDecimals; }
    bool alphaChecks() const { return m_alphaChecks; }
    const std::vector<std::string>& receiptHeader() const { return m_receiptHeader; }
    const std::vector<MixMatchOffer>& offers() const { return m_offers; }
    const std::map<int, StockRecord>& stock() const { return m_stock; }
    const std::vector<OpenCheck>& openChecks() const { return m_openChecks; }
    std::size_t productCount() const { return m_plus.size(); }
    // Problems found while loading that did not stop it.
    const std::vector<std::string>& warnings() const { return m_warnings; }

private:
    std::filesystem::path m_folder;
    std::map<std::string, std::string> m_replies;
    std::map<int, Plu> m_plus;
    std::map<int, Clerk> m_clerks;
    int m_currencyDecimals = 2;
    bool m_alphaChecks = false;
    std::vector<std::string> m_receiptHeader;
    std::vector<MixMatchOffer> m_offers;
    std::map<int, StockRecord> m_stock;
    std::vector<OpenCheck> m_openChecks;
    std::vector<std::string> m_warnings;
};

} // namespace sampletill
