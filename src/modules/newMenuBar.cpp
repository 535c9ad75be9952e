/*
 * Keeps the bar handle and the sidebar list empty together: createMenuBar runs destroyMenuBar
 * first, so the handle it returns is the one just reset.
 */
#include "modules/newMenuBar.h"

#include "modules/lib.h"

std::vector<DisplayRef> g_tToolBars;

namespace menubar {

namespace {
constexpr const char* kTag = "MENUBAR2";
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
}

DisplayRef createMenuBar()
{
    lib::enterFunction("createMenuBar", kTag);
    destroyMenuBar();
    lib::exitFunction("createMenuBar", kTag);
    return Globals.menuBarGroup;
}

void destroyMenuBar()
{
    lib::ScopedTrace trace("destroyMenuBar", kTag);
    Globals.menuBarGroup.reset();
    g_tToolBars.clear();
}

} // namespace menubar
