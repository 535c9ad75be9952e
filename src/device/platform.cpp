#include "device/platform.h"

#include <stdexcept>

namespace dev {

static Platform* g_platform = nullptr;

Platform::Platform(std::unique_ptr<Clock> clock, FileRoots roots, SystemInfo info)
    : m_clock(std::move(clock)), m_loop(*m_clock), m_files(std::move(roots)), m_info(std::move(info))
{
    g_platform = this;
    m_screenMetrics.orientation = orientationName(m_screen.orientation());
    bridgeScreenEvents();
}

ScreenMetrics& Platform::screenMetrics()
{
    const Rect visible = m_screen.visibleArea();
    const Rect safe = m_screen.safeArea();
    const Point window = m_screen.windowSize();
    m_screenMetrics.contentWidth = m_screen.contentWidth();
    m_screenMetrics.contentHeight = m_screen.contentHeight();
    m_screenMetrics.actualContentWidth = visible.width;
    m_screenMetrics.actualContentHeight = visible.height;
    m_screenMetrics.safeActualContentWidth = safe.width;
    m_screenMetrics.safeActualContentHeight = safe.height;
    m_screenMetrics.pixelWidth = window.x;
    m_screenMetrics.pixelHeight = window.y;
    return m_screenMetrics;
}

void Platform::bridgeScreenEvents()
{
    // The screen already delivers each event as its own dispatch, so the app's listeners are
    // called at once.
    m_screen.addOrientationListener([this](const OrientationEvent& e) {
        const std::string name = orientationName(e.orientation);
        if (e.orientation != Orientation::FaceUp && e.orientation != Orientation::FaceDown)
            m_screenMetrics.orientation = name;
        m_events.orientation.emitNow(AppOrientationEvent { name });
    });
    m_screen.addSystemListener([this](const SystemEvent& e) {
        AppSystemEventType type = AppSystemEventType::ApplicationSuspend;
        if (e.type == SystemEventType::Resume)
            type = AppSystemEventType::ApplicationResume;
        else if (e.type == SystemEventType::Exit)
            type = AppSystemEventType::ApplicationExit;
        m_events.system.emitNow(AppSystemEvent { type });
    });
    m_screen.addMemoryWarningListener([this](const MemoryWarningEvent&) { m_events.memoryWarning.emitNow({}); });
    m_screen.addKeyListener([this](const KeyEvent& e) {
        AppKeyEvent key;
        key.phase = e.phase == KeyPhase::Up ? AppKeyEvent::Phase::Up : AppKeyEvent::Phase::Down;
        key.keyName = e.keyName;
        key.nativeKeyCode = e.nativeKeyCode;
        key.isShiftDown = e.shift;
        return m_events.key.emitNow(key);
    });
    m_screen.addTapListener([this](const TapEvent& e) {
        return m_events.tap.emitNow(AppTapEvent { e.pos.x, e.pos.y, e.numTaps });
    });
}

Platform::~Platform()
{
    if (g_platform == this)
        g_platform = nullptr;
}

Platform& platform()
{
    if (!g_platform)
        throw std::logic_error("no platform");
    return *g_platform;
}

bool hasPlatform() { return g_platform != nullptr; }

} // namespace dev
