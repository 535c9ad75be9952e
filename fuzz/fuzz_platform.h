#pragma once
// The file system the file-reading targets run on: a platform of its own over a fresh
// folder (in memory where /dev/shm is there), made once for the process.
#include "device/platform.h"
#include "device/sysinfo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fuzzsupport {

// `name` tells the folders of one target from another's.
inline dev::Platform& platform(const char* name)
{
    static std::unique_ptr<dev::Platform> p = [name] {
        std::string pattern = std::string("/tmp/varnoy-fuzz-") + name + "-XXXXXX";
        if (std::filesystem::is_directory("/dev/shm"))
            pattern = std::string("/dev/shm/varnoy-fuzz-") + name + "-XXXXXX";
        const std::filesystem::path root = ::mkdtemp(pattern.data());
        dev::FileRoots roots { root / "documents", root / "caches", root / "resources" };
        auto made = std::make_unique<dev::Platform>(std::make_unique<dev::VirtualClock>(), roots, dev::SystemInfo {});
        (void)made->files().ensureRoots();
        return made;
    }();
    return *p;
}

// Puts a file in the documents folder as it stands. Written plainly: the atomic write's
// sync would slow every run down to the disk's pace.
inline void place(dev::Platform& platform, const char* name, const std::string& text)
{
    std::ofstream out(*platform.files().pathFor(dev::Folder::Documents, name), std::ios::binary);
    out << text;
}

// A file that did not read is kept aside: each run starts from an empty folder.
inline void emptyDocuments(dev::Platform& platform)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform.files().root(dev::Folder::Documents), ec))
        std::filesystem::remove(entry.path(), ec);
}

} // namespace fuzzsupport
