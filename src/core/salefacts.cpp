/*
 * Answers questions about the current sale through the installed callbacks, with g_saleStandIn
 * filling in for each callback that is not set, so a partly filled view mixes both sources.
 */
#include "core/salefacts.h"

tSaleStandIn g_saleStandIn;

namespace {

tSaleView& view()
{
    static tSaleView v;
    return v;
}

} // namespace

void setSaleView(tSaleView v)
{
    view() = std::move(v);
}

int saleLineCount()
{
    if (view().lineCount)
        return view().lineCount();
    // With 3 new lines and 2 stored ones this gives 5.
    return g_saleStandIn.nNumOfLines + g_saleStandIn.nOldCheckLines;
}

bool saleHasOpenTable()
{
    const std::string table = view().tableNumber ? view().tableNumber() : g_saleStandIn.nTableNumber;
    return !table.empty() && table != "0";
}

int salePriceLevel()
{
    if (view().priceLevel)
        return view().priceLevel();
    return g_saleStandIn.nPriceLevel;
}

void setSalePriceLevel(int level)
{
    if (view().setPriceLevel)
        view().setPriceLevel(level);
    else
        g_saleStandIn.nPriceLevel = level;
}
