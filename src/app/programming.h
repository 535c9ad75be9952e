#pragma once
// The programming tables the till supplies, replaced whole by each sync. A table can be
// absent (a sync from the cache found no file for it) as well as empty.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The repeat rules of a list dialog.
struct tRepeatOptions {
    bool stayTilEsc = false;
    bool forceZeroPrice = false;
    int priceShift = 0;
    int minRepeat = 0;
    int maxRepeat = 0;
    int priceLevel = 0;
    int repeatsAtZero = 0;
    bool showSingleItem = false;
};

struct tPriceLevel {
    std::optional<double> Price1;
    std::optional<double> Price2;
    std::optional<double> Price3;
    std::optional<double> Price4;
    // The price at shift 1 to 4.
    std::optional<double> price(int shift) const
    {
        switch (shift) {
        case 1: return Price1;
        case 2: return Price2;
        case 3: return Price3;
        case 4: return Price4;
        default: return std::nullopt;
        }
    }
};

struct tPLUListLink {
    int number = 0;
    bool zeroPrice = false;
};

// Allergen numbers 1 to 32 that a product contains.
struct tAllergens {
    bool hasAllergens = false;
    std::array<bool, 33> contains {};  // index = allergen number
};

struct tPLU {
    std::string Name;
    std::string RandomCode;
    bool AllowOveride = false;
    bool Condiment = false;
    bool AllowZero = false;
    bool Negative = false;
    bool WindowsTillEscape = false;
    std::map<int, tPriceLevel> PriceLevels;
    std::vector<tPLUListLink> ListPLUs;
    std::string AltText2;
    std::string AltText3;
    bool SMPremiumItem = false;
    std::optional<int> SetMenu;
    std::optional<double> Qty2;
    std::optional<double> Qty3;
    std::optional<double> Qty4;
    tAllergens allergens;

    // The quantity field of a price shift 2 to 4; none for other shifts.
    std::optional<double> qtyForShift(int shift) const
    {
        switch (shift) {
        case 2: return Qty2;
        case 3: return Qty3;
        case 4: return Qty4;
        default: return std::nullopt;
        }
    }
};

struct tListPLUProduct {
    int number = 0;
};

struct tListPLU {
    std::string name;
    std::vector<tListPLUProduct> products;
    tRepeatOptions repeatOptions;
};

struct tSetMenuItem {
    int number = 0;
    std::string itemType;  // "PLU" or "LISTPLU"
    std::optional<double> subsPrice;
    std::optional<bool> noDefer;
    std::optional<bool> noSubst;
};

struct tSetMenu {
    std::string name;
    std::vector<tSetMenuItem> items;
};

struct tClerkFlags {
    std::optional<std::map<std::string, bool>> operation;
    std::optional<std::map<std::string, bool>> compulsions;
};

struct tClerk {
    std::string Name;
    double SignOn = 0;
    std::optional<int> PriceLevel;
    bool AutoSignOff = false;
    tClerkFlags flags;
};

struct tStockInfo {
    bool error = false;
    bool inhibit = false;
    double minimum = 0;
    double stock = 0;
};

extern std::optional<std::unordered_map<int, tPLU>> g_tPLUs;
extern std::optional<std::unordered_map<int, tListPLU>> g_tListPLUs;
extern std::optional<std::map<int, tSetMenu>> g_tSetMenus;
extern std::optional<std::map<int, tClerk>> g_tClerks;
extern std::optional<std::vector<std::string>> g_tPresetMessages;
extern std::map<int, std::string> g_tFixedCharacters;
extern std::unordered_map<int, tStockInfo> g_tOutOfStockProducts;

// A product by number, or none.
const tPLU* findPLU(int number);
