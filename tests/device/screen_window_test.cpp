// The Qt window, on the offscreen platform the test main sets up.
#ifdef VARNOY_WITH_QT

#include "device/display.h"
#include "device/harness.h"
#include "device/keys.h"
#include "device/qt/scenepainter.h"
#include "device/qt/window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dev;

namespace {

// Runs a real window on the harness's platform, so a test can send Qt events in at one end and
// read what the screen reports at the other. The window is declared after the harness and is
// therefore destroyed before it, while the platform it was built on still stands.
struct WindowFixture : ::testing::Test {
    ScreenHarness h;
    std::unique_ptr<qt::ScreenWindow> window;
    std::vector<std::string> seen;

    void SetUp() override
    {
        window = std::make_unique<qt::ScreenWindow>(h.platform(), qt::installQtBackend());
        window->show();
        // Lets the events posted by show() run before the test body, which may read the window's
        // size at once.
        QCoreApplication::processEvents();
    }

    void mouse(QEvent::Type type, QPointF at)
    {
        // Qt reports the buttons still down after the event, so a release has none. Every other
        // type, a move included, is sent with the left button held.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, window->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        // sendEvent delivers at once and takes no ownership, so the event can live on the stack
        // and its effects are there when the call returns.
        QCoreApplication::sendEvent(window.get(), &e);
    }
};

using ScreenWindowTest = WindowFixture;

} // namespace

TEST_F(ScreenWindowTest, ShowsTheContentScaledIntoTheWindow)
{
    // The 320 by 480 content fills this window exactly: 480 / 320 and 720 / 480 are both 1.5.
    EXPECT_EQ(h.screen().windowSize(), (Point { 480, 720 }));
    EXPECT_DOUBLE_EQ(h.screen().scale(), 1.5);
    window->resize(720, 480);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.screen().isLandscape());
    EXPECT_EQ(h.screen().contentWidth(), 480);
}

TEST_F(ScreenWindowTest, MouseIsTouchOneAtContentPoints)
{
    auto r = newRect(&h.stage(), 150, 230, 20, 20);
    r->addTouchListener([&](const TouchEvent& e) {
        seen.push_back(std::string(touchPhaseName(e.phase)) + " " + std::to_string(e.id) + " "
                       + std::to_string(static_cast<int>(e.pos.x)) + "," + std::to_string(static_cast<int>(e.pos.y)));
        // The later move and release land outside the square, so they reach this listener only
        // through the focus set here for this touch id.
        if (e.phase == TouchPhase::Began)
            h.screen().setFocus(r.get(), e.id);
        return true;
    });
    // Window pixels go in and content points come out: 240 / 1.5 is 160 and 360 / 1.5 is 240,
    // inside the square. The move to 300 gives 200, past its right edge at 170.
    mouse(QEvent::MouseButtonPress, { 240, 360 });
    mouse(QEvent::MouseMove, { 300, 360 });
    mouse(QEvent::MouseButtonRelease, { 300, 360 });
    mouse(QEvent::MouseMove, { 240, 360 });  // no button held: no touch
    EXPECT_EQ(seen, (std::vector<std::string> { "began 1 160,240", "moved 1 200,240", "ended 1 200,240" }));
}

TEST_F(ScreenWindowTest, FingersArriveWithTheirOwnIdsBesideTheMouse)
{
    h.screen().setMultitouch(true);
    auto r = newRect(&h.stage(), 0, 0, 320, 480);
    r->addTouchListener([&](const TouchEvent& e) {
        seen.push_back(std::string(touchPhaseName(e.phase)) + " " + std::to_string(e.id) + " "
                       + std::to_string(static_cast<int>(e.pos.x)) + "," + std::to_string(static_cast<int>(e.pos.y)));
        if (e.phase == TouchPhase::Began)
            h.screen().setFocus(r.get(), e.id);
        return true;
    });
    QPointingDevice* fingers = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    mouse(QEvent::MouseButtonPress, { 240, 360 });
    // Qt numbers this finger 1, as the mouse is numbered on the screen.
    QTest::touchEvent(window.get(), fingers).press(1, { 30, 60 });
    // Each of these statements sends one touch event, when its temporary is destroyed. Ids follow
    // the order of arrival after the mouse's 1, so Qt's finger 1 becomes 2 and its finger 0
    // becomes 3.
    QTest::touchEvent(window.get(), fingers).stationary(1).press(0, { 300, 60 });
    QTest::touchEvent(window.get(), fingers).move(1, { 60, 60 }).stationary(0);
    QTest::touchEvent(window.get(), fingers).release(1, { 60, 60 }).stationary(0);
    // A cancelled sequence need not list its points: the finger still down ends where it was.
    QTouchEvent cancel(QEvent::TouchCancel, fingers);
    QCoreApplication::sendEvent(window.get(), &cancel);
    // The cancel covers the fingers alone: the mouse press made before them still ends normally,
    // as touch 1.
    mouse(QEvent::MouseButtonRelease, { 240, 360 });
    EXPECT_EQ(seen, (std::vector<std::string> { "began 1 160,240", "began 2 20,40", "began 3 200,40", "moved 2 40,40",
                                                "ended 2 40,40", "cancelled 3 200,40", "ended 1 160,240" }));

    seen.clear();
    // The mouse button is up by now, yet the finger gets 2 and not 1, and Qt's own number 4 does
    // not show.
    QTest::touchEvent(window.get(), fingers).press(4, { 30, 60 });
    QTest::touchEvent(window.get(), fingers).release(4, { 30, 60 });
    EXPECT_EQ(seen, (std::vector<std::string> { "began 2 20,40", "ended 2 20,40" })) << "a lifted finger's id is free again";
}

TEST_F(ScreenWindowTest, TouchpadPointsAreNoTouches)
{
    // Listening on the screen itself, with no object to hit, records whatever touch the window
    // passes on.
    h.screen().addTouchListener([&](const TouchEvent& e) {
        seen.push_back(std::string(touchPhaseName(e.phase)) + " " + std::to_string(e.id));
        return true;
    });
    QPointingDevice* pad = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
    QTest::touchEvent(window.get(), pad).press(0, { 30, 60 });
    QTest::touchEvent(window.get(), pad).release(0, { 30, 60 });
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(seen.empty()) << seen.front();
}

TEST_F(ScreenWindowTest, KeysArriveAsVirtualKeyCodes)
{
    std::vector<int> codes;
    h.screen().addKeyListener([&](const KeyEvent& e) {
        // The sign keeps both phases in one list: a press is stored as minus its code, a release
        // as the code itself.
        codes.push_back(e.phase == KeyPhase::Up ? e.nativeKeyCode : -e.nativeKeyCode);
        return true;
    });
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    // This release and the next have no press before them and still arrive. The keypad modifier is
    // what turns the digit 7 into the numpad's code.
    QKeyEvent pad(QEvent::KeyRelease, Qt::Key_7, Qt::KeypadModifier, QStringLiteral("7"));
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    for (QKeyEvent* e : { &down, &up, &pad, &enter })
        QCoreApplication::sendEvent(window.get(), e);
    EXPECT_EQ(codes, (std::vector<int> { -vk::KeyA, vk::KeyA, vk::Numpad0 + 7, vk::Return }));
    EXPECT_EQ(qt::ScreenWindow::virtualKeyCode(Qt::Key_Minus, Qt::KeypadModifier), vk::Subtract);
    EXPECT_EQ(qt::ScreenWindow::virtualKeyCode(Qt::Key_Minus, Qt::NoModifier), vk::OemMinus);
    EXPECT_EQ(qt::ScreenWindow::virtualKeyCode(Qt::Key_Back, Qt::NoModifier), vk::BrowserBack);
}

TEST_F(ScreenWindowTest, MinimiseRestoreAndCloseAreSuspendResumeAndExit)
{
    std::vector<std::string> events;
    h.screen().addSystemListener([&](const SystemEvent& e) { events.push_back(systemEventName(e.type)); });
    window->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    window->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    // Comparing the whole list also rules out a state change being reported twice.
    EXPECT_EQ(events, (std::vector<std::string> { "applicationSuspend", "applicationResume" }));
    window->close();
    EXPECT_TRUE(h.platform().exitRequested());
}

TEST_F(ScreenWindowTest, AsksForAPaintOnlyAfterAChange)
{
    // Paints at once, which uses up whatever showing the window left pending. Without it the count
    // taken next could still grow with no change made.
    window->repaint();
    const int before = window->paintCount();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->repaintScheduled());
    EXPECT_EQ(window->paintCount(), before);
    auto r = newRect(&h.stage(), 0, 0, 10, 10);
    r->setX(5);  // several changes, one paint
    // No events are processed between the change and this check, so the request must be recorded
    // as soon as the object changes.
    EXPECT_TRUE(window->repaintScheduled());
    window->repaint();
    EXPECT_EQ(window->paintCount(), before + 1);
    EXPECT_FALSE(h.screen().needsRepaint());
    EXPECT_FALSE(window->repaintScheduled());
}

#endif
