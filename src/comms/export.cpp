#include "comms/export.h"

#include "core/lib.h"

namespace export_ {

void load()
{
    lib::ScopedTrace trace("load", "EXPORT");
}

} // namespace export_
