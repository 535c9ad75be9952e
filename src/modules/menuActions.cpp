/*
 * Traces the menu actions without changing any state; hideMenus hands over to setAllUnpressed, so
 * the second trace lies inside the first.
 */
#include "modules/menuActions.h"

#include "modules/lib.h"

namespace MA {

namespace {
constexpr const char* kTag = "MENUACTIONS";
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
}

void hideMenus()
{
    lib::ScopedTrace trace("hideMenus", kTag);
    setAllUnpressed();
}

void setAllUnpressed()
{
    lib::ScopedTrace trace("setAllUnpressed", kTag);
}

void openTableButtonAction()
{
    lib::enterFunction("openTableButtonAction", kTag);
    lib::exitFunction("openTableButtonAction", kTag);
}

} // namespace MA
