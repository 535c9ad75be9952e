/*
 * Traces its two entry points; resumeSaleCheck also prints that sale-state files are not read, and
 * no state changes.
 */
#include "modules/salestate.h"

#include "modules/lib.h"

namespace salestate {

void load()
{
    lib::enterFunction("load", "SALESTATE");
    lib::exitFunction("load", "SALESTATE");
}

} // namespace salestate

void resumeSaleCheck()
{
    lib::enterFunction("resumeSaleCheck", "SALESTATE");
    lib::print("resumeSaleCheck: sale-state files are not read in this build");
    lib::exitFunction("resumeSaleCheck", "SALESTATE");
}
