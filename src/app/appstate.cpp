/*
 * Defines the shell's shared globals, some of which, such as the category list, get their starting
 * value only once resetSharedState runs.
 */
#include "app/appstate.h"

tDebugSwitches g_debug;
DisplayRef pendingBanner;
std::string g_szCurrency = "\xC2\xA3";
tGroups g_tGroups;
tTables g_tTables;
std::vector<tKPCategory> g_tKPCategories;
DisplayRef g_tKeyboard;
DisplayRef g_backButton;
tColour g_tBackButtonColour;
lib::Value g_tReopen;
ThreadRef syncThread;
ThreadRef tableStatusThread;

namespace app {

void resetSharedState()
{
    g_debug = {};
    pendingBanner.reset();
    // These two bytes are the pound sign in UTF-8.
    g_szCurrency = "\xC2\xA3";
    g_tGroups = {};
    g_tTables = {};
    g_tKPCategories = { { "No Category", 0 } };
    g_tKeyboard.reset();
    g_backButton.reset();
    g_tBackButtonColour = { 0, 0, 0 };
    g_tReopen = lib::Value::table();
    // Drops this reference only; a coroutine also held elsewhere lives on.
    syncThread.reset();
    tableStatusThread.reset();
}

} // namespace app
