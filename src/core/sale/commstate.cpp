/*
 * Merges partial updates into the comm flags held in Globals, so an exchange that sets its own
 * flag leaves the others as they were.
 */
#include "core/sale/commstate.h"

#include "core/sale/salechanges.h"
#include "core/settings/globaldata.h"

void SetCommState(const tCommState& flags)
{
    if (Globals.demoModeNoComms)
        return;
    if (flags.inComms)
        Globals.inComms = *flags.inComms;
    if (flags.inBackgroundComms)
        Globals.inBackgroundComms = *flags.inBackgroundComms;
    if (flags.inPrinterComms)
        Globals.inPrinterComms = *flags.inPrinterComms;
    if (flags.inEFTComms)
        Globals.inEFTComms = *flags.inEFTComms;
    // Comes after the flags are stored, so a listener that calls AreWeInComms reads the new state.
    salechanges::announce(tSaleChangeKind::CommState);
}

bool AreWeInComms()
{
    if (Globals.demoModeNoComms)
        return false;
    return Globals.inComms || Globals.inBackgroundComms || Globals.inPrinterComms || Globals.inEFTComms;
}
