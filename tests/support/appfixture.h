#pragma once
// A platform with a virtual clock and its own empty folders, the app's print state reset,
// and the console collected instead of written, so a test sees exactly what was printed.
#include "core/lib/libtrace.h"
#include "core/lib/modulestate.h"
#include "core/settings/globaldata.h"
#include "device/platform.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

class AppFixture : public ::testing::Test {
protected:
    explicit AppFixture(dev::SystemInfo info = {}) : m_info(std::move(info)) {}

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnoy-app-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        dev::FileRoots roots { m_root / "documents", m_root / "caches", m_root / "resources" };
        auto clock = std::make_unique<dev::VirtualClock>();
        m_clock = clock.get();
        m_platform = std::make_unique<dev::Platform>(std::move(clock), roots, m_info);
        ASSERT_TRUE(m_platform->files().ensureRoots());
        std::filesystem::create_directories(roots.resources);
        lib::resetPrinting();
        lib::setConsole([this](const std::string& line) { console.push_back(line); });
        // Every module as at the start of the run, Globals built for this platform.
        modulestate::resetAll();
        lib::resetPrinting();
        console.clear();
        Globals.VYDEBUGLOG.clear();
    }

    void TearDown() override
    {
        // What the case left open is dismissed while its screen still stands.
        modulestate::resetAll();
        lib::resetPrinting();
        lib::setConsole(nullptr);
        lib::setSecretSource(nullptr);
        Globals.VYDEBUGLOG.clear();
        m_platform.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    dev::Platform& platform() { return *m_platform; }
    dev::VirtualClock& clock() { return *m_clock; }
    dev::EventLoop& loop() { return m_platform->loop(); }
    const dev::Files& files() const { return m_platform->files(); }
    std::filesystem::path docPath(const std::string& name) const { return *files().pathFor(dev::Folder::Documents, name); }

    std::string readDoc(const std::string& name) const
    {
        auto text = files().read(dev::Folder::Documents, name);
        return text ? *text : std::string();
    }
    bool docExists(const std::string& name) const { return files().exists(dev::Folder::Documents, name); }

    // The console line that contains the text, or -1: its index shows the order of lines.
    long consoleIndexOf(const std::string& text, std::size_t from = 0) const
    {
        for (std::size_t i = from; i < console.size(); ++i) {
            if (console[i].find(text) != std::string::npos)
                return static_cast<long>(i);
        }
        return -1;
    }

    std::vector<std::string> console;

private:
    dev::SystemInfo m_info;
    std::filesystem::path m_root;
    dev::VirtualClock* m_clock = nullptr;
    std::unique_ptr<dev::Platform> m_platform;
};

// Splits a file's text into its lines (without the line breaks).
inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace testsupport
