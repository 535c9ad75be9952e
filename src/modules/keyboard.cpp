/*
 * Prepares the button style and width for a keyboard and records the current level.
 * NewKeyboardBuilder puts its results in Globals and returns a fresh builder, so the screen size
 * and the buttons-across settings must be in place before it is called. The remaining functions
 * only trace, and createBackButton returns null.
 */
#include "modules/keyboard.h"

#include "modules/lib.h"

#include <cmath>

std::optional<kb::KeyboardBuilder> Keyboard;

namespace kb {

namespace {
constexpr const char* kTag = "KEYBOARD";
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
}

KeyboardBuilder NewKeyboardBuilder()
{
    lib::enterFunction("NewKeyboardBuilder", kTag);
    Globals.newStyleButtons = Globals.bEnableModernUI;
    // A square screen counts as portrait.
    const bool landscape = Globals.currentScreenWidth > Globals.currentScreenHeight;
    const double across = landscape ? Globals.nButtonsAcross_Landscape : Globals.nButtonsAcross_Portrait;
    // Without a positive count the old width stays, which also avoids dividing by zero. A width of
    // 1280 with 10 across gives 128.
    if (across > 0)
        Globals.nButtonWidth = std::floor(Globals.currentScreenWidth / across);
    lib::exitFunction("NewKeyboardBuilder", kTag);
    return KeyboardBuilder {};
}

void KeyboardBuilder::BuildGroupBoxes(const DisplayRef&)
{
    lib::ScopedTrace trace("BuildGroupBoxes", kTag);
}

void RebuildKeyboard()
{
    lib::ScopedTrace trace("RebuildKeyboard", kTag);
}

DisplayRef createBackButton()
{
    lib::enterFunction("createBackButton", kTag);
    lib::exitFunction("createBackButton", kTag);
    return nullptr;
}

void showKeyBoardLevel(int level)
{
    lib::enterFunction("showKeyBoardLevel", kTag, lib::Value(level));
    Globals.nCurrentScreen = level;
    lib::exitFunction("showKeyBoardLevel", kTag);
}

} // namespace kb
