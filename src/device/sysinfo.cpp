/*
 * Fills a SystemInfo in layers, from defaults to uname to a JSON profile, and refuses a profile
 * with an unknown environment. It also reads the process's resident memory from /proc and hands
 * freed heap memory back where glibc is in use.
 */
#include "device/sysinfo.h"

#include "device/json.h"

#include <fstream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/utsname.h>
#include <unistd.h>

namespace dev {

Result<SystemInfo> SystemInfo::fromProfileJson(const std::string& text)
{
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        return Result<SystemInfo>::failure("device profile is not a JSON object");
    const Json& j = *parsed;
    SystemInfo s = forThisMachine();
    // A key that is missing or of the wrong type is skipped without an error, so
    // "screenWidthInches": "5" leaves the width as it was.
    auto str = [&](const char* key, std::string& out) {
        if (j.contains(key) && j[key].is_string())
            out = j[key].get<std::string>();
    };
    auto num = [&](const char* key, double& out) {
        if (j.contains(key) && j[key].is_number())
            out = j[key].get<double>();
    };
    str("platformName", s.platformName);
    str("platformVersion", s.platformVersion);
    str("model", s.model);
    str("architecture", s.architecture);
    str("deviceId", s.deviceId);
    str("environment", s.environment);
    str("build", s.build);
    str("locale", s.locale);
    num("screenWidthInches", s.screenWidthInches);
    num("screenHeightInches", s.screenHeightInches);
    if (j.contains("androidApiLevel") && j["androidApiLevel"].is_number_integer())
        s.androidApiLevel = j["androidApiLevel"].get<int>();
    // Checked after merging, so a profile without this key passes with the default "device".
    if (s.environment != "device" && s.environment != "simulator")
        return Result<SystemInfo>::failure("environment must be \"device\" or \"simulator\"");
    return s;
}

SystemInfo SystemInfo::forThisMachine()
{
    SystemInfo s;
    struct utsname u {};
    // If uname fails, the defaults declared in the struct stay.
    if (::uname(&u) == 0) {
        s.architecture = u.machine;
        s.platformVersion = u.release;
    }
    return s;
}

std::uint64_t processMemoryKb()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    // The second field of statm is the resident size in pages: 2500 pages of 4096 bytes give
    // 10000. The result is 0 when the file cannot be read.
    if (statm >> size >> resident)
        return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
    return 0;
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    // Free chunks in the middle of the heap stay resident until trimmed.
    ::malloc_trim(0);
#endif
}

} // namespace dev
