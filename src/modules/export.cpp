#include "modules/export.h"

#include "modules/lib.h"

namespace export_ {

void load()
{
    lib::enterFunction("load", "EXPORT");
    lib::exitFunction("load", "EXPORT");
}

} // namespace export_
