#include "orderscreen/editMenu.h"

#include "core/globaldata.h"
#include "core/lib.h"

namespace editMenu {

namespace {
constexpr const char* kTag = "EDITMENU";
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
}

void init()
{
    lib::ScopedTrace trace("init", kTag);
    lib::print("the menu editor is not available in this build");
}

void destroyEditor()
{
    lib::ScopedTrace trace("destroyEditor", kTag);
    Globals.menuEditorGroup.reset();
}

} // namespace editMenu
