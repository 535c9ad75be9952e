/*
 * Drives the platform's app-wide event lists and checks who hears an event, when, and in what
 * order. Events sent through the post functions wait in the loop until runDue, while notify,
 * screen input and setOrientation reach the listeners before the call returns. A listener's bool
 * tells whether it consumed the event, which decides whether the screen's own listeners still get
 * it. Each test has its own Platform on a VirtualClock and gathers what its listeners saw in
 * captured locals.
 */
#include "device/platform.h"

#include <gtest/gtest.h>

namespace {

TEST(AppEvents, PostedEventsArriveAsTheirOwnDispatchInOrder)
{
    dev::Platform p(std::make_unique<dev::VirtualClock>(), {}, {});
    std::vector<std::string> seen;
    p.events().system.add([&](const dev::SystemEvent& e) {
        seen.push_back(e.type == dev::SystemEventType::Suspend ? "suspend" : "other");
        return false;
    });
    p.events().orientation.add([&](const dev::OrientationEvent& e) {
        seen.push_back(dev::orientationName(e.orientation));
        return false;
    });
    p.events().postSystem(dev::SystemEventType::Suspend);
    p.events().postOrientation(dev::Orientation::LandscapeLeft);
    // Posting must only queue the event; a listener called from inside the post would already have
    // filled the vector here.
    EXPECT_TRUE(seen.empty());
    // Posted events are due at once, so the clock need not be advanced.
    p.loop().runDue();
    EXPECT_EQ(seen, (std::vector<std::string> { "suspend", "landscapeLeft" }));
}

TEST(AppEvents, ConsumedIsTheOrOfAllListenersAndRemovedOnesAreSkipped)
{
    dev::Platform p(std::make_unique<dev::VirtualClock>(), {}, {});
    auto& keys = p.events().key;
    int calls = 0;
    keys.add([&](const dev::KeyEvent&) { ++calls; return false; });
    const auto id = keys.add([&](const dev::KeyEvent&) { ++calls; return true; });
    EXPECT_TRUE(keys.notify(dev::KeyEvent {}));
    // Both listeners ran, and one true among their answers was enough for notify to return true.
    // With the second gone, the next notify adds one call, to 3, and returns false.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(keys.remove(id));
    EXPECT_FALSE(keys.remove(id));
    EXPECT_FALSE(keys.notify(dev::KeyEvent {}));
    EXPECT_EQ(calls, 3);
}

TEST(AppEvents, ListenerThatThrowsIsReportedAndTheLoopGoesOn)
{
    dev::Platform p(std::make_unique<dev::VirtualClock>(), {}, {});
    std::string reported;
    p.loop().setUnhandledErrorListener([&](const dev::UnhandledError& e) { reported = e.message; });
    // The exception leaves the listener during runDue; the loop hands its message to the error
    // listener and still runs the task posted after it.
    p.events().tap.add([](const dev::TapEvent&) -> bool { throw std::runtime_error("tap failed"); });
    p.events().postTap({});
    bool later = false;
    p.loop().post([&] { later = true; });
    p.loop().runDue();
    EXPECT_EQ(reported, "tap failed");
    EXPECT_TRUE(later);
}

TEST(AppEvents, ScreenKeysAndTapsReachEveryAppListenerAheadOfTheScreensOwn)
{
    dev::Platform p(std::make_unique<dev::VirtualClock>(), {}, {});
    dev::Screen& screen = p.screen();
    std::vector<std::string> seen;
    // Added before the app's listeners yet expected after them, so the order comes from the level
    // and not from the time of adding.
    screen.addKeyListener([&](const dev::KeyEvent& e) { seen.push_back("screen " + e.keyName); return true; });
    // Consuming "a" keeps it from the screen's listener but not from the second app listener,
    // hence "app2 a" and no "screen a".
    p.events().key.add([&](const dev::KeyEvent& e) { seen.push_back("app " + e.keyName); return e.keyName == "a"; });
    p.events().key.add([&](const dev::KeyEvent& e) { seen.push_back("app2 " + e.keyName); return false; });
    EXPECT_TRUE(screen.key({ .keyName = "a" }));
    EXPECT_TRUE(screen.key({ .keyName = "b" }));
    EXPECT_EQ(seen, (std::vector<std::string> { "app a", "app2 a", "app b", "app2 b", "screen b" }));

    seen.clear();
    screen.addTapListener([&](const dev::TapEvent&) { seen.push_back("screen tap"); return true; });
    p.events().tap.add([&](const dev::TapEvent& e) {
        seen.push_back("app tap " + std::to_string(static_cast<int>(e.pos.x)));
        return e.pos.x > 100;
    });
    // A touch that begins and ends at one point makes a tap. At x 50 the app listener declines and
    // the screen's own hears it; 150 is over 100, so it stops at the app.
    for (const double x : { 50.0, 150.0 }) {
        screen.touch(dev::TouchPhase::Began, 1, { x, 50 });
        screen.touch(dev::TouchPhase::Ended, 1, { x, 50 });
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "app tap 50", "screen tap", "app tap 150" }));
}

TEST(AppEvents, AppOrientationListenersSeeTheScreenMetricsAlreadyTurned)
{
    dev::Platform p(std::make_unique<dev::VirtualClock>(), {}, {});
    std::vector<std::string> seen;
    p.events().orientation.add([&](const dev::OrientationEvent& e) {
        seen.push_back(std::string(dev::orientationName(e.orientation)) + " " + p.screenMetrics().orientation);
        return false;
    });
    p.screen().setOrientation(dev::Orientation::LandscapeLeft);
    // The event carries FaceUp, but the metrics stay at landscapeLeft, as a device lying flat does
    // not turn the screen.
    p.screen().setOrientation(dev::Orientation::FaceUp);
    EXPECT_EQ(seen, (std::vector<std::string> { "landscapeLeft landscapeLeft", "faceUp landscapeLeft" }));
}

} // namespace
