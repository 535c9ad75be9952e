#pragma once
// The terminal's link against the sample till on a free loopback port, on a platform with
// a real clock: the link's 20 ms receive timer runs on the event loop while the till's
// threads answer. Every wait is bounded by a few seconds of real time.
#include "../tools/sampletill_support.h"
#include "comms/comms_test_support.h"
#include "device/platform.h"
#include "sampletill.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace tillit {

// What the terminal sends in the order of a sync, after each connection's handshake.
using comms::syncRequests;

class RealTimeApp {
public:
    RealTimeApp()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnoy-it-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        makePlatform();
    }
    ~RealTimeApp()
    {
        m_platform.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    RealTimeApp(const RealTimeApp&) = delete;
    RealTimeApp& operator=(const RealTimeApp&) = delete;

    // A new process on the same folders: a new platform and a fresh app state.
    void restart()
    {
        m_platform.reset();
        makePlatform();
        commstest::freshApp();
    }

    dev::Platform& platform() { return *m_platform; }
    const dev::Files& files() const { return m_platform->files(); }

    std::string cached(const std::string& name) const
    {
        auto text = files().read(dev::Folder::Caches, name);
        return text ? *text : std::string("(missing)");
    }

    // Runs the loop until pred holds or the real time runs out.
    bool pump(const std::function<bool()>& pred, double seconds = 5)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        auto& loop = m_platform->loop();
        while (std::chrono::steady_clock::now() < end) {
            loop.runDue();
            if (pred())
                return true;
            dev::Ms wait = 5;
            if (auto next = loop.nextDue())
                wait = std::clamp<dev::Ms>(*next - loop.now(), 0, 5);
            loop.waitForThreadPost(std::chrono::milliseconds(wait));
        }
        loop.runDue();
        return pred();
    }

private:
    void makePlatform()
    {
        dev::FileRoots roots { m_root / "documents", m_root / "caches", m_root / "resources" };
        dev::SystemInfo info;
        info.environment = "simulator";
        m_platform = std::make_unique<dev::Platform>(std::make_unique<dev::RealClock>(), roots, info);
        (void)m_platform->files().ensureRoots();
        std::filesystem::create_directories(roots.resources);
    }

    std::filesystem::path m_root;
    std::unique_ptr<dev::Platform> m_platform;
};

struct TillFixture : ::testing::Test {
    commstest::Console console;
    RealTimeApp app;
    std::unique_ptr<sampletill::SampleTill> till;

    void SetUp() override
    {
        commstest::freshApp();
        startTill();
        useTillNow();
    }
    void TearDown() override
    {
        if (till)
            till->stop();
    }

    void startTill()
    {
        auto started = tilltest::startTill();
        ASSERT_TRUE(started) << started.error();
        till = std::move(*started);
    }
    void useTillNow()
    {
        commstest::useTill(till->port());
        // Short enough that a silent till ends a test quickly.
        Globals.nGetDataTimeout = 2;
        Globals.nSendSaleTimeout = 2;
        Globals.nShortTimeout = 2;
    }

    void command(const std::string& line)
    {
        auto r = till->command(line);
        ASSERT_TRUE(r) << line << ": " << r.error();
    }

    // The requests the till received, without the handshake lines.
    std::vector<std::string> requests() const { return tilltest::requestsOf(*till); }
    std::size_t connections() const
    {
        std::size_t n = 0;
        for (const std::string& entry : till->receivedLines())
            if (entry.find("<DEVICEINFO>") != std::string::npos)
                ++n;
        return n;
    }

    // What the till answers to a request, as the sync would receive it.
    std::string tillReply(const std::string& request) { return till->service().handle(request); }

    bool syncDone() const { return syncThread && syncThread->isDead(); }

    // Runs a sync to its end; false when it did not end in time.
    bool runSync(bool fromFile, double seconds = 8)
    {
        if (!SyncWithTill(fromFile))
            return false;
        return app.pump([this] { return syncDone(); }, seconds);
    }

    // Presses OK on every alert as a user does, the one on top first, and returns what they
    // said in the order they were read.
    std::vector<std::string> answerAlerts()
    {
        std::vector<std::string> seen;
        while (auto alert = dlgs::topAlert()) {
            seen.push_back(alert->title + "|" + alert->message);
            dlgs::releaseAlertButton(alert, 1);
        }
        return seen;
    }
};

} // namespace tillit
