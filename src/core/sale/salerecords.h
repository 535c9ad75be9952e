#pragma once
// The sale being entered, `g_tCurrentSale`, its lines `tSaleItem`, and the lines already
// stored on the till for a reopened table or check, `g_tOldCheckItems`. Every floor reads
// them; the sale engine (sale/) is what adds and edits lines, and a change is announced
// through salechanges so the views redraw.
//
// Line positions are 1-based, as the selection and the till count them.
#include "core/programming/programming.h"
#include "core/sale/linekind.h"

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

// Empties the sale and the reopened check after the sale was sent or cancelled: no lines,
// no totals, no start-of-sale answers, no table, check or seat, nothing selected, no
// price shift waiting. The price level, the clerk and the consecutive number are the
// caller's to decide.
void emptySale();
