#pragma once
// System information, read from a device profile so one build can stand in for a phone,
// a card handset or a Windows tablet.
#include "device/result.h"

#include <cstdint>
#include <string>

namespace dev {

struct SystemInfo {
    std::string platformName = "Linux";   // "Android", "iPhone OS", "Win", "Linux" ...
    std::string platformVersion = "1.0";
    std::string model = "Desktop";
    std::string architecture = "x86_64";
    std::string deviceId;
    std::string environment = "device";  // "device" or "simulator"
    std::string build = "1.703";
    double screenWidthInches = 0;   // 0 when the platform does not say
    double screenHeightInches = 0;
    int androidApiLevel = 0;
    std::string locale = "en_GB";

    // Reads a JSON profile; fields it lacks keep their defaults.
    static Result<SystemInfo> fromProfileJson(const std::string& json);
    // Defaults for this machine: its architecture and a device id kept stable by the caller.
    static SystemInfo forThisMachine();
};

// Memory the process has in use, in kilobytes.
std::uint64_t processMemoryKb();

// Hands the memory the process has freed back to the system, where the allocator can.
void releaseFreeMemory();

} // namespace dev
