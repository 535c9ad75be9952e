#pragma once
// The platform the app runs on: one object per process, made by main or a test.
#include "device/clock.h"
#include "device/eventloop.h"
#include "device/files.h"
#include "device/screen.h"
#include "device/sysinfo.h"

#include <functional>
#include <memory>
#include <string>

namespace dev {

class Platform {
public:
    Platform(std::unique_ptr<Clock> clock, FileRoots roots, SystemInfo info);
    ~Platform();

    Clock& clock() { return *m_clock; }
    EventLoop& loop() { return m_loop; }
    Screen& screen() { return m_screen; }
    const Files& files() const { return m_files; }
    const SystemInfo& info() const { return m_info; }
    SystemInfo& mutableInfo() { return m_info; }

    // The busy indicator; the window draws it.
    void setActivityIndicator(bool on) { m_activityIndicator = on; ++m_activityCalls; }
    bool activityIndicator() const { return m_activityIndicator; }
    int activityIndicatorCalls() const { return m_activityCalls; }

    // A request to close the app, honoured by whoever runs the loop.
    void requestExit() { m_exitRequested = true; if (m_exitHook) m_exitHook(); }
    bool exitRequested() const { return m_exitRequested; }
    void setExitHook(std::function<void()> hook) { m_exitHook = std::move(hook); }

private:
    std::unique_ptr<Clock> m_clock;
    EventLoop m_loop;
    Screen m_screen { m_loop };
    Files m_files;
    SystemInfo m_info;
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
