/*
 * Turns the release of a hardware key into at most one call of a listener slot. onKeyEvent
 * translates native codes through the table chooseKeyTable has put in g_keycodes, and a slot left
 * empty is passed over.
 */
#include "app/hardwarekeys.h"

#include "core/lib/lib.h"
#include "core/settings/appstate.h"

#include <cctype>

void chooseKeyTable(const std::string& platformName)
{
    if (platformName == "Android") {
        g_keycodes = &keycodes::android();
        return;
    }
    g_keycodes = &keycodes::windows();
    if (platformName != "Win")
        lib::print("WARNING: keyboard input may not work on the platform", platformName);
}

bool onKeyEvent(const dev::KeyEvent& event)
{
    if (event.phase != dev::KeyPhase::Up)
        return false;
    const std::string key = keycodes::keyText(*g_keycodes, event.nativeKeyCode);
    if (g_debug.keyboard && key != event.keyName)
        lib::print("key table gives", key, "for the platform's key", event.keyName);
    // Back is recognised by the platform's own key name, so it works whichever table is chosen.
    if (event.keyName == "back") {
        if (g_BackListener)
            g_BackListener();
        return true;
    }
    if (key.size() == 1) {
        // The cast matters because the cctype functions are undefined for negative char values.
        const auto c = static_cast<unsigned char>(key[0]);
        if (std::isdigit(c)) {
            if (g_debug.keyboard)
                lib::print("digit", key, "to the number slot");
            if (g_NumberListener)
                g_NumberListener(key);
        } else if (std::isalpha(c)) {
            // With shift held, "a" goes out as "A".
            const std::string letter(1, static_cast<char>(event.shift ? std::toupper(c) : c));
            if (g_debug.keyboard)
                lib::print("letter", letter, "to the letter slot");
            if (g_AlphaListener)
                g_AlphaListener(letter);
        }
    } else if (key == "enter") {
        if (g_EnterListener)
            g_EnterListener();
    }
    return true;
}
