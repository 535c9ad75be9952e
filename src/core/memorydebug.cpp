/*
 * Answers a compile-time debugging switch; loading just opens a trace scope.
 */
#include "core/memorydebug.h"

#include "core/lib.h"

namespace memorydebug {

bool doMemoryDebugging()
{
    return bMemoryDebugging;
}

void load()
{
    lib::ScopedTrace trace("load", "MEMORYDEBUG");
}

} // namespace memorydebug
