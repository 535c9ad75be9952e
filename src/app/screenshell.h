#pragma once
// The frame of the order screen: the keyboard area, the back button and the banner of
// messages waiting for the till; the stacking order of the windows and of the dialogs on
// screen; following the device's orientation; and `refresh`, the one call by which the
// rest of the app brings the screen up to date.
//
// From the top of the visible screen down: the info strip, the sale window with its totals
// bar, the keyboard area from Globals.nTopOfKeyboard to the menu bar, the pending banner
// lying on the menu bar's top edge, and the menu bar. Dialogs float above all of it.
#include "core/settings/globaldata.h"
#include "device/appevents.h"
#include "device/events.h"


// The keyboard top and the keys across from the settings of the current orientation.
void setOrientationStuff();
// A new keyboard area in GroupsGroup, the old one destroyed.
DisplayRef createMainScrollView();
// A new back button, hidden, the old one destroyed; the caller keeps it in g_backButton.
DisplayRef doBackButton();
// Back to front: keyboard area, sale window, info strip, menu bar. The pending banner is
// kept in front of the keyboard.
void orderWindows();
// Lays the registered dialogs out again for the current screen and brings them to the
// front in register order; with alertsOnly, only the alerts.
void orderDialogs(bool alertsOnly = false);
// Takes down every registered dialog, newest first, without an answer.
void killDialogs();
// Status bar and system UI, then follows an orientation change that went unnoticed.
void nativeUIHide();
// The banner of messages waiting for the till: removed, and built again while any wait.
void addPendingSalesButton();
// Brings the order screen up to date: partial, only the info strip and the sale-window
// rows; otherwise the floor plan is hidden and the whole layout rebuilt.
void refresh(bool partial = false);
// The layout rebuild run by every orientation change, resize and full refresh.
void onResize();
// The orientation listener: face up, face down and the orientation already followed
// change nothing.
bool onResizeByOrientation(const dev::OrientationEvent& event);
// The resize listener: a change of the visible size within the same orientation (a window
// made wider, say) lays the screen out again; a turn is left to the orientation listener.
void onResizeByWindow(const dev::ResizeEvent& event);
// The menu bar and sidebars rebuilt from the menu file.
void ResetSidebars();
// The configuration screens rebuilt from scratch and handed the plug-in list again.
void ResetConfigMenus();

// The receipt header: the till's logo lines 1 to 4 that it has, each with its print codes
// closed and centred on the receipt, each ended by a line break; "" without logo lines.
std::string getReceiptHeader();

// The sidebar of the large sale window is on screen.
bool orderToolBarShowing();
// The group keys of the product keyboard made visible.
void showGroupKeys();
// Height of the pending banner.
inline constexpr double kPendingBannerHeight = 25;
