#pragma once
// The till's programming as the terminal holds it: the records built from the sync's
// replies and the global tables that every sync replaces whole. A table held in a
// std::optional is absent when the sync from the cache found no cache file for it;
// readers allow for that.
#include "core/programming/compacttext.h"
#include "core/programming/productgroups.h"
#include "core/settings/globaldata.h"
#include "core/xml/xmlSimple.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// ---- products ----

// A price that may be absent, in the room of one double: a product carries forty of them,
// and an optional's flag would double that. Absence is a NaN bit pattern that no parse or
// arithmetic yields; it converts to and from std::optional<double> both ways.
class tPrice {
public:
    constexpr tPrice() = default;
    constexpr tPrice(std::nullopt_t) {}
    constexpr tPrice(double value) : m_bits(std::bit_cast<std::uint64_t>(value)) {}
    constexpr tPrice(const std::optional<double>& value)
        : m_bits(value ? std::bit_cast<std::uint64_t>(*value) : kAbsent) {}

    constexpr bool has_value() const { return m_bits != kAbsent; }
    constexpr explicit operator bool() const { return has_value(); }
    // Only when present.
    constexpr double operator*() const { return std::bit_cast<double>(m_bits); }
    constexpr double value_or(double fallback) const { return has_value() ? **this : fallback; }
    constexpr operator std::optional<double>() const
    {
        return has_value() ? std::optional<double>(**this) : std::nullopt;
    }
    // As two optionals compare: absent equals absent, present values compare as doubles.
    constexpr bool operator==(const tPrice& other) const
    {
        return has_value() == other.has_value() && (!has_value() || **this == *other);
    }

private:
    // A signalling NaN with a payload of its own.
    static constexpr std::uint64_t kAbsent = 0x7FF4'0000'0BAD'F00Dull;
    std::uint64_t m_bits = kAbsent;
};

// Any other number of a product that may be absent, held the same compact way.
using tNumber = tPrice;

// Prices in currency units at price shifts 1 to 4; absent where the till gives none.
struct tPriceRecord {
    tPrice Price1;
    tPrice Price2;
    tPrice Price3;
    tPrice Price4;

    // Shift 1 to 4; absent for any other shift.
    std::optional<double> atShift(int shift) const;
    tPrice* slot(int shift);
    bool operator==(const tPriceRecord&) const = default;
};

// A product's price records by level, ascending. A product holds about ten levels, most of
// them alike (no prices, or level 1's when the till says so), so each distinct record is
// kept once and the levels point at it, and the levels and their records share one block
// of memory: the product table is a fraction of the size it would be with a record for
// every level. A record is copied for its level before it is changed through operator[] or
// at, so a change never reaches another level.
class tPriceLevels {
public:
    using value_type = std::pair<int, tPriceRecord>;

    // A level and its record, as an iterator gives them.
    struct Entry {
        int first;
        const tPriceRecord& second;
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;
        struct pointer {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };

        const_iterator() = default;
        Entry operator*() const { return Entry {m_owner->levelAt(m_index).level, m_owner->recordAt(m_index)}; }
        pointer operator->() const { return pointer {**this}; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_index;
            return old;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        friend class tPriceLevels;
        const_iterator(const tPriceLevels* owner, std::size_t index) : m_owner(owner), m_index(index) {}
        const tPriceLevels* m_owner = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = const_iterator;

    tPriceLevels() = default;
    tPriceLevels(const tPriceLevels& other);
    tPriceLevels(tPriceLevels&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    tPriceLevels& operator=(const tPriceLevels& other);
    tPriceLevels& operator=(tPriceLevels&& other) noexcept;
    ~tPriceLevels();

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    std::size_t size() const { return m_block ? m_block->levels : 0; }
    bool empty() const { return size() == 0; }

    const_iterator find(int level) const;
    std::size_t count(int level) const { return find(level) == end() ? 0 : 1; }
    bool contains(int level) const { return count(level) != 0; }
    // The record of a level, added empty when missing; its own, to change, until the
    // levels change again.
    tPriceRecord& operator[](int level);
    // The record of a level; throws std::out_of_range when missing.
    const tPriceRecord& at(int level) const;
    tPriceRecord& at(int level);
    std::size_t erase(int level);
    // Replaces every level with these, given ascending and each level once; a record alike
    // to an earlier level's is kept once.
    void assignAscending(std::span<const value_type> levels);
    // Keeps each distinct record once.
    void shrink_to_fit();
    bool operator==(const tPriceLevels& other) const;

private:
    struct Level {
        int level;
        std::uint32_t record;  // index into the records
    };
    // The block: its counts, then the levels, then the records.
    struct Block {
        std::uint32_t levels;
        std::uint32_t records;
    };
    static_assert(sizeof(Block) == sizeof(Level) && alignof(tPriceRecord) <= sizeof(Block));

    const Level* levelData() const { return reinterpret_cast<const Level*>(m_block + 1); }
    Level* levelData() { return reinterpret_cast<Level*>(m_block + 1); }
    const tPriceRecord* recordData() const { return reinterpret_cast<const tPriceRecord*>(levelData() + m_block->levels); }
    tPriceRecord* recordData() { return reinterpret_cast<tPriceRecord*>(levelData() + m_block->levels); }
    const Level& levelAt(std::size_t index) const { return levelData()[index]; }
    const tPriceRecord& recordAt(std::size_t index) const { return recordData()[levelAt(index).record]; }
    std::size_t indexOf(int level) const;
    // The levels and records made anew from these, as they are given.
    void replace(std::span<const Level> levels, std::span<const tPriceRecord> records);
    // The levels and records as lists, for a change to them.
    std::pair<std::vector<Level>, std::vector<tPriceRecord>> lists() const;
    tPriceRecord& ownRecord(std::size_t index);

    Block* m_block = nullptr;
};

// A list PLU attached to a product.
struct tProductListPLU {
    long long number = 0;
    bool zeroPrice = false;  // the list's products are sold at zero price
    bool operator==(const tProductListPLU&) const = default;
};

struct tAllergens {
    bool hasAllergens = false;
    std::uint32_t mask = 0;  // bit n-1 set: allergen n

    bool contains(int allergen) const { return allergen >= 1 && allergen <= 32 && (mask >> (allergen - 1)) & 1u; }
    std::vector<int> numbers() const;
    bool operator==(const tAllergens&) const = default;
};

struct tPLU {
    tCompactText Name;
    tCompactText RandomCode;
    tNumber Dept;
    tNumber Group;
    bool AllowOveride = false;
    bool Condiment = false;
    bool AllowZero = false;
    bool Negative = false;
    bool WindowsTillEscape = false;
    // Levels 1 to 9 always, and any further level the till names.
    tPriceLevels PriceLevels;
    std::vector<tProductListPLU> ListPLUs;
    tCompactText AltText2;
    tCompactText AltText3;
    tCompactText Category = "1";
    bool SMPremiumItem = false;
    std::optional<long long> SetMenu;
    tNumber Qty2;
    tNumber Qty3;
    tNumber Qty4;
    tAllergens allergens;
    // Present only when the till sends FLAG1.
    std::optional<bool> PromptWithPicture, PromptWithNotes, SingleItemSale;
    std::optional<bool> SelectiveItemiser1, SelectiveItemiser2, SelectiveItemiser3, SelectiveItemiser4,
        SelectiveItemiser5;
    // Present only when the till sends FLAG2.
    std::optional<bool> DoNotPrint, WeightPLU, ManualWeight;
    // Present only when the till sends FLAG3.
    std::optional<bool> Commision1, Commision2, Commision3, Commision4, ListLink6Items;

    // The price at a level and shift; absent when the level or the price is missing.
    std::optional<double> price(int level, int shift) const;
    bool operator==(const tPLU&) const = default;
};

using tPLUTable = std::unordered_map<long long, tPLU>;

// ---- list PLUs ----

// The repeat rules that a list dialog takes.
struct tRepeatOptions {
    bool stayTilEsc = false;
    bool forceZeroPrice = false;
    double priceShift = 0;
    double minRepeat = 0;
    double maxRepeat = 0;
    double priceLevel = 0;
    double repeatsAtZero = 0;
    bool showSingleItem = false;
    bool operator==(const tRepeatOptions&) const = default;
};

struct tListPLUProduct {
    long long number = 0;
    bool operator==(const tListPLUProduct&) const = default;
};

struct tListPLU {
    std::string name;
    std::vector<tListPLUProduct> products;
    tRepeatOptions repeatOptions;
    bool operator==(const tListPLU&) const = default;
};

using tListPLUTable = std::map<long long, tListPLU>;

// ---- clerks ----

struct tClerkOperationFlags {
    bool signOffAtCloseOfSale = false;
    bool allowedToOpenOtherClerksChecks = false;
    bool useDrawer2 = false;
    bool manager = false;
    bool trainee = false;
    bool defaultToFloorplan = false;
    bool allowedToCorrectItemsFromChecks = false;
    bool lastItemCorrectOnly = false;
    bool promptToClockIn = false;
    bool compulsoryClockedIn = false;
    bool nonTurnover = false;
    bool operator==(const tClerkOperationFlags&) const = default;
};

struct tClerkCompulsionFlags {
    bool orderNumber = false;
    bool covers = false;
    bool checkNumber = false;
    bool promptForCustomer = false;
    bool promptForEatInTakeOut = false;
    bool customer = false;
    bool operator==(const tClerkCompulsionFlags&) const = default;
};

struct tClerkFlags {
    std::optional<tClerkOperationFlags> operation;      // only when the till gives `oc`
    std::optional<tClerkCompulsionFlags> compulsions;   // only when the till gives `cc`
    bool operator==(const tClerkFlags&) const = default;
};

struct tClerk {
    std::string Name;
    std::optional<double> SignOn;
    std::optional<int> PriceLevel;
    bool AutoSignOff = false;
    tClerkFlags flags;

    // A missing record reads as every flag false.
    tClerkOperationFlags operation() const { return flags.operation.value_or(tClerkOperationFlags {}); }
    tClerkCompulsionFlags compulsions() const { return flags.compulsions.value_or(tClerkCompulsionFlags {}); }
    bool operator==(const tClerk&) const = default;
};

// Ascending clerk number, the order in which sign-on searches.
using tClerkTable = std::map<long long, tClerk>;

// ---- fixed characters ----

// Texts by position from 1; a position the till sent without text holds none.
struct tFixedCharacters {
    std::vector<std::optional<std::string>> texts;

    // The text at a 1-based position; absent when missing or empty-handed.
    std::optional<std::string> at(std::size_t position) const;
    std::size_t size() const { return texts.size(); }
    bool operator==(const tFixedCharacters&) const = default;
};

// ---- floor-plan tables ----

struct tFloorTable {
    std::string tableNumber;
    std::string shape;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    std::optional<std::string> presetText;
    std::optional<double> seats;
    bool operator==(const tFloorTable&) const = default;
};

struct tTables {
    // Level 1 first; every level up to the highest that holds a table, possibly empty.
    std::vector<std::vector<tFloorTable>> levels;
    // TABLE elements in the reply, merged ones included; 0 means there is no floor plan.
    int numberOfTables = 0;

    // The tables of a level from 1; empty for a level that does not exist.
    const std::vector<tFloorTable>& level(int level) const;
    int numberOfLevels() const { return static_cast<int>(levels.size()); }
    // The table with that number on any level.
    const tFloorTable* find(const std::string& tableNumber) const;
    bool operator==(const tTables&) const = default;
};

// ---- price schedule ----

struct tScheduleEntry {
    int hourToChange = 0;
    int minuteToChange = 0;
    int level = 0;
    bool operator==(const tScheduleEntry&) const = default;
};

// Seven day lists, weekday 1 Sunday to 7 Saturday.
struct tSchedule {
    std::array<std::vector<tScheduleEntry>, 7> days;

    std::vector<tScheduleEntry>& day(int weekday) { return days.at(static_cast<std::size_t>(weekday - 1)); }
    const std::vector<tScheduleEntry>& day(int weekday) const { return days.at(static_cast<std::size_t>(weekday - 1)); }
    bool empty() const;
    bool operator==(const tSchedule&) const = default;
};

// ---- set menus ----

struct tSetMenuItem {
    long long number = 0;
    std::string itemType;  // "PLU" or "LISTPLU" as the till sends it
    std::optional<double> subsPrice;  // negated: 0 minus the till's value
    std::optional<bool> noDefer;
    std::optional<bool> noSubst;
    bool operator==(const tSetMenuItem&) const = default;
};

struct tSetMenu {
    std::string name;
    std::vector<tSetMenuItem> items;
    bool operator==(const tSetMenu&) const = default;
};

using tSetMenuTable = std::map<long long, tSetMenu>;

// ---- kitchen-printer categories ----

struct tKPCategory {
    std::string text;
    std::string number = "0";  // the till's record number, as text
    bool operator==(const tKPCategory&) const = default;
};

// ---- stock ----

struct tStockInfo {
    bool error = false;    // selling it shows a warning first
    bool inhibit = false;  // sales of it are refused
    double minimum = 0;
    double stock = 0;
    bool operator==(const tStockInfo&) const = default;
};

using tStockTable = std::unordered_map<long long, tStockInfo>;

// ---- the tables ----

extern std::optional<tGroups> g_tGroups;
extern std::optional<tPLUTable> g_tPLUs;
extern std::optional<tClerkTable> g_tClerks;
extern std::optional<tListPLUTable> g_tListPLUs;
extern std::optional<tFixedCharacters> g_tFixedCharacters;
extern std::optional<tTables> g_tTables;
extern std::optional<std::vector<std::string>> g_tPresetMessages;
extern std::optional<tSetMenuTable> g_tSetMenus;
extern std::optional<tSchedule> g_tSchedule;
extern std::optional<std::vector<tKPCategory>> g_tKPCategories;
// Receipt header lines by the till's record number as text; "1" to "4" head a receipt.
extern std::map<std::string, std::string> g_tLogo;
extern tStockTable g_tOutOfStockProducts;
// The currency symbol shown before prices.
extern std::string g_szCurrency;

// Lookups that allow for absent tables.
const tPLU* findPLU(long long number);
const tClerk* findClerk(long long number);
const tListPLU* findListPLU(long long number);
const tSetMenu* findSetMenu(long long number);
const tStockInfo* findStock(long long number);
// Fixed character at a 1-based position; absent when there is none.
std::optional<std::string> fixedCharacter(std::size_t position);

// Sets every programming table to its value before the first sync.
void resetProgramming();

// ---- building the records from a reply ----

// One product from a PRODUCT element, with the till's setting on missing level prices.
tPLU processProduct(const XmlNode& product);
tPLU processProduct(const XmlNode& product, bool usePrice1WhenNoPrice);
// Adds the products of a PRODUCTS reply to the table (a later number replaces an earlier).
void addProductsFromReply(const XmlNode& tree, tPLUTable& table);
// The same from the reply's text, read record by record so that no tree of it is held; the
// name of the reply's first element as XmlParser::ReadRecords gives it, or the fault of a
// malformed text (products read before it are in the table, which the caller drops).
dev::Result<std::optional<std::string>> addProductsFromReplyText(std::string_view text, tPLUTable& table);
// The same with the till's USEPRICELEVEL1WHENNOPRICE given: what a thread other than the
// event loop's calls, as it may not read Globals.
dev::Result<std::optional<std::string>> addProductsFromReplyText(std::string_view text, tPLUTable& table,
                                                                 bool usePrice1WhenNoPrice);
tListPLUTable listPLUsFromReply(const XmlNode& tree);
tClerkTable clerksFromReply(const XmlNode& tree);
tFixedCharacters fixedCharactersFromReply(const XmlNode& tree);
tTables tablesFromReply(const XmlNode& tree);
tSchedule scheduleFromReply(const XmlNode& tree);
std::vector<std::string> presetMessagesFromReply(const XmlNode& tree);
tSetMenuTable setMenusFromReply(const XmlNode& tree);
std::vector<tKPCategory> kpCategoriesFromReply(const XmlNode& tree);
// Program files 32, 50 and 53, from the program file's element.
std::map<std::string, std::string> logoFromProgramFile(const XmlNode& file);
// The names of drawer totalisers 1 to 8 (index 0 unused).
std::array<std::string, 9> drawerTotalNamesFromProgramFile(const XmlNode& file);
std::map<int, tStatusKey> statusKeysFromProgramFile(const XmlNode& file);
// The stock table of an ITEMS element.
tStockTable stockFromItems(const XmlNode& items);

// The first element of a parsed document (or the node itself when it is an element).
const XmlNode* topElement(const XmlNode& tree);

// ---- product names at a price shift ----

// The quantity a product is sold in at price shift 2, 3 or 4; none at other shifts or when
// the product has none there.
std::optional<double> qtyForShift(const tPLU& plu, int shift);
// The text that marks a product sold at a price shift: its own alternative text, or the
// shift's fixed character; empty at no shift, nothing when it cannot be sold at the shift.
std::optional<std::string> GetPluAltText(int plu, std::optional<int> shift);
// The name a product shows at a shift and price level (the sale's own level when none is
// given); nothing when it cannot be sold there.
std::optional<std::string> PluNameAtPriceName(int plu, std::optional<int> shift, std::optional<int> priceLevel = std::nullopt,
                                              const std::optional<std::string>& nameOverride = std::nullopt);

