#pragma once
// `MA`: the actions of the menu-bar and sidebar buttons. What stands here is what needs no
// screen: closing the menus on a bar that does not exist yet.
namespace MA {

void load();
void hideMenus();
void setAllUnpressed();
// Opens a table: the floor plan, or the table-number entry without one. Until the order
// screen is built it is traced only.
void openTableButtonAction();

} // namespace MA
