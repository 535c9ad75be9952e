#pragma once
// What the clerk, idle-timer and price-schedule code need of the sale being entered and of
// the reopened table or check. The sale engine owns those records (g_tCurrentSale,
// g_tOldCheckItems) and installs its own view of them; until it does, a plain stand-in
// record answers, so the clerk services work on their own and in tests.
#include <functional>
#include <string>

struct tSaleView {
    std::function<int()> lineCount;             // new lines plus the reopened check's lines
    std::function<std::string()> tableNumber;   // "0" or "" when no table or check is open
    std::function<int()> priceLevel;            // the sale's own price level
    std::function<void(int)> setPriceLevel;
};

// The stand-in's fields, used while no view is installed.
struct tSaleStandIn {
    int nNumOfLines = 0;
    int nOldCheckLines = 0;
    std::string nTableNumber = "0";
    int nPriceLevel = 1;
};
extern tSaleStandIn g_saleStandIn;

// Installs the sale engine's view; an empty view goes back to the stand-in.
void setSaleView(tSaleView view);

int saleLineCount();
// A table or check is open: the number is present, not empty and not "0".
bool saleHasOpenTable();
int salePriceLevel();
void setSalePriceLevel(int level);
