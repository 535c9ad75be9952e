// Fuzzes the JSON files the terminal reads through lib::readJsonFile (the sale-state and
// lock-state files) and the device profile, with the dynamic value's walks over what was
// read: conversion both ways, the deep copy and the dumps.
#include "core/lib/lib.h"
#include "device/platform.h"
#include "device/sysinfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

dev::Platform& platform()
{
    static std::unique_ptr<dev::Platform> p = [] {
        std::string pattern = "/tmp/varnoy-fuzz-json-XXXXXX";
        if (std::filesystem::is_directory("/dev/shm"))
            pattern = "/dev/shm/varnoy-fuzz-json-XXXXXX";
        const std::filesystem::path root = ::mkdtemp(pattern.data());
        dev::FileRoots roots { root / "documents", root / "caches", root / "resources" };
        auto made = std::make_unique<dev::Platform>(std::make_unique<dev::VirtualClock>(), roots, dev::SystemInfo {});
        (void)made->files().ensureRoots();
        return made;
    }();
    return *p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (lib::appDebug(false), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        // Written plainly: the atomic write's sync would slow every run down to the disk's pace.
        std::ofstream out(*platform().files().pathFor(dev::Folder::Documents, "salestate.json"), std::ios::binary);
        out << text;
    }
    if (auto json = lib::readJsonFile("salestate.json")) {
        const lib::Value value = lib::fromJson(*json);
        const lib::Value copy = lib::deepCopy(value);
        // What was read converts back whole: its JSON reads again, to the same value.
        const std::string encoded = dev::encodeJson(lib::toJson(copy));
        auto reread = dev::parseJson(encoded);
        if (!reread || dev::encodeJson(lib::toJson(lib::fromJson(*reread))) != encoded)
            std::abort();
        (void)lib::dump(value);
    }
    // A file that did not decode was kept aside: each run starts from an empty folder.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform().files().root(dev::Folder::Documents), ec))
        std::filesystem::remove(entry.path(), ec);
    (void)dev::SystemInfo::fromProfileJson(text);
    return 0;
}
