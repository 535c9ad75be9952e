/*
 * Traces the module's creation and keeps no state of its own.
 */
#include "modules/export.h"

#include "modules/lib.h"

namespace export_ {

void load()
{
    lib::ScopedTrace trace("load", "EXPORT");
}

} // namespace export_
