#include "app/idletimer.h"

#include "modules/globaldata.h"

void idleTick()
{
    ++Globals.idleTimer;
}

bool onIdleTap(const dev::TapEvent&)
{
    Globals.idleTimer = 0;
    return false;
}
