#pragma once
// `menubar`: the main menu bar and its sidebars, built from the menu file. Built with the
// display; until then there is no bar and the operations say so.
#include "modules/globaldata.h"

#include <vector>

namespace menubar {

void load();
// The new menu-bar group (also Globals.menuBarGroup); none until the display can draw one.
DisplayRef createMenuBar();
void destroyMenuBar();

} // namespace menubar

// The sidebars, one per menu.
extern std::vector<DisplayRef> g_tToolBars;
