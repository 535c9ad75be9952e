// Fuzzes the start's reading of the settings file from the documents folder: the size cap,
// the test for text, the strict reading and the reading of what is left whole of a damaged
// file, and the keeping aside. Whatever the file holds, a file that is not read whole is kept
// byte for byte, the file left behind is one the next start reads without a word, and it
// gives the settings this read ended with.
#include "core/lib/appprint.h"
#include "core/lib/libtrace.h"
#include "core/settings/globalsettings.h"
#include "fuzz_platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* kFile = "GlobalSettings.xml";

dev::Platform& platform()
{
    return fuzzsupport::platform("settings");
}

std::filesystem::path documents()
{
    return platform().files().root(dev::Folder::Documents);
}

std::size_t keptFiles()
{
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(documents()))
        n += e.path().filename().string() != kFile;
    return n;
}

std::optional<std::string> fileText(const std::string& name)
{
    auto text = platform().files().read(dev::Folder::Documents, name);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet =
        (setPrintSink([](std::string_view) {}), lib::setConsole([](const std::string&) {}), lib::appDebug(false), true);
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    platform();
    for (const auto& e : std::filesystem::directory_iterator(documents()))
        std::filesystem::remove(e.path());
    if (!platform().files().write(dev::Folder::Documents, kFile, input))
        std::abort();

    GlobalSettings read;
    read.GetSettingsFromDisk();
    const auto unreadable = fileText(std::string(kFile) + ".unreadable");
    const auto damaged = fileText(std::string(kFile) + ".damaged");
    const auto left = fileText(kFile);
    if (unreadable) {
        // Moved aside whole; the defaults stay and nothing takes its name.
        if (*unreadable != input || left || damaged)
            std::abort();
        if (read.SettingsFileText() != GlobalSettings().SettingsFileText())
            std::abort();
        return 0;
    }
    if (!left)
        return 0;  // blank: no settings file, nothing kept
    if (damaged) {
        // Copied aside whole, and written again from what could be read.
        if (*damaged != input || *left != read.SettingsFileText())
            std::abort();
    } else if (*left != input) {
        std::abort();  // a file read whole is never written
    }

    // The next start reads what was left without keeping anything aside, and comes to the
    // settings this read ended with.
    const std::size_t kept = keptFiles();
    GlobalSettings next;
    next.GetSettingsFromDisk();
    if (keptFiles() != kept || fileText(kFile) != left)
        std::abort();
    if (next.SettingsFileText() != read.SettingsFileText())
        std::abort();
    return 0;
}
