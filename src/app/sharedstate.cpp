/*
 * Returns globals owned by several modules to their start values in one pass, after startUp has
 * loaded those modules.
 */
#include "app/sharedstate.h"

#include "comms/communications.h"
#include "core/settings/appstate.h"
#include "floorplan/floorplan.h"
#include "orderscreen/screenobjects.h"
#include "sale/sale.h"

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
    // This is its second run during start-up, since bindModule has already called it once.
    floorplan::load();
}

} // namespace app
