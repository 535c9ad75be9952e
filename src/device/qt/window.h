#pragma once
// The terminal's window: shows the screen letter-boxed and centred, repaints only after a
// change and at most 30 times a second, and turns mouse, touch, keys and window states
// into the screen's events. It runs no timer while nothing changes.
#include "device/platform.h"
#include "device/qt/scenepainter.h"

#include <QElapsedTimer>
#include <QPointingDevice>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace dev::qt {

class ScreenWindow final : public QWidget {
public:
    ScreenWindow(Platform& platform, std::shared_ptr<QtFontMetrics> metrics);
    ~ScreenWindow() override;

    // The mouse is touch 1; fingers on a touch screen take ids from this one up.
    static constexpr int kFirstFingerId = 2;

    // Windows virtual-key code of a Qt key, 0 when it has none.
    static int virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
    int paintCount() const { return m_paints; }
    // Called after each paint with the number of objects drawn.
    void setFrameHook(std::function<void(int)> hook) { m_frameHook = std::move(hook); }
    // Whether a paint is asked of Qt or waits for the 30-a-second limit.
    bool repaintScheduled() const { return m_paintRequested || m_repaintTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void scheduleRepaint();
    void requestPaint();
    void sendKey(QKeyEvent* event, KeyPhase phase);
    void afterInput();
    // The screen's touch id of a finger, given one when it comes down.
    int fingerId(const QPointingDevice* device, int qtId, Point at);
    std::optional<int> knownFinger(const QPointingDevice* device, int qtId, Point at);
    void cancelFingers(const QPointingDevice* device);

    struct Finger {
        int id = kFirstFingerId;
        Point last;
    };

    Platform& m_platform;
    Screen& m_screen;
    ScenePainter m_painter;
    QTimer m_repaintTimer;
    QElapsedTimer m_sincePaint;
    bool m_paintRequested = false;
    bool m_mouseDown = false;
    std::map<std::pair<const QPointingDevice*, int>, Finger> m_fingers;
    bool m_suspended = false;
    int m_paints = 0;
    std::function<void(int)> m_frameHook;
};

} // namespace dev::qt
