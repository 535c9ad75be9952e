#pragma once
// Windows virtual-key codes, the key codes every key event carries, and the names the
// platform gives the keys.
#include "device/events.h"

#include <string>

namespace dev::vk {

constexpr int Back = 0x08;  // Backspace
constexpr int Tab = 0x09;
constexpr int Return = 0x0D;
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Menu = 0x12;  // Alt
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int PageUp = 0x21;
constexpr int PageDown = 0x22;
constexpr int End = 0x23;
constexpr int Home = 0x24;
constexpr int Left = 0x25;
constexpr int Up = 0x26;
constexpr int Right = 0x27;
constexpr int Down = 0x28;
constexpr int Insert = 0x2D;
constexpr int Delete = 0x2E;
constexpr int Key0 = 0x30;  // to 0x39
constexpr int KeyA = 0x41;  // to 0x5A
constexpr int Numpad0 = 0x60;  // to 0x69
constexpr int Multiply = 0x6A;
constexpr int Add = 0x6B;
constexpr int Separator = 0x6C;
constexpr int Subtract = 0x6D;
constexpr int Decimal = 0x6E;
constexpr int Divide = 0x6F;
constexpr int F1 = 0x70;  // to F24 at 0x87
constexpr int BrowserBack = 0xA6;
constexpr int Oem1 = 0xBA;       // ;
constexpr int OemPlus = 0xBB;    // =
constexpr int OemComma = 0xBC;   // ,
constexpr int OemMinus = 0xBD;   // -
constexpr int OemPeriod = 0xBE;  // .
constexpr int Oem2 = 0xBF;       // /
constexpr int Oem3 = 0xC0;       // `
constexpr int Oem4 = 0xDB;       // [
constexpr int Oem5 = 0xDC;       // backslash
constexpr int Oem6 = 0xDD;       // ]
constexpr int Oem7 = 0xDE;       // '

// "a" to "z", "0" to "9", "numPad0", "enter", "deleteBack", "back" (the system Back key),
// "escape", "f1" ..., or "unknown".
std::string keyName(int code);

// A key event for a code, named as above.
KeyEvent keyEvent(KeyPhase phase, int code, bool shift = false);

} // namespace dev::vk
