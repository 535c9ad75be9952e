#include "modules/menuActions.h"

#include "modules/lib.h"

namespace MA {

namespace {
constexpr const char* kTag = "MENUACTIONS";
}

void load()
{
    lib::enterFunction("load", kTag);
    lib::exitFunction("load", kTag);
}

void hideMenus()
{
    lib::enterFunction("hideMenus", kTag);
    setAllUnpressed();
    lib::exitFunction("hideMenus", kTag);
}

void setAllUnpressed()
{
    lib::enterFunction("setAllUnpressed", kTag);
    lib::exitFunction("setAllUnpressed", kTag);
}

void openTableButtonAction()
{
    lib::enterFunction("openTableButtonAction", kTag);
    lib::exitFunction("openTableButtonAction", kTag);
}

} // namespace MA
