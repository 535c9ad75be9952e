/*
 * Holds the two global sale records and clears them together with the selection kept in Globals,
 * so that no selected line or table outlives the sale it belonged to.
 */
#include "core/sale/salerecords.h"

#include "core/settings/globaldata.h"

tCurrentSale g_tCurrentSale;
tOldCheckItems g_tOldCheckItems;

void tOldCheckItems::clear()
{
    lines.clear();
    nNumOfLines = 0;
    nNumberOfItems = 0;
    nTotalPrice = 0;
    nTaxAmount = 0;
    nServiceCharge = 0;
    text.clear();
}

void emptySale()
{
    auto& sale = g_tCurrentSale;
    sale.tItems.clear();
    sale.nNumOfLines = 0;
    sale.nNumberOfItems = 0;
    sale.nTotalPrice = 0;
    sale.covers.reset();
    sale.eita.reset();
    sale.orderNumber.reset();
    sale.serialNumber.reset();
    sale.nTableNumber = "0";
    sale.bTableIsCheck = false;
    sale.nCurrentSeat = 0;
    sale.nCurrentAtShift = 1;
    g_tOldCheckItems.clear();
    // Line positions start at 1, so 0 means that no line is selected.
    Globals.nSelectedItem = 0;
    Globals.nSelectedTable = "0";
    Globals.nFloorplanLevelTableWasFrom = 0;
}
