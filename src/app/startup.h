#pragma once
// Start-up and the app's life cycle.
#include "device/platform.h"

namespace app {

// Runs start-up in its fixed order; called once from the event loop.
void startUp(dev::Platform& platform);
// The platform's exit event.
void onExit();

} // namespace app
