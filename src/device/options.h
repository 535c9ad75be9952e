#pragma once
// Command-line options of the terminal.
#include "device/files.h"
#include "device/geometry.h"
#include "device/result.h"
#include "device/sysinfo.h"

#include <optional>
#include <string>
#include <vector>

namespace dev {

struct Options {
    FileRoots roots = FileRoots::defaults();
    std::optional<std::string> deviceProfile;
    std::optional<std::string> environment;
    Insets insets;  // safe-area insets in content points
    bool headless = false;
    // The console leaves out the trace of function entries and exits; the debug log keeps it.
    bool quiet = false;
    std::optional<long> quitAfterMs;  // for smoke runs
    std::optional<std::string> screenshot; // write a PNG of the screen before quitting
    // Print a line on stdout for every frame painted in the first this many milliseconds,
    // for start-up measurements.
    std::optional<long> reportFramesMs;
    // The developer's memory overlay, off unless asked for.
    bool memoryOverlay = false;
    std::vector<std::string> rest;
};

Result<Options> parseOptions(const std::vector<std::string>& args);
std::string optionsUsage();

} // namespace dev
