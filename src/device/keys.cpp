/*
 * Turns a Windows virtual-key code into a key name, and packs phase, code, name and shift into one
 * event. Runs of consecutive codes (letters, digits, number pad, function keys) are computed from
 * the first code of the run; other keys have a case each. No state is kept, so calls may come in
 * any order.
 */
#include "device/keys.h"

namespace dev::vk {

std::string keyName(int code)
{
    // Letters come out lower case whatever shift is, as it is not passed in: 0x43 is KeyA + 2 and
    // gives "c".
    if (code >= KeyA && code <= KeyA + 25)
        return std::string(1, static_cast<char>('a' + (code - KeyA)));
    if (code >= Key0 && code <= Key0 + 9)
        return std::string(1, static_cast<char>('0' + (code - Key0)));
    if (code >= Numpad0 && code <= Numpad0 + 9)
        return "numPad" + std::to_string(code - Numpad0);
    // Function keys count from 1, hence the + 1: 0x7B is F1 + 11 and gives "f12".
    if (code >= F1 && code <= F1 + 23)
        return "f" + std::to_string(code - F1 + 1);
    switch (code) {
    case Back: return "deleteBack";
    case Tab: return "tab";
    case Return: return "enter";
    case Shift: return "shift";
    case Control: return "ctrl";
    case Menu: return "alt";
    case Escape: return "escape";
    case Space: return "space";
    case PageUp: return "pageUp";
    case PageDown: return "pageDown";
    case End: return "end";
    case Home: return "home";
    case Left: return "left";
    case Up: return "up";
    case Right: return "right";
    case Down: return "down";
    case Insert: return "insert";
    case Delete: return "deleteForward";
    case Multiply: return "numPad*";
    case Add: return "numPad+";
    case Separator: return "numPad,";
    case Subtract: return "numPad-";
    case Decimal: return "numPad.";
    case Divide: return "numPad/";
    case BrowserBack: return "back";
    case Oem1: return ";";
    case OemPlus: return "=";
    case OemComma: return ",";
    case OemMinus: return "-";
    case OemPeriod: return ".";
    case Oem2: return "/";
    case Oem3: return "`";
    case Oem4: return "[";
    case Oem5: return "\\";
    case Oem6: return "]";
    case Oem7: return "'";
    default: return "unknown";
    }
}

KeyEvent keyEvent(KeyPhase phase, int code, bool shift)
{
    KeyEvent e;
    e.phase = phase;
    e.nativeKeyCode = code;
    e.keyName = keyName(code);
    e.shift = shift;
    return e;
}

} // namespace dev::vk
