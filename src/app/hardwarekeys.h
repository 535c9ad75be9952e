#pragma once
// Hardware keys: key releases become a digit, a letter, Enter or Back, each handed to a
// replaceable handler slot. A module that wants the keys keeps the slot's handler, puts
// its own in, and puts the kept one back when done.
#include "core/lib/keyslots.h"
#include "core/text/keycodes.h"
#include "device/appevents.h"

#include <functional>
#include <string>

// Chooses the key table by platform name: Android codes on "Android", Windows codes
// everywhere else (with a warning on platforms that are neither).
void chooseKeyTable(const std::string& platformName);

// The key listener: a release is consumed, whether or not a handler took it.
bool onKeyEvent(const dev::KeyEvent& event);
