#pragma once
// Money as the app handles it: line prices and totals are real numbers in currency units;
// tendered amounts, change and card amounts are whole minor units. Every conversion from
// an amount to minor units goes through toMinorUnits, so the rounding guard is the same
// everywhere.
#include <cstdint>
#include <string>

namespace lib {

// floor(10^currencyDP × amount + g_nBodgeAmount), with Globals.currencyDP; the guard absorbs
// the representation error of a sum of real numbers.
std::int64_t toMinorUnits(double amount);
// The same for a given number of decimals.
std::int64_t toMinorUnits(double amount, int decimals);
// Minor units back to currency units with Globals.currencyDP.
double fromMinorUnits(std::int64_t minor);

// Fixed point with exactly `decimals` decimals ("%.2f" for two).
std::string fixedText(double value, int decimals);
// Fixed point with Globals.currencyDP decimals, padded with blanks on the left to at least
// two characters ("%2.2f" for two decimals, " 5" for none).
std::string currencyText(double value);
// The currency symbol followed by currencyText of the value.
std::string moneyText(double value);

} // namespace lib
