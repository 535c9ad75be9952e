#pragma once
// Runs the device event loop under Qt: one thread, woken exactly when the next timer is due,
// so an idle terminal sleeps. Shows the screen's window unless headless.
#include "device/options.h"
#include "device/platform.h"

#include <functional>

namespace dev::qt {

// Creates the Qt application and (unless headless) the window, calls startUp from the
// loop, and runs until the app exits; then writes the screenshot when one was asked for
// and sends the screen's exit event.
int run(int argc, char** argv, Platform& platform, const Options& options, const std::function<void()>& startUp);

} // namespace dev::qt
