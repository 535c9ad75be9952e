/*
 * Carries Qt's events to the platform's screen and the screen's changes back to Qt. Mouse and
 * touch handlers convert window positions to content points; they and the key handlers end in
 * afterInput, which runs the work due and asks for a repaint if one is needed. Requests from there
 * and from the screen's hook meet in scheduleRepaint, which calls requestPaint at once or starts
 * m_repaintTimer; paintEvent clears both states again. m_fingers ties Qt's touch points to the
 * screen's touch ids from press to release or cancel.
 */
#include "device/qt/window.h"

#include "device/keys.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QResizeEvent>
#include <QTouchEvent>
#include <QWindowStateChangeEvent>

#include <set>

namespace dev::qt {

namespace {

// Milliseconds between paints, rounded down by the integer division: 30 frames a second give 33.
constexpr qint64 kMinPaintInterval = 1000 / Screen::kFrameRate;

bool fromTouchScreen(const QMouseEvent* e)
{
    // Qt also sends touches as mouse events; the touch events carry them already.
    const QPointingDevice* d = e->pointingDevice();
    return d && d->type() == QInputDevice::DeviceType::TouchScreen;
}

} // namespace

ScreenWindow::ScreenWindow(Platform& platform, std::shared_ptr<QtFontMetrics> metrics)
    : m_platform(platform), m_screen(platform.screen()), m_painter(std::move(metrics))
{
    setWindowTitle(QStringLiteral("Varnoy"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt then does not clear the background first, so paintEvent has to cover the whole window,
    // margins included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_repaintTimer.setSingleShot(true);
    // Asks the screen again when the wait ends, so no paint is requested if nothing is left to
    // show.
    QObject::connect(&m_repaintTimer, &QTimer::timeout, this, [this] {
        if (m_screen.needsRepaint())
            requestPaint();
    });
    m_screen.setRepaintHook([this] { scheduleRepaint(); });
    const bool landscape = m_screen.isLandscape();
    resize(landscape ? 720 : 480, landscape ? 480 : 720);
}

// The hook holds a pointer to this window, while the screen is only referenced here and can live
// on; left set, it would call into a destroyed object.
ScreenWindow::~ScreenWindow() { m_screen.setRepaintHook({}); }

// At most one paint is pending: a running timer or a requested paint absorbs further calls. Before
// the first paint m_sincePaint is invalid, which counts as a full interval, so that paint is
// requested at once. Later, 10 ms after a paint with a 33 ms interval, the timer starts with 23
// ms.
void ScreenWindow::scheduleRepaint()
{
    if (m_repaintTimer.isActive() || m_paintRequested)
        return;
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : kMinPaintInterval;
    if (since >= kMinPaintInterval)
        requestPaint();
    else
        m_repaintTimer.start(static_cast<int>(kMinPaintInterval - since));
}

void ScreenWindow::requestPaint()
{
    // Stays set until paintEvent runs, as update() only queues the paint and returns.
    m_paintRequested = true;
    update();
}

void ScreenWindow::paintEvent(QPaintEvent*)
{
    // Both states are cleared before drawing, so a change reported while drawing can schedule
    // another paint instead of stopping at the early return in scheduleRepaint. Paints that Qt
    // starts by itself pass here too and make a waiting timer needless.
    m_repaintTimer.stop();
    m_paintRequested = false;
    m_screen.markPainted();
    // The interval runs from the start of the paint, so the drawing time counts towards it.
    m_sincePaint.start();
    ++m_paints;
    QPainter p(this);
    m_painter.paintScreen(p, m_screen, m_screen.scale());
    if (m_frameHook)
        m_frameHook(m_painter.drawnInLastScreen());
}

void ScreenWindow::resizeEvent(QResizeEvent* event)
{
    m_screen.setWindowSize(event->size().width(), event->size().height());
    afterInput();
}

void ScreenWindow::afterInput()
{
    // Work the events scheduled for now happens before Qt sleeps again.
    m_platform.loop().runDue();
    if (m_screen.needsRepaint())
        scheduleRepaint();
}

void ScreenWindow::mousePressEvent(QMouseEvent* event)
{
    // A finger let through here would reach the screen twice, as touch 1 and under its own finger
    // id.
    if (fromTouchScreen(event) || event->button() != Qt::LeftButton)
        return;
    m_mouseDown = true;
    m_screen.touch(TouchPhase::Began, 1, m_screen.windowToContent({ event->position().x(), event->position().y() }));
    afterInput();
}

void ScreenWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (fromTouchScreen(event) || !m_mouseDown)
        return;
    m_screen.touch(TouchPhase::Moved, 1, m_screen.windowToContent({ event->position().x(), event->position().y() }));
    afterInput();
}

void ScreenWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (fromTouchScreen(event) || event->button() != Qt::LeftButton || !m_mouseDown)
        return;
    m_mouseDown = false;
    m_screen.touch(TouchPhase::Ended, 1, m_screen.windowToContent({ event->position().x(), event->position().y() }));
    afterInput();
}

bool ScreenWindow::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* te = static_cast<QTouchEvent*>(e);
        // A touchpad's points lie on the pad, not on the window: they are taken and dropped,
        // so Qt makes no mouse presses of them either. The pad's pointer arrives as the mouse.
        const QPointingDevice* device = te->pointingDevice();
        if (!device || device->type() != QInputDevice::DeviceType::TouchScreen) {
            e->accept();
            return true;
        }
        // cancelFingers works from m_fingers, not from the event's points, so the loop below
        // leaves at its first point.
        if (e->type() == QEvent::TouchCancel)
            cancelFingers(device);
        for (const QEventPoint& pt : te->points()) {
            if (e->type() == QEvent::TouchCancel)
                break;
            const Point at = m_screen.windowToContent({ pt.position().x(), pt.position().y() });
            switch (pt.state()) {
            case QEventPoint::Pressed:
                m_screen.touch(TouchPhase::Began, fingerId(device, pt.id(), at), at);
                break;
            case QEventPoint::Updated:
                if (auto id = knownFinger(device, pt.id(), at))
                    m_screen.touch(TouchPhase::Moved, *id, at);
                break;
            case QEventPoint::Released:
                if (auto id = knownFinger(device, pt.id(), at)) {
                    m_screen.touch(TouchPhase::Ended, *id, at);
                    // Forgotten only after the Ended event; this frees the id for the next finger.
                    m_fingers.erase({ device, pt.id() });
                }
                break;
            default:
                break;  // stationary
            }
        }
        // Accepting the TouchBegin keeps the later updates and the end of the sequence coming to
        // this widget.
        e->accept();
        afterInput();
        return true;
    }
    default:
        return QWidget::event(e);
    }
}

// A finger already known keeps its id and only its last position changes. A new one fills the
// lowest gap: with 2 and 3 down and 2 lifted, the next finger becomes 2 again, not 4.
int ScreenWindow::fingerId(const QPointingDevice* device, int qtId, Point at)
{
    const auto key = std::make_pair(device, qtId);
    if (auto it = m_fingers.find(key); it != m_fingers.end()) {
        it->second.last = at;
        return it->second.id;
    }
    // The lowest id from 2 up that no finger holds: touch 1 is the mouse's, and Qt's own
    // numbers may repeat across devices.
    std::set<int> taken;
    for (const auto& [k, f] : m_fingers)
        taken.insert(f.id);
    int id = kFirstFingerId;
    while (taken.count(id))
        ++id;
    m_fingers[key] = Finger { id, at };
    return id;
}

// Stores the new position as well, since a later cancel ends the finger there.
std::optional<int> ScreenWindow::knownFinger(const QPointingDevice* device, int qtId, Point at)
{
    auto it = m_fingers.find({ device, qtId });
    if (it == m_fingers.end())
        return std::nullopt;  // pressed before the window saw it, or already cancelled
    it->second.last = at;
    return it->second.id;
}

void ScreenWindow::cancelFingers(const QPointingDevice* device)
{
    // Qt may cancel a touch sequence without listing its points: every finger of the device
    // still down ends where it was last seen.
    for (auto it = m_fingers.begin(); it != m_fingers.end();) {
        if (it->first.first != device) {
            ++it;
            continue;
        }
        const Finger finger = it->second;
        it = m_fingers.erase(it);
        m_screen.touch(TouchPhase::Cancelled, finger.id, finger.last);
    }
}

// The digit, letter and function key ranges rely on consecutive codes on both sides: Qt::Key_C
// becomes vk::KeyA + 2, and 5 on the keypad vk::Numpad0 + 5. The keypad modifier likewise picks
// between two codes for signs such as minus.
int ScreenWindow::virtualKeyCode(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (keypad ? vk::Numpad0 : vk::Key0) + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return vk::KeyA + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vk::F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt: return vk::Menu;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::PageUp;
    case Qt::Key_PageDown: return vk::PageDown;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Back: return vk::BrowserBack;
    case Qt::Key_Asterisk: return keypad ? vk::Multiply : 0;
    case Qt::Key_Plus: return keypad ? vk::Add : vk::OemPlus;
    case Qt::Key_Comma: return keypad ? vk::Separator : vk::OemComma;
    case Qt::Key_Minus: return keypad ? vk::Subtract : vk::OemMinus;
    case Qt::Key_Period: return keypad ? vk::Decimal : vk::OemPeriod;
    case Qt::Key_Slash: return keypad ? vk::Divide : vk::Oem2;
    case Qt::Key_Semicolon: return vk::Oem1;
    case Qt::Key_Equal: return vk::OemPlus;
    case Qt::Key_QuoteLeft: return vk::Oem3;
    case Qt::Key_BracketLeft: return vk::Oem4;
    case Qt::Key_Backslash: return vk::Oem5;
    case Qt::Key_BracketRight: return vk::Oem6;
    case Qt::Key_Apostrophe: return vk::Oem7;
    default: return 0;
    }
}

void ScreenWindow::sendKey(QKeyEvent* event, KeyPhase phase)
{
    // While a key is held Qt sends pairs of release and press; dropping these releases leaves the
    // screen repeated Downs and one final Up.
    if (event->isAutoRepeat() && phase == KeyPhase::Up)
        return;
    const int code = virtualKeyCode(event->key(), event->modifiers());
    KeyEvent k = vk::keyEvent(phase, code, event->modifiers() & Qt::ShiftModifier);
    k.ctrl = event->modifiers() & Qt::ControlModifier;
    k.alt = event->modifiers() & Qt::AltModifier;
    if (m_screen.key(k))
        event->accept();
    else
        event->ignore();
    afterInput();
}

void ScreenWindow::keyPressEvent(QKeyEvent* event) { sendKey(event, KeyPhase::Down); }

void ScreenWindow::keyReleaseEvent(QKeyEvent* event) { sendKey(event, KeyPhase::Up); }

// m_suspended pairs the events: one Suspend on minimising, one Resume on return, and none when the
// window goes, say, from normal to maximised.
void ScreenWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const bool minimised = windowState() & Qt::WindowMinimized;
        if (minimised && !m_suspended) {
            m_suspended = true;
            m_screen.systemEvent(SystemEventType::Suspend);
        } else if (!minimised && m_suspended) {
            m_suspended = false;
            m_screen.systemEvent(SystemEventType::Resume);
        }
        afterInput();
    }
    QWidget::changeEvent(event);
}

void ScreenWindow::closeEvent(QCloseEvent* event)
{
    // The runner sends the exit event once the loop has stopped.
    event->accept();
    m_platform.requestExit();
}

} // namespace dev::qt
