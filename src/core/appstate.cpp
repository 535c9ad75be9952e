#include "core/appstate.h"

#include "sale/sale.h"

tDebugSwitches g_debug;
DisplayRef pendingBanner;
DisplayRef g_tKeyboard;
DisplayRef g_backButton;
tColour g_tBackButtonColour;
lib::Value g_tReopen;
ThreadRef tableStatusThread;

namespace app {

void resetSharedState()
{
    g_debug = {};
    pendingBanner.reset();
    resetProgramming();
    resetSale();
    g_tKeyboard.reset();
    g_backButton.reset();
    g_tBackButtonColour = { 0, 0, 0 };
    g_tReopen = lib::Value::table();
    syncThread.reset();
    tableStatusThread.reset();
}

} // namespace app
