/*
 * Merges partial updates into the exchange flags in Globals and answers whether one of them is
 * set.
 */
#include "app/commstate.h"

#include "modules/floorplan.h"
#include "modules/globaldata.h"
#include "modules/infoarea.h"

void SetCommState(const tCommState& flags)
{
    if (Globals.demoModeNoComms)
        return;
    // Presence is tested, not the value: a held false clears the flag, an empty optional leaves it
    // alone.
    if (flags.inComms)
        Globals.inComms = *flags.inComms;
    if (flags.inBackgroundComms)
        Globals.inBackgroundComms = *flags.inBackgroundComms;
    if (flags.inPrinterComms)
        Globals.inPrinterComms = *flags.inPrinterComms;
    if (flags.inEFTComms)
        Globals.inEFTComms = *flags.inEFTComms;
    if (!floorplan::IsShowing())
        infoArea::update();
}

bool AreWeInComms()
{
    return Globals.inComms || Globals.inBackgroundComms || Globals.inPrinterComms || Globals.inEFTComms;
}
