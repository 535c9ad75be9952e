#pragma once
// `salewindow`: the list of sale lines between the info strip and the product keyboard,
// with the totals bar directly under it. It shows the lines already stored on the till for
// the reopened table or check, then the lines of the sale being entered, one row a line.
// Rows are numbered from 1 over both, as Globals.nSelectedItem counts them (0: none).
//
// A tap or a press selects a line, a swipe runs the configured swipe action on it, and a
// double tap opens or closes the Order sidebar; while that sidebar is open the keyboard is
// hidden and the window is big, reaching down to the menu bar.
#include "core/settings/globaldata.h"
#include "device/color.h"
#include "device/events.h"
#include "device/tableview.h"

struct tSaleItem;

namespace salewindow {

struct tColours {
    dev::Color saleWindowBg;
    dev::Color saleWindowBgSelected;
    dev::Color regItemTextColour;
    dev::Color regItemTextColourSelected;
    dev::Color saleWindowTotalBg;
    dev::Color saleWindowDivider;
};
// Set at every full draw from the look in use.
extern tColours Colours;

void load();
// The module's state back as at the start of the run; its objects went with the screen.
void resetState();
// Builds the list and the totals bar afresh; returns the list (also g_tOrderScreen.saleWindow).
DisplayRef DrawSaleWindow();
// A row for the line just appended at the end of the sale, selected and scrolled into view.
void AddItem();
// The rows brought in line with the lines after any change.
void ContentChanged();
void redrawTotal();
double widestQtyWidth();
void toFront();

// The list and the totals bar now on screen, or none.
dev::TableView* list();
DisplayRef totalsBar();
// Drawn big: the Order sidebar is open.
bool isBig();
// The line a row shows (from 1), or none.
const tSaleItem* lineForRow(int row);
// The text of a price as the window shows it: the currency and currencyDP decimals.
std::string priceText(double value);

} // namespace salewindow

void drawRow(const dev::RowRenderEvent& event);
void itemTouch(const dev::RowEvent& event);
bool saleWindowItemTouch(const dev::TouchEvent& event);
void unselectLastRow();
