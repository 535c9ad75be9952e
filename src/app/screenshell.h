#pragma once
// The frame of the order screen: the keys-across and keyboard top for the orientation, the
// keyboard area, the back button, the stacking order of the windows, the system UI and
// the orientation listener. The parts that draw come with the display; what needs no
// screen is here.
#include "device/appevents.h"
#include "modules/globaldata.h"

// Product keys per row for the current orientation.
extern double buttonsAcross;
// The keyboard area; none until the display can draw one.
extern DisplayRef GroupsGroup;

void setOrientationStuff();
DisplayRef createMainScrollView();
DisplayRef doBackButton();
void orderWindows();
void nativeUIHide();
void addPendingSalesButton();
// Brings the order screen up to date: full (layout, pending banner and the sale window's
// content) or partial (info strip and sale-window rows).
void refresh(bool full = true);
// Restacks the dialogs on screen above the order screen.
void orderDialogs(bool showNext = false);
// The layout rebuild that follows an orientation change.
void onResize();
bool onResizeByOrientation(const dev::AppOrientationEvent& event);
