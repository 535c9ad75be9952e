#pragma once
// The sale being entered, `g_tCurrentSale`, its lines `tSaleItem`, the lines already stored
// on the till for a reopened table or check, `g_tOldCheckItems`, and `AddToSale`, the one
// way a line enters the sale.
//
// Line positions are 1-based, as the selection and the till count them. Totals are always
// counted again from the lines after an edit (recountSale), so they can never drift from
// what the lines say.
#include "core/programming.h"
#include "core/libvalue.h"
#include "sale/linekind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct tSaleItem {
    std::string name;
    int number = 0;
    double unitPrice = 0;
    // Price of one unit after percentage discounts; absent on message lines.
    std::optional<double> netPrice;
    double qty = 0;
    std::optional<int> priceShift;
    tLineKind file = tLineKind::Unknown;
    std::optional<bool> condiment;
    std::optional<int> priceLevel;
    std::optional<int> listnumber;
    std::optional<int> fromSetMenu;
    std::optional<int> setMenuItemNumber;
    int seat = 0;
    std::optional<tAllergens> allergens;
    double discountPercent = 0;

    bool isCondiment() const { return condiment.value_or(false); }
};

// The payment in progress on a table or check.
struct tFinaliseSaleData {
    std::optional<std::int64_t> number;
    std::optional<std::int64_t> change;
    std::optional<int> keyNumber;
    std::optional<std::string> tableNumber;
    std::optional<bool> isCheck;
    std::optional<std::string> serialNumber;
    std::optional<bool> bDoNotShowChange;
    std::optional<bool> tableLocked;
    std::optional<bool> bDoingRecovery;
};

struct tCurrentSale {
    std::string nTableNumber = "0";
    bool bTableIsCheck = false;
    int nNumOfLines = 0;
    double nNumberOfItems = 0;
    double nTotalPrice = 0;
    int nPriceLevel = 1;
    std::vector<tSaleItem> tItems;  // tItems[0] is line 1
    std::optional<double> covers;
    std::optional<int> eita;
    std::optional<double> orderNumber;
    int nCurrentAtShift = 1;
    int nCurrentSeat = 0;
    std::optional<std::string> serialNumber;
    tFinaliseSaleData finaliseSaleData;

    tSaleItem& line(int position) { return tItems.at(static_cast<std::size_t>(position - 1)); }
    const tSaleItem& line(int position) const { return tItems.at(static_cast<std::size_t>(position - 1)); }
    // A table or check is open: the number is set, not empty and not "0".
    bool hasTable() const { return !nTableNumber.empty() && nTableNumber != "0"; }
};

struct tOldCheckItems {
    int nNumOfLines = 0;
    double nNumberOfItems = 0;
    double nTotalPrice = 0;
    double nTaxAmount = 0;
    double nServiceCharge = 0;
    std::string text;
    std::vector<tSaleItem> lines;  // lines[0] is line 1

    tSaleItem& line(int position) { return lines.at(static_cast<std::size_t>(position - 1)); }
    // Empties the reopened check: no lines, every number 0, no text.
    void clear();
};

extern tCurrentSale g_tCurrentSale;
extern tOldCheckItems g_tOldCheckItems;

// The request `AddToSale` takes.
struct tAddToSaleArgs {
    lib::Value thingToAdd;
    tLineKind szType = tLineKind::Unknown;
    std::optional<double> priceOveride;
    std::optional<double> netPrice;
    std::optional<bool> WindowsTillEscape;
    std::optional<bool> condiment;
    std::optional<int> listnumber;
    std::optional<int> fromSetMenu;
    std::optional<int> setMenuItemNumber;
    std::optional<int> insertPosition;
    std::optional<double> qty;
    std::optional<int> priceLevel;
    std::optional<int> priceShift;
    bool skipOutOfStockError = false;

    // The record as a dialog carries it in a callback argument, and back; the kind travels
    // as its word.
    lib::Value toValue() const;
    static tAddToSaleArgs fromValue(const lib::Value& value);
};

// The empty sale and reopened check of the start, no set-menu walk, and the sale's view
// installed for the clerk and idle-timer services.
void resetSale();

// Adds at most one line itself; dialogs and set-menu courses it starts add more later.
void AddToSale(const tAddToSaleArgs& args);
// The positional form the dialogs' callbacks use: the dialog's result first, the kind second.
void AddToSale(const lib::Value& thingToAdd, const lib::Value& szType, const lib::Value& priceOveride = {},
               const lib::Value& WindowsTillEscape = {}, const lib::Value& condiment = {},
               const lib::Value& listnumber = {}, const lib::Value& fromSetMenu = {},
               const lib::Value& setMenuItemNumber = {}, const lib::Value& insertPosition = {});

// Callbacks of the price and code dialogs.
void SellPLUAtPrice(const lib::Value& value, const tAddToSaleArgs& request);
void SellPLUByNumber(const lib::Value& code);

// g_szCurrency followed by the value with currencyDP decimals ("£5.00").
std::string numberToPrice(const std::optional<double>& value);
// What the sale and, with a table open, the reopened check come to, in minor units.
std::int64_t fullSaleTotal();
std::optional<std::string> GetPluAltText(int plu, std::optional<int> shift);
std::optional<std::string> PluNameAtPriceName(int plu, std::optional<int> shift, std::optional<int> priceLevel = std::nullopt,
                                              const std::optional<std::string>& nameOverride = std::nullopt);

// ---- editing the sale's lines (the order screen's line actions build on these) ----

// Counts nNumOfLines, nNumberOfItems and nTotalPrice again from the lines, after working
// every percentage discount out again from its product and condiment lines.
void recountSale();
// The position of the product line that owns the line at `position` (itself when it is
// no condiment); 0 when there is none.
int parentLineOf(int position);
// Removes the line with everything that belongs to it (its condiment lines; for a
// set-menu product, the following lines of its set menu), writes "LineCorrect" journal
// entries and recounts. Returns the number of lines removed.
int removeSaleLine(int position);
// Sets a product line's quantity and works its discounts out again.
void setLineQuantity(int position, double qty);

// The common finish after the engine's own files added a line: selection, sale window,
// the next waiting dialog and the set-menu walk. A position means the line was inserted.
void finishAddedLine(std::optional<int> position);
