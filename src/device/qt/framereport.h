#pragma once
// Start-up measurement aid: a line on stdout for every frame painted during the first
// milliseconds of the run, "FRAME <ms since process start> <objects drawn>". Without a
// window (headless) the frames are painted into an image the size the window would have.
#include "device/platform.h"
#include "device/qt/scenepainter.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace dev::qt {

// Milliseconds since the process was started, as the kernel counts it.
double msSinceProcessStart();

class FrameReporter {
public:
    explicit FrameReporter(long forMs) : m_forMs(forMs) {}
    void framePainted(int objectsDrawn);

private:
    long m_forMs;
};

// Paints the screen off-screen after each change, at most at the window's frame rate.
class OffscreenFrames {
public:
    OffscreenFrames(Platform& platform, std::shared_ptr<QtFontMetrics> metrics, std::function<void(int)> onFrame);
    ~OffscreenFrames();
    OffscreenFrames(const OffscreenFrames&) = delete;
    OffscreenFrames& operator=(const OffscreenFrames&) = delete;

private:
    void schedule();
    void paintNow();

    Screen& m_screen;
    ScenePainter m_painter;
    std::function<void(int)> m_onFrame;
    QTimer m_timer;
    QElapsedTimer m_sincePaint;
};

} // namespace dev::qt
