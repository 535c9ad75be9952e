/*
 * Traces the module's creation and, on request, clears the editor group held in Globals, which may
 * be repeated.
 */
#include "modules/editMenu.h"

#include "modules/globaldata.h"
#include "modules/lib.h"

namespace editMenu {

namespace {
constexpr const char* kTag = "EDITMENU";
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
}

void destroyEditor()
{
    lib::ScopedTrace trace("destroyEditor", kTag);
    Globals.menuEditorGroup.reset();
}

} // namespace editMenu
