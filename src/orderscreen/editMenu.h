#pragma once
// `editMenu`: the on-screen menu editor. It opens with the display; until then there is
// no editor to close.
namespace editMenu {

void load();
// Opens the editor over the screen; the editor itself is not in this build, so this is
// traced only and Globals.isEditorShowing stays as it was.
void init();
void destroyEditor();

} // namespace editMenu
