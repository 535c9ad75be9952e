#pragma once
// Start-up and the app's life cycle: the fixed order in which the app creates its state,
// its modules and its listeners, and what it does on suspend, resume and exit.
#include "core/lib/dialogtypes.h"
#include "core/settings/globaldata.h"
#include "device/appevents.h"
#include "device/eventloop.h"
#include "device/platform.h"

#include <string>
#include <vector>

namespace app {

// Runs start-up in its fixed order; called once from the event loop.
void startUp(dev::Platform& platform);
// The exit work: the journal and the captured debug lines are written. Runs once per start.
void onExit();
// The card plug-ins offered on this device, computed once at start.
const std::vector<tEFTOption>& eftOptionList();
// The shell's own state as before any start: no platform, exited, no plug-in list.
void resetShellState();

} // namespace app

// The last step of start-up: journal, layout, menu bar, sale window, sync from the cache.
void initApp();
// The life-cycle listener.
bool onSystemEvent(const dev::SystemEvent& event);
// Writes the memory in use to the debug log; frees nothing.
bool onMemoryWarning(const dev::MemoryWarningEvent& event);
// Writes an error that escaped a handler to the debug log; the app goes on.
void myUnhandledErrorListener(const dev::UnhandledError& error);

// Drops the loaded instance of a module so that its next load builds it afresh.
void unrequire(const std::string& moduleName);
// Shows (true) or hides the busy indicator; a repeated show is not passed on.
void setActivityIndicator(bool on = false, const std::string& reason = {});
// The till link waits for the till on an exchange that holds the screen, or no longer
// does: the busy indicator shows while the link waits or the shell asks for it.
void showLinkWait(bool waiting);
// The alert handler that does nothing.
// The printer-offline alert: button 1 sends the same print job again 10 ms later, any
// other clears the printer flag.
bool PrinterRetryHandler(const tAlertEvent& event);

// The lock-state file written on suspend while a table is locked for a payment.
inline constexpr const char* kLockStateFile = "lockstate.json";
