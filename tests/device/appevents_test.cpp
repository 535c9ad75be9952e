#include "device/platform.h"

#include <gtest/gtest.h>

namespace {

TEST(AppEvents, PostedEventsArriveAsTheirOwnDispatchInOrder)
{
    dev::Platform p(std::make_unique<dev::VirtualClock>(), {}, {});
    std::vector<std::string> seen;
    p.events().system.add([&](const dev::AppSystemEvent& e) {
        seen.push_back(e.type == dev::AppSystemEventType::ApplicationSuspend ? "suspend" : "other");
        return false;
    });
    p.events().orientation.add([&](const dev::AppOrientationEvent& e) {
        seen.push_back(e.type);
        return false;
    });
    p.events().postSystem(dev::AppSystemEventType::ApplicationSuspend);
    p.events().postOrientation("landscapeLeft");
    EXPECT_TRUE(seen.empty());
    p.loop().runDue();
    EXPECT_EQ(seen, (std::vector<std::string> { "suspend", "landscapeLeft" }));
}

TEST(AppEvents, ConsumedIsTheOrOfAllListenersAndRemovedOnesAreSkipped)
{
    dev::AppListenerList<dev::AppKeyEvent> keys;
    int calls = 0;
    keys.add([&](const dev::AppKeyEvent&) { ++calls; return false; });
    const auto id = keys.add([&](const dev::AppKeyEvent&) { ++calls; return true; });
    EXPECT_TRUE(keys.emitNow({}));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(keys.remove(id));
    EXPECT_FALSE(keys.remove(id));
    EXPECT_FALSE(keys.emitNow({}));
    EXPECT_EQ(calls, 3);
}

TEST(AppEvents, ListenerThatThrowsIsReportedAndTheLoopGoesOn)
{
    dev::Platform p(std::make_unique<dev::VirtualClock>(), {}, {});
    std::string reported;
    p.loop().setUnhandledErrorListener([&](const dev::UnhandledError& e) { reported = e.message; });
    p.events().tap.add([](const dev::AppTapEvent&) -> bool { throw std::runtime_error("tap failed"); });
    p.events().postTap({});
    bool later = false;
    p.loop().post([&] { later = true; });
    p.loop().runDue();
    EXPECT_EQ(reported, "tap failed");
    EXPECT_TRUE(later);
}

} // namespace
