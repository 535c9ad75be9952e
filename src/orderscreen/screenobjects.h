#pragma once
// The order screen's display objects that its modules, the floor plan and the shell reach by
// name. They belong to the floor that draws them; the floors beneath never hold one.
#include "core/settings/globaldata.h"

struct tOrderScreenObjects {
    DisplayRef saleWindow;
    DisplayRef menuBarGroup;
    DisplayRef orderToolBar;
    DisplayRef menuEditorGroup;
    // The keyboard area: a scroll view that the keyboard builder fills.
    DisplayRef GroupsGroup;
    DisplayRef pendingBanner;
    DisplayRef g_tKeyboard;
    DisplayRef g_backButton;
    tColour g_tBackButtonColour;
};

extern tOrderScreenObjects g_tOrderScreen;

// The names the screen's code has always used for them.
inline DisplayRef& GroupsGroup = g_tOrderScreen.GroupsGroup;
inline DisplayRef& pendingBanner = g_tOrderScreen.pendingBanner;
inline DisplayRef& g_tKeyboard = g_tOrderScreen.g_tKeyboard;
inline DisplayRef& g_backButton = g_tOrderScreen.g_backButton;
inline tColour& g_tBackButtonColour = g_tOrderScreen.g_tBackButtonColour;

// Forgets every object (they went with the screen that showed them).
void resetOrderScreenObjects();
