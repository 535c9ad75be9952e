/*
 * Traces its creation and each update request, without changing any state itself.
 */
#include "modules/infoarea.h"

#include "modules/lib.h"

namespace infoArea {

namespace {
constexpr const char* kTag = "INFOAREA";
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
}

void update()
{
    lib::ScopedTrace trace("update", kTag);
}

} // namespace infoArea
