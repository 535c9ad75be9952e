#include "modules/editMenu.h"

#include "modules/globaldata.h"
#include "modules/lib.h"

namespace editMenu {

namespace {
constexpr const char* kTag = "EDITMENU";
}

void load()
{
    lib::enterFunction("load", kTag);
    lib::exitFunction("load", kTag);
}

void destroyEditor()
{
    lib::enterFunction("destroyEditor", kTag);
    Globals.menuEditorGroup.reset();
    lib::exitFunction("destroyEditor", kTag);
}

} // namespace editMenu
