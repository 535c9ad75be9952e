#pragma once
// The hardware keys' handler slots: a digit, a letter, Enter or Back, each handed to a
// replaceable handler (the shell's key listener, app/hardwarekeys, feeds them). A module
// that wants the keys keeps the slot's handler, puts its own in, and puts the kept one
// back when done.
#include "core/text/keycodes.h"

#include <functional>
#include <string>

using KeyTextListener = std::function<bool(const std::string& key)>;
using KeyListener = std::function<bool()>;

extern KeyTextListener g_NumberListener;
extern KeyTextListener g_AlphaListener;
extern KeyListener g_EnterListener;
extern KeyListener g_BackListener;
// The key-code table in use.
extern const keycodes::KeyTable* g_keycodes;

// The default of the digit, letter and Enter slots: logs and does nothing.
bool ignoreKey(const std::string& key = {});
// The default of the Back slot.
bool defaultBack();

// Puts the four slots back to their defaults.
void resetKeyListeners();
