#pragma once
// Command-line options of the terminal.
#include "device/files.h"
#include "device/result.h"
#include "device/sysinfo.h"

#include <optional>
#include <string>
#include <vector>

namespace dev {

struct Insets {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct Options {
    FileRoots roots = FileRoots::defaults();
    std::optional<std::string> deviceProfile;
    std::optional<std::string> environment;
    Insets insets;
    bool headless = false;
    std::optional<long> quitAfterMs;  // for smoke runs
    std::optional<std::string> screenshot; // write a PNG of the screen before quitting
    std::vector<std::string> rest;
};

Result<Options> parseOptions(const std::vector<std::string>& args);
std::string optionsUsage();

} // namespace dev
