#include "sale/salestate.h"

#include "core/lib.h"

namespace salestate {

void load()
{
    lib::ScopedTrace trace("load", "SALESTATE");
}

} // namespace salestate

void resumeSaleCheck()
{
    lib::ScopedTrace trace("resumeSaleCheck", "SALESTATE");
    lib::print("resumeSaleCheck: sale-state files are not read in this build");
}
