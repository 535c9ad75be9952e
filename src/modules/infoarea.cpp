#include "modules/infoarea.h"

#include "modules/lib.h"

namespace infoArea {

namespace {
constexpr const char* kTag = "INFOAREA";
}

void load()
{
    lib::enterFunction("load", kTag);
    lib::exitFunction("load", kTag);
}

void update()
{
    lib::enterFunction("update", kTag);
    lib::exitFunction("update", kTag);
}

} // namespace infoArea
