/*
 * Holds the shared screen handles; the reset assigns in place, so references such as GroupsGroup
 * stay valid.
 */
#include "orderscreen/screenobjects.h"

tOrderScreenObjects g_tOrderScreen;

void resetOrderScreenObjects()
{
    g_tOrderScreen = tOrderScreenObjects {};
}
