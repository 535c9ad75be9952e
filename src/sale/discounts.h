#pragma once
// The two discount lines of a sale and cancelling a sale.
//
// A percentage discount belongs to the product line above it: its value is worked out
// from that product and the product's condiment lines, and it is worked out again
// whenever they change, so the product's net price per unit and the discount line always
// agree with the product's current quantity and price.
#include "core/lib/dialogtypes.h"
#include "core/lib/libvalue.h"

// The discount on an amount (currency units) at a percentage, in currency units, rounded
// half up to whole minor units of two decimals.
double CalcDiscountAmount(double amount, double percentage);

// Kind "DiscountAmount": the amount as typed, in minor units; -1 adds nothing.
void addAmountDiscount(const lib::Value& typed);
// Kind "DiscountPercent": the percentage typed; -1 and values outside 1 to 100 add nothing.
void addPercentDiscount(const lib::Value& typed);
// Works every percentage discount of the sale out again from its product group, and
// journals the change of each discount that changed; addedLine (a line just inserted, which
// its caller journals whole) is left out of the journal.
void recalcPercentDiscounts(int addedLine = 0);

// The handler of the cancel question (button 1 "Yes", button 2 "No").
void cancelSale(const tAlertEvent& event);
