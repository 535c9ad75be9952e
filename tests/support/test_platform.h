/*
 * Gives a test a device platform on fresh temporary folders with a clock that is not real time,
 * and a scoped sink for printed lines. Building a TestPlatform makes the directory, then the
 * platform on paths inside it; destroying it releases the platform before the directory is
 * deleted. PrintCapture puts its own sink in place when built and the previous one back when
 * destroyed, so nested captures must end in the reverse order of their start.
 */
#pragma once
// A platform with its own empty folders and a virtual clock, and a capture of printed lines.
#include "core/lib/appprint.h"
#include "device/platform.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

class TestPlatform {
public:
    explicit TestPlatform(dev::SystemInfo info = {})
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnoy-test-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        dev::FileRoots roots {m_root / "documents", m_root / "caches", m_root / "resources"};
        m_platform = std::make_unique<dev::Platform>(std::make_unique<dev::VirtualClock>(), roots, std::move(info));
        (void)m_platform->files().ensureRoots();
        std::filesystem::create_directories(roots.resources);
    }
    ~TestPlatform()
    {
        m_platform.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    const dev::Files& files() const { return m_platform->files(); }
    // The result is dereferenced unchecked, so the name must be one that pathFor() accepts.
    std::filesystem::path path(dev::Folder folder, const std::string& name) const { return *files().pathFor(folder, name); }

private:
    std::filesystem::path m_root;
    std::unique_ptr<dev::Platform> m_platform;
};

// Collects every printed line while it lives.
class PrintCapture {
public:
    PrintCapture()
    {
        // The sink holds this object's address, so a capture can be neither copied nor moved.
        m_previous = setPrintSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~PrintCapture() { setPrintSink(std::move(m_previous)); }
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    bool contains(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l == line)
                return true;
        return false;
    }

    std::vector<std::string> lines;

private:
    PrintSink m_previous;
};

} // namespace testing_support
