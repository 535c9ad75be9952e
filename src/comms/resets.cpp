/*
 * Clears the link's state through one call, so variables hidden inside other sources can be reset
 * without being exposed.
 */
#include "comms/resets.h"

#include "comms/communications.h"

namespace comms {

void resetState()
{
    resets::link();
    resets::locks();
    resets::payments();
    resets::printing();
    resets::questions();
    resets::saleOutcome();
    resets::send();
    resets::steps();
    resets::stock();
    resets::sync();
    resets::files();
    resets::openCheck();
    resets::paymentOutcome();
}

} // namespace comms
