/*
 * Reports the shared debugging flag and traces the module's load step.
 */
#include "modules/memorydebug.h"

#include "modules/lib.h"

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
