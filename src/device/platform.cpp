/*
 * Keeps the process-wide pointer to the current platform and joins the screen to the app's event
 * sets. The constructor publishes the object and hooks up the screen, whose events then pass
 * straight on to the matching set.
 */
#include "device/platform.h"

#include <stdexcept>

namespace dev {

static Platform* g_platform = nullptr;

// The loop is built on the member clock, since the parameter has been moved from by then; this
// relies on m_clock being declared before m_loop.
Platform::Platform(std::unique_ptr<Clock> clock, FileRoots roots, SystemInfo info)
    : m_clock(std::move(clock)), m_loop(*m_clock), m_files(std::move(roots)), m_info(std::move(info))
{
    g_platform = this;
    m_screenMetrics.orientation = orientationName(m_screen.orientation());
    bridgeScreenEvents();
}

// Sizes are refreshed on every call, so a caller's change to them lasts only until the next one;
// orientation is left as it was.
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
    // Added before anyone else can add to the screen, these come first on its lists. The
    // screen already delivers each event as its own dispatch, so the app's listeners are
    // called at once.
    m_screen.addOrientationListener([this](const OrientationEvent& e) {
        // Lying flat says nothing about which way the content is turned, so the last name stays;
        // listeners still get the event.
        if (e.orientation != Orientation::FaceUp && e.orientation != Orientation::FaceDown)
            m_screenMetrics.orientation = orientationName(e.orientation);
        m_events.orientation.notify(e);
    });
    m_screen.addSystemListener([this](const SystemEvent& e) { m_events.system.notify(e); });
    m_screen.addMemoryWarningListener([this](const MemoryWarningEvent& e) { m_events.memoryWarning.notify(e); });
    m_screen.addKeyListener([this](const KeyEvent& e) { return m_events.key.notify(e); });
    m_screen.addTapListener([this](const TapEvent& e) { return m_events.tap.notify(e); });
}

Platform::~Platform()
{
    // A platform made later may have taken the pointer over, and must keep it.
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
