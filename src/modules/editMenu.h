#pragma once
// `editMenu`: the on-screen menu editor. It opens with the display; until then there is
// no editor to close.
namespace editMenu {

void load();
void destroyEditor();

} // namespace editMenu
