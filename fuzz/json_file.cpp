// Fuzzes the JSON files the terminal reads through lib::readJsonFile (the sale-state and
// lock-state files) and the device profile, with the dynamic value's walks over what was
// read: conversion both ways, the deep copy and the dumps.
#include "core/lib/lib.h"
#include "fuzz_platform.h"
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
    return fuzzsupport::platform("json");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (lib::appDebug(false), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzsupport::place(platform(), "salestate.json", text);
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
    fuzzsupport::emptyDocuments(platform());
    (void)dev::SystemInfo::fromProfileJson(text);
    return 0;
}
