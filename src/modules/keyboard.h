#pragma once
// `kb`: the product keyboard (group keys and levels of product keys) and its builder.
// What stands here is the builder's layout values; the keys themselves are drawn with the
// display.
#include "modules/globaldata.h"

#include <optional>

namespace kb {

class KeyboardBuilder {
public:
    // Fills the group-key area with one key per product group.
    void BuildGroupBoxes(const DisplayRef& groupsGroup);
};

void load();
// Sets Globals.newStyleButtons and Globals.nButtonWidth for the current orientation.
KeyboardBuilder NewKeyboardBuilder();
void RebuildKeyboard();
// A new back button; none until the display can draw one.
DisplayRef createBackButton();
void showKeyBoardLevel(int level);

} // namespace kb

// The keyboard builder made at start.
extern std::optional<kb::KeyboardBuilder> Keyboard;
