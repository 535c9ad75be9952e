#pragma once
// The platform the app runs on: one object per process, made by main or a test.
#include "device/appevents.h"
#include "device/clock.h"
#include "device/eventloop.h"
#include "device/files.h"
#include "device/screen.h"
#include "device/sysinfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dev {

// What the app reads of the screen before any display exists, in points for the current
// orientation: the virtual screen, the whole visible screen, the part that bars and
// cut-outs leave free, the device pixels, and the orientation's name.
struct ScreenMetrics {
    double contentWidth = 320;
    double contentHeight = 480;
    double actualContentWidth = 320;
    double actualContentHeight = 480;
    double safeActualContentWidth = 320;
    double safeActualContentHeight = 480;
    double pixelWidth = 320;
    double pixelHeight = 480;
    std::string orientation = "portrait";
};

class Platform {
public:
    Platform(std::unique_ptr<Clock> clock, FileRoots roots, SystemInfo info);
    ~Platform();

    Clock& clock() { return *m_clock; }
    EventLoop& loop() { return m_loop; }
    Screen& screen() { return m_screen; }
    const Files& files() const { return m_files; }
    Files& files() { return m_files; }
    const SystemInfo& info() const { return m_info; }
    SystemInfo& mutableInfo() { return m_info; }
    AppEvents& events() { return m_events; }
    // The screen's sizes as they stand now; the orientation is the last one the screen
    // turned to (a test may set it).
    ScreenMetrics& screenMetrics();

    // Texture memory in use, in bytes; the display reports it, 0 while nothing is drawn.
    std::uint64_t textureMemoryBytes() const { return m_textureMemory; }
    void setTextureMemoryBytes(std::uint64_t bytes) { m_textureMemory = bytes; }

    // The busy indicator, which the screen shows above everything else.
    void setActivityIndicator(bool on)
    {
        m_activityIndicator = on;
        ++m_activityCalls;
        m_screen.setActivityIndicator(on);
    }
    bool activityIndicator() const { return m_activityIndicator; }
    int activityIndicatorCalls() const { return m_activityCalls; }

    // A request to close the app, honoured by whoever runs the loop.
    void requestExit() { m_exitRequested = true; if (m_exitHook) m_exitHook(); }
    bool exitRequested() const { return m_exitRequested; }
    void setExitHook(std::function<void()> hook) { m_exitHook = std::move(hook); }

private:
    // The app's listener sets join the screen's lists, each as one listener.
    void bridgeScreenEvents();

    std::unique_ptr<Clock> m_clock;
    EventLoop m_loop;
    Screen m_screen { m_loop };
    Files m_files;
    SystemInfo m_info;
    AppEvents m_events { m_loop };
    ScreenMetrics m_screenMetrics;
    std::uint64_t m_textureMemory = 0;
    bool m_activityIndicator = false;
    int m_activityCalls = 0;
    bool m_exitRequested = false;
    std::function<void()> m_exitHook;
};

// The current platform. Set by the Platform's constructor, cleared by its destructor.
Platform& platform();
bool hasPlatform();

// Shorthands the modules use everywhere.
inline EventLoop& loop() { return platform().loop(); }
inline const Files& files() { return platform().files(); }
inline Screen& screen() { return platform().screen(); }

} // namespace dev
