/*
 * Converts amounts between currency units and whole minor units and formats them as text, mostly
 * with the decimals in Globals.currencyDP.
 */
#include "core/sale/money.h"

#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"

#include <cmath>
#include <cstdio>

namespace lib {

std::int64_t toMinorUnits(double amount, int decimals)
{
    // The guard is added after scaling, so it counts in minor units whatever the decimals.
    return static_cast<std::int64_t>(std::floor(std::pow(10.0, decimals) * amount + g_nBodgeAmount));
}

std::int64_t toMinorUnits(double amount)
{
    return toMinorUnits(amount, Globals.currencyDP);
}

double fromMinorUnits(std::int64_t minor)
{
    return static_cast<double>(minor) / std::pow(10.0, Globals.currencyDP);
}

std::string fixedText(double value, int decimals)
{
    // Given a negative precision, printf would ignore it and write six decimals.
    if (decimals < 0)
        decimals = 0;
    // A value that rounds to zero is written without a minus sign.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    // At two decimals the limit is 0.005, so -0.004 gives 0.00, not -0.00.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string currencyText(double value)
{
    std::string text = fixedText(value, Globals.currencyDP);
    if (text.size() < 2)
        text.insert(0, 2 - text.size(), ' ');
    return text;
}

std::string moneyText(double value)
{
    return g_szCurrency + currencyText(value);
}

} // namespace lib
