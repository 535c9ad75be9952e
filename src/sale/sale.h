#pragma once
// `AddToSale`, the one way a line enters the sale (core/sale/salerecords.h holds the sale's
// records), and the edits of the sale's lines.
//
// Line positions are 1-based, as the selection and the till count them. Totals are always
// counted again from the lines after an edit (recountSale), so they can never drift from
// what the lines say.
#include "core/lib/libvalue.h"
#include "core/programming/programming.h"
#include "core/sale/salerecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The empty sale and reopened check of the start, no set-menu walk, and the list dialogs'
// chain end bound to the sale.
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

// True when the code is all ASCII digits and its last digit checks the others by the GTIN
// rule (EAN-8, EAN-13, UPC-A).
bool CheckCheckDigitEAN(const std::string& code);
// A code from whatever reads codes (a text, or an event record whose "message" is the
// text): sold as the product whose code it is, as text, so leading zeros count.
void processScannedCode(const lib::Value& scan);

// g_szCurrency followed by the value with currencyDP decimals ("£5.00").
std::string numberToPrice(const std::optional<double>& value);
// What the sale and, with a table open, the reopened check come to, in minor units.
std::int64_t fullSaleTotal();

// ---- editing the sale's lines (the order screen's line actions build on these) ----

// Counts nNumOfLines, nNumberOfItems and nTotalPrice again from the lines, after working
// every percentage discount out again from its product and condiment lines.
void recountSale();
// The position of the product line that owns the line at `position` (itself when it is
// no condiment); 0 when there is none.
int parentLineOf(int position);
// Removes the line with everything that belongs to it (for a set-menu product, the
// following lines of its set menu and condiments; for a line with no condiment mark, the
// condiment lines under it; nothing more for a condiment or a line marked as none),
// writes "LineCorrect" journal entries, recounts and selects the last line. Returns the
// number of lines removed.
int removeSaleLine(int position);
// Sets a product line's quantity and works its discounts out again.
void setLineQuantity(int position, double qty);

// The common finish after the engine's own files added a line: selection, sale window,
// the next waiting dialog and the set-menu walk. A position means the line was inserted.
void finishAddedLine(std::optional<int> position);
