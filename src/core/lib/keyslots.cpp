/*
 * Holds the replaceable key handlers and the key table in use. resetKeyListeners gives the
 * handlers their starting values again but leaves g_keycodes as it is.
 */
#include "core/lib/keyslots.h"

#include "core/lib/lib.h"

KeyTextListener g_NumberListener = [](const std::string& k) { return ignoreKey(k); };
KeyTextListener g_AlphaListener = [](const std::string& k) { return ignoreKey(k); };
// A function pointer would lose ignoreKey's default argument, so a lambda makes the call.
KeyListener g_EnterListener = [] { return ignoreKey(); };
KeyListener g_BackListener = defaultBack;
const keycodes::KeyTable* g_keycodes = &keycodes::windows();

bool ignoreKey(const std::string& key)
{
    lib::print("key ignored", key);
    return false;
}

bool defaultBack()
{
    return true;
}

void resetKeyListeners()
{
    g_NumberListener = [](const std::string& k) { return ignoreKey(k); };
    g_AlphaListener = [](const std::string& k) { return ignoreKey(k); };
    g_EnterListener = [] { return ignoreKey(); };
    g_BackListener = defaultBack;
}
