/*
 * Runs timers and coroutines on one event loop under a virtual clock, so time passes only when a
 * test advances it and the results are exact. Timers call back into the test or resume a
 * coroutine, which runs on the spot until its next yield or its end. An exception from a handler,
 * or from a coroutine that the handler resumed, ends up at the loop's unhandled-error listener.
 * Handlers capture test locals by reference, so they must not run after the test body ends.
 */
#include "device/coroutine.h"
#include "device/eventloop.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dev;

namespace {

struct LoopFixture : ::testing::Test {
    // Declared before the loop, which refers to it: members are made in this order and destroyed
    // in reverse, so the clock outlives the loop.
    VirtualClock clock;
    EventLoop loop { clock };
};

using EventLoopTest = LoopFixture;

TEST_F(EventLoopTest, TimersFireInDueOrderThenSchedulingOrder)
{
    std::vector<std::string> seen;
    loop.setTimeout(30, [&] { seen.push_back("c30"); });
    loop.setTimeout(10, [&] { seen.push_back("a10"); });
    loop.setTimeout(10, [&] { seen.push_back("b10"); });
    loop.setTimeout(0, [&] { seen.push_back("now"); });
    // Stops one millisecond short of the timer at 30. The two timers at 10 keep the order in which
    // they were scheduled, and the one with delay 0 comes before both.
    loop.advance(29);
    EXPECT_EQ(seen, (std::vector<std::string> { "now", "a10", "b10" }));
    loop.advance(1);
    EXPECT_EQ(seen.back(), "c30");
    EXPECT_EQ(clock.nowMs(), 30);
}

TEST_F(EventLoopTest, TimerScheduledFromHandlerRunsLaterNotNested)
{
    std::vector<int> seen;
    int depth = 0;
    loop.setTimeout(5, [&] {
        ++depth;
        seen.push_back(depth);
        // With delay 0 this is due at once, but it waits until the outer handler has returned and
        // depth is back at 0. It therefore records 1, where a nested call would record 2, and it
        // still runs within the same advance(5).
        loop.setTimeout(0, [&] {
            ++depth;
            seen.push_back(depth);
            --depth;
        });
        --depth;
    });
    loop.advance(5);
    EXPECT_EQ(seen, (std::vector<int> { 1, 1 }));
}

TEST_F(EventLoopTest, CancelledTimerNeverFires)
{
    bool fired = false;
    auto h = loop.setTimeout(10, [&] { fired = true; });
    EXPECT_TRUE(loop.isActive(h));
    EXPECT_TRUE(loop.cancel(h));
    // The second cancel finds nothing left to stop and says so with false.
    EXPECT_FALSE(loop.cancel(h));
    loop.advance(100);
    EXPECT_FALSE(fired);
}

TEST_F(EventLoopTest, TimerCancelledByEarlierHandlerAtSameTimeNeverFires)
{
    bool fired = false;
    TimerHandle second;
    // Captures the handle by reference because it is filled in only on the next line, before the
    // clock moves. Both timers are due together, so the loop has to check for a cancel just before
    // each call.
    loop.setTimeout(10, [&] { loop.cancel(second); });
    second = loop.setTimeout(10, [&] { fired = true; });
    loop.advance(10);
    EXPECT_FALSE(fired);
}

TEST_F(EventLoopTest, RepeatingTimerKeepsCadenceAndStopsFromItsOwnCallback)
{
    std::vector<Ms> at;
    TimerHandle h;
    h = loop.setInterval(20, [&] {
        at.push_back(clock.nowMs());
        if (at.size() == 3)
            loop.cancel(h);
    });
    loop.advance(200);
    EXPECT_EQ(at, (std::vector<Ms> { 20, 40, 60 }));
    EXPECT_FALSE(loop.isActive(h));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(EventLoopTest, ExceptionReachesUnhandledListenerAndLoopGoesOn)
{
    std::vector<std::string> errors;
    loop.setUnhandledErrorListener([&](const UnhandledError& e) { errors.push_back(e.message); });
    bool after = false;
    loop.setTimeout(1, [] { throw std::runtime_error("bad reply"); });
    loop.setTimeout(2, [&] { after = true; });
    int ticks = 0;
    // Ticks at 1, 2 and 3 ms. At 1 ms the one-shot timer set earlier throws first, which fixes the
    // order of the two errors.
    TimerHandle rep = loop.setInterval(1, [&] {
        if (++ticks == 1)
            throw std::runtime_error("tick failed");
    });
    loop.advance(3);
    loop.cancel(rep);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "bad reply");
    EXPECT_EQ(errors[1], "tick failed");
    EXPECT_TRUE(after);
    EXPECT_EQ(ticks, 3);  // a throwing repeating timer keeps repeating
}

TEST_F(EventLoopTest, RunUntilStopsWhenPredicateHolds)
{
    int n = 0;
    loop.setInterval(100, [&] { ++n; });
    // Moves the virtual clock from one due timer to the next and tests the predicate, so five
    // ticks of 100 end at 500. In the second call the limit is what ends the run, as the repeating
    // timer leaves the loop with work for good.
    EXPECT_TRUE(loop.runUntil([&] { return n == 5; }));
    EXPECT_EQ(clock.nowMs(), 500);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 1000));
}

using CoroutineTest = LoopFixture;

// A value handed to a yield may be a whole table: it reaches the body without a copy.
struct CopyCounted {
    // Shared by all objects of the type, so it has to be set to 0 just before the part being
    // measured. Moves are not counted.
    static inline int copies = 0;
    int payload = 0;
    CopyCounted() = default;
    explicit CopyCounted(int p) : payload(p) {}
    CopyCounted(const CopyCounted& o) : payload(o.payload) { ++copies; }
    CopyCounted(CopyCounted&&) noexcept = default;
    CopyCounted& operator=(const CopyCounted& o)
    {
        payload = o.payload;
        ++copies;
        return *this;
    }
    CopyCounted& operator=(CopyCounted&&) noexcept = default;
};

TEST_F(CoroutineTest, YieldHandsTheResumedValueOverWithoutCopying)
{
    int got = 0;
    auto co = Coroutine<CopyCounted>::create([&](Coroutine<CopyCounted>::Context& c) -> CoBody {
        CopyCounted v = co_await c.yield();
        got = v.payload;
    });
    // The first resume only starts the body and takes it to the yield; its value is not what the
    // yield returns. Any copies made on the way are wiped from the count below.
    co->resume(CopyCounted(1));
    CopyCounted::copies = 0;
    co->resume(CopyCounted(42));
    EXPECT_EQ(got, 42);
    EXPECT_EQ(CopyCounted::copies, 0);
    EXPECT_EQ(co->status(), CoStatus::Dead);
}

TEST_F(CoroutineTest, ResumedByTimerSeesTheValueItWasGiven)
{
    std::vector<std::string> seen;
    auto co = Coroutine<std::string>::create([&](Coroutine<std::string>::Context& c) -> CoBody {
        // The value of the first resume is read from the context, since no yield is waiting for it
        // yet. Later values come out of co_await.
        seen.push_back("start:" + c.value());
        std::string v = co_await c.yield();
        seen.push_back("got:" + v);
        v = co_await c.yield();
        seen.push_back("got:" + v);
    });
    EXPECT_EQ(co->status(), CoStatus::Suspended);
    co->resume("go");
    EXPECT_EQ(co->status(), CoStatus::Suspended);
    loop.setTimeout(20, [&] { co->resume("reply one"); });
    loop.setTimeout(40, [&] { co->resume("reply two"); });
    loop.advance(50);
    EXPECT_EQ(seen, (std::vector<std::string> { "start:go", "got:reply one", "got:reply two" }));
    EXPECT_EQ(co->status(), CoStatus::Dead);
    // A finished coroutine refuses to resume with false rather than throwing, so a late reply does
    // no harm.
    EXPECT_FALSE(co->resume("late"));
}

TEST_F(CoroutineTest, ResumingARunningCoroutineDoesNothing)
{
    // Declared apart from its making so that the body can reach its own coroutine by reference.
    // That works because create does not start the body.
    std::shared_ptr<Coroutine<int>> co;
    bool inner = true;
    co = Coroutine<int>::create([&](Coroutine<int>::Context&) -> CoBody {
        EXPECT_EQ(co->status(), CoStatus::Running);
        inner = co->resume(7);
        co_return;
    });
    EXPECT_TRUE(co->resume(1));
    EXPECT_FALSE(inner);
    EXPECT_TRUE(co->isDead());
}

TEST_F(CoroutineTest, ExceptionInBodyMarksItDeadAndReachesTheDispatch)
{
    std::vector<std::string> errors;
    loop.setUnhandledErrorListener([&](const UnhandledError& e) { errors.push_back(e.message); });
    auto co = Coroutine<int>::create([](Coroutine<int>::Context& c) -> CoBody {
        co_await c.yield();
        throw std::runtime_error("malformed");
    });
    co->resume(0);
    // The exception leaves the body through resume into this timer's handler, and from there
    // reaches the loop's error listener.
    loop.setTimeout(1, [&] { co->resume(1); });
    loop.advance(1);
    EXPECT_TRUE(co->isDead());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "malformed");
}

TEST_F(CoroutineTest, CapturedStateOutlivesCreatorScope)
{
    std::shared_ptr<Coroutine<int>> co;
    int total = 0;
    {
        std::vector<int> local { 1, 2, 3 };
        // Captures of a lambda live in the lambda object and not in the coroutine's frame, so the
        // Coroutine has to keep that object alive between resumes. The vector is captured by copy
        // because the original is gone before the first resume.
        co = Coroutine<int>::create([local, &total](Coroutine<int>::Context& c) -> CoBody {
            for (int v : local) {
                int m = co_await c.yield();
                total += v * m;
            }
        });
    }
    // Starts the body, and its 0 is not used in the sum. The next three resumes add 1*10, 2*10 and
    // 3*10, which makes 60, and the last one lets the loop in the body end.
    co->resume(0);
    co->resume(10);
    co->resume(10);
    co->resume(10);
    EXPECT_EQ(total, 60);
    EXPECT_TRUE(co->isDead());
}

} // namespace
