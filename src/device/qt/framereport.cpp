/*
 * Measures frames for start-up reports and drives painting when no window does it. A change on the
 * screen calls the repaint hook, which arms a one-shot timer; when that fires, the screen is
 * rendered to an image and the number of objects drawn goes to the callback.
 */
#include "device/qt/framereport.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace dev::qt {

double msSinceProcessStart()
{
    // Field 22 of /proc/self/stat: the start in clock ticks since boot. The command name
    // (field 2) may hold spaces, so fields are counted from its closing parenthesis.
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    timespec now {};
    if (close == std::string::npos || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    // Skipping the parenthesis and the space after it makes field 3 the first one read, hence i
    // starts at 3. At 100 ticks a second, a start of 5000 is 50000 ms; a clock of 50.25 s then
    // gives 250.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            const double startMs = std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
            return now.tv_sec * 1000.0 + now.tv_nsec / 1e6 - startMs;
        }
    }
    return -1;
}

void FrameReporter::framePainted(int objectsDrawn)
{
    const double ms = msSinceProcessStart();
    if (ms > static_cast<double>(m_forMs))
        return;
    std::printf("FRAME %.1f %d\n", ms, objectsDrawn);
    // Piped output is block-buffered, so without the flush a reader would get the lines late.
    std::fflush(stdout);
}

namespace {
constexpr qint64 kMinPaintInterval = 1000 / Screen::kFrameRate;
}

OffscreenFrames::OffscreenFrames(Platform& platform, std::shared_ptr<QtFontMetrics> metrics, std::function<void(int)> onFrame)
    : m_screen(platform.screen()), m_painter(std::move(metrics)), m_onFrame(std::move(onFrame))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { paintNow(); });
    m_screen.setRepaintHook([this] { schedule(); });
    const bool landscape = m_screen.isLandscape();
    m_screen.setWindowSize(landscape ? 720 : 480, landscape ? 480 : 720);
    // The screen starts dirty, so no change would call the hook before a first paint.
    if (m_screen.needsRepaint())
        schedule();
}

// The hook captures this object, so the screen must let go of it first.
OffscreenFrames::~OffscreenFrames() { m_screen.setRepaintHook({}); }

void OffscreenFrames::schedule()
{
    if (m_timer.isActive())
        return;
    // Before the first paint the full interval counts as elapsed, giving no delay. With an
    // interval of 16, a paint 10 ms ago gives a wait of 6.
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : kMinPaintInterval;
    m_timer.start(static_cast<int>(std::max<qint64>(0, kMinPaintInterval - since)));
}

void OffscreenFrames::paintNow()
{
    // Marked before rendering, so that a change made during the drawing is not wiped out by the
    // mark.
    m_screen.markPainted();
    m_sincePaint.start();
    const QImage frame = renderScreen(m_painter, m_screen, m_screen.scale());
    (void)frame;
    m_onFrame(m_painter.drawnInLastScreen());
}

} // namespace dev::qt
