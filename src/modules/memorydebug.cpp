#include "modules/memorydebug.h"

#include "modules/lib.h"

namespace memorydebug {

bool doMemoryDebugging()
{
    return bMemoryDebugging;
}

void load()
{
    lib::enterFunction("load", "MEMORYDEBUG");
    lib::exitFunction("load", "MEMORYDEBUG");
}

} // namespace memorydebug
