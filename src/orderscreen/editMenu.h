#pragma once
// `editMenu`: the full-screen editor of the menus. It works on a copy of the menus in use:
// which menus the main bar has, their order, labels and icons, and the buttons of each
// sidebar. Save checks the copy, makes it the menus in use and writes the menu file; the
// bar shows the new menus from its next build.
#include "device/color.h"
#include "device/displayobject.h"
#include "device/shapes.h"
#include "orderscreen/newMenuBar.h"

#include <memory>
#include <optional>
#include <vector>

namespace editMenu {

void load();
// The module's state back as at the start of the run; its objects went with the screen.
void resetState();
// Opens the editor over the screen, starting from the menus in use. Opening an open editor
// starts it afresh.
void init();
// Removes the editor and drops its working copy; Globals.isEditorShowing is left as it is,
// so that the shell can reopen the editor after a resize.
void destroyEditor();
void createMainMenuTab(dev::Group& parent);
void createSubMenuTab(dev::Group& parent);

struct tBackgroundOptions {
    dev::Color colour { 1, 1, 1, 1 };
    dev::Color strokeColor { 0, 0, 0, 1 };
    std::optional<double> strokeWidth;
};
// A rectangle over the whole screen, named "Scene Background", that takes every touch.
std::shared_ptr<dev::Rectangle> newBackground(const tBackgroundOptions& options, dev::Group* parent);

// The working copy of the open editor, empty when it is closed; the tests read it.
const std::vector<menubar::tMenuDef>& workingCopy();

} // namespace editMenu
