/*
 * Counts idle ticks in Globals and, from that count and the wall clock, decides when to sign the
 * clerk off and when to poll for stock.
 */
#include "app/idletimer.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "device/platform.h"
#include "sale/clerks.h"

#include <cmath>

void idleTick()
{
    ++Globals.idleTimer;

    // An interval below 1, such as 0.5, floors to 0 and switches the automatic sign-off off.
    if (std::floor(Globals.autoLogoffInterval) > 0 && Globals.idleTimer >= Globals.autoLogoffInterval
        && Globals.nCurrentClerk != 0)
        signOffClerk();

    if (Globals.updateStockRegularly && Globals.nProtocolInUse >= 2.8 && dev::hasPlatform()) {
        const double now = static_cast<double>(dev::platform().clock().wallTime());
        // lastStockUpdate is not moved here, so a skipped poll is still due on the next tick.
        if (now - Globals.lastStockUpdate > Globals.stockUpdateInterval) {
            if (comms::isSyncInProgress())
                lib::print("WARNING: stock poll skipped while a sync is under way");
            else if (!AreWeInComms())
                comms::GetOutOfStockFromTill();
        }
    }
}

bool onIdleTap(const dev::TapEvent&)
{
    Globals.idleTimer = 0;
    return false;
}
