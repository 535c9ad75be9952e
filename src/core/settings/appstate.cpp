/*
 * Defines the shell's globals and puts each back to its starting value.
 */
#include "core/settings/appstate.h"

tDebugSwitches g_debug;
double buttonsAcross = 5;
lib::Value g_tReopen;
ThreadRef tableStatusThread;

void resetAppState()
{
    g_debug = {};
    buttonsAcross = 5;
    g_tReopen = lib::Value();
    tableStatusThread.reset();
}
