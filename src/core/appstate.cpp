/*
 * Defines the program-wide state variables; only buttonsAcross gets an explicit initial value, 5.
 */
#include "core/appstate.h"

tDebugSwitches g_debug;
double buttonsAcross = 5;
DisplayRef GroupsGroup;
DisplayRef pendingBanner;
DisplayRef g_tKeyboard;
DisplayRef g_backButton;
tColour g_tBackButtonColour;
lib::Value g_tReopen;
ThreadRef tableStatusThread;
