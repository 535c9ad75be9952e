/*
 * Runs transitions on a harness screen and checks the values they pass through, when they complete
 * and what stops them. The clock is moved by hand with h.advance, so a test can stop one
 * millisecond short of an end and then step onto it. Completion handlers raise a counter in the
 * fixture, which shows both missing and repeated calls. Several tests end by asking the loop for
 * its pending count, since a finished or cancelled transition must leave no frame or timer behind.
 */
#include "device/display.h"
#include "device/harness.h"

#include <gtest/gtest.h>

using namespace dev;

namespace {

struct TransitionFixture : ::testing::Test {
    // Declared first because tr and box are initialised from it, and members are destroyed in
    // reverse order, so it also outlives them.
    ScreenHarness h;
    Transitions& tr = h.screen().transitions();
    std::shared_ptr<Rectangle> box = newRect(&h.stage(), 0, 0, 10, 10);
    int completed = 0;

    TransitionParams fade(Ms time, double alpha)
    {
        TransitionParams p;
        p.time = time;
        p.alpha = alpha;
        // The handler holds the fixture's address, so it must not run after the test has ended.
        p.onComplete = [this](DisplayObject&) { ++completed; };
        return p;
    }
};

using TransitionTest = TransitionFixture;

} // namespace

TEST_F(TransitionTest, RunsToItsValuesAndCompletesOnceAtItsTime)
{
    TransitionParams p = fade(300, 0.25);
    p.x = 100;
    p.yScale = 3;
    DisplayObject* seenTarget = nullptr;
    // Replaces the handler set by fade, so it has to raise the counter itself.
    p.onComplete = [&](DisplayObject& o) {
        seenTarget = &o;
        ++completed;
    };
    const TransitionHandle t = tr.to(box, p);
    h.advance(150);
    // The bounds are wide on purpose: half the time is gone, but the easing curve decides how far
    // x has come.
    EXPECT_GT(box->x(), 20);
    EXPECT_LT(box->x(), 60);
    EXPECT_LT(box->alpha(), 0.9);
    EXPECT_EQ(completed, 0);
    // At 299 of 300 ms it is still running; the last millisecond sets the exact end values and
    // completes it.
    h.advance(149);
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(tr.isRunning(t));
    h.advance(1);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(seenTarget, box.get());
    EXPECT_DOUBLE_EQ(box->x(), 100);
    EXPECT_DOUBLE_EQ(box->alpha(), 0.25);
    EXPECT_DOUBLE_EQ(box->yScale(), 3);
    // A property that the parameters leave unset keeps its value.
    EXPECT_DOUBLE_EQ(box->xScale(), 1);
    EXPECT_FALSE(tr.isRunning(t));
    h.advance(1000);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(h.loop().pendingCount(), 0u);  // idle again: no frames, no timers
}

TEST_F(TransitionTest, ZeroTimeAppliesAtOnceAndCompletesOnTheNextDispatch)
{
    tr.to(box, fade(0, 0));
    EXPECT_DOUBLE_EQ(box->alpha(), 0);
    // The value is set inside the call but the handler waits for the loop, so the caller has its
    // handle before completion is reported.
    EXPECT_EQ(completed, 0);
    h.loop().runDue();
    EXPECT_EQ(completed, 1);
}

TEST_F(TransitionTest, CancelledTransitionStopsWhereItIsAndNeverCompletes)
{
    const TransitionHandle a = tr.to(box, fade(300, 0));
    auto other = newRect(&h.stage(), 0, 0, 10, 10);
    tr.to(other, fade(300, 0));
    h.advance(100);
    const double midway = box->alpha();
    EXPECT_TRUE(tr.cancel(a));
    // The second cancel finds nothing to stop and says so by returning false.
    EXPECT_FALSE(tr.cancel(a));
    h.advance(500);
    EXPECT_DOUBLE_EQ(box->alpha(), midway);
    EXPECT_EQ(completed, 1);  // only the other one
    EXPECT_DOUBLE_EQ(other->alpha(), 0);
}

TEST_F(TransitionTest, CancelAllStopsEveryTransitionIncludingPendingOnes)
{
    tr.to(box, fade(300, 0));
    tr.to(box, fade(0, 0.5));  // completion still pending
    TransitionParams later = fade(100, 1);
    later.delay = 200;
    tr.to(newRect(&h.stage(), 0, 0, 1, 1), later);
    // One is running, one has only its completion left and one is waiting out its delay; each
    // counts, even with two on the same target.
    EXPECT_EQ(tr.count(), 3u);
    tr.cancelAll();
    h.advance(1000);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(tr.count(), 0u);
    EXPECT_EQ(h.loop().pendingCount(), 0u);
}

TEST_F(TransitionTest, DelayedTransitionStartsFromTheValueAtItsStart)
{
    TransitionParams p = fade(100, 0);
    p.delay = 200;
    tr.to(box, p);
    h.advance(100);
    box->setAlpha(0.5);
    h.advance(100);
    // At 200 ms the delay is over and the fade starts from 0.5, the value set meanwhile, not from
    // the 1 it had when the call was made.
    EXPECT_DOUBLE_EQ(box->alpha(), 0.5);
    h.advance(66);
    EXPECT_NEAR(box->alpha(), 0.5 * (1 - 66.0 / 100), 0.18);
    h.advance(34);
    EXPECT_EQ(completed, 1);
}

TEST_F(TransitionTest, RemovedOrFreedTargetNeverCompletes)
{
    tr.to(box, fade(300, 0));
    // The stage keeps the group alive after the temporary pointer is gone.
    auto child = newRect(newGroup(&h.stage()).get(), 0, 0, 5, 5);
    tr.to(child, fade(300, 0));
    std::weak_ptr<Rectangle> freed;
    {
        auto temp = newRect(&h.stage(), 0, 0, 5, 5);
        freed = temp;
        tr.to(temp, fade(300, 0));
        temp->removeSelf();
    }
    // The transition is still registered here, so it must not own its target.
    EXPECT_TRUE(freed.expired());
    h.advance(100);
    box->removeSelf();
    // The child stays in its group and only the group leaves the stage; that is enough to end the
    // child's transition.
    child->parent()->removeSelf();
    h.advance(500);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(tr.count(), 0u);
}

TEST_F(TransitionTest, CompletionMayStartTheNextTransition)
{
    TransitionParams out = fade(100, 0);
    out.onComplete = [&](DisplayObject& o) {
        ++completed;
        // The handler gets a reference while to wants a shared pointer, hence shared_from_this.
        // The new transition begins at 100 ms, inside the first one's completion, and ends at 200.
        tr.to(std::static_pointer_cast<DisplayObject>(o.shared_from_this()), fade(100, 1));
    };
    tr.to(box, out);
    h.advance(100);
    EXPECT_DOUBLE_EQ(box->alpha(), 0);
    h.advance(100);
    EXPECT_DOUBLE_EQ(box->alpha(), 1);
    EXPECT_EQ(completed, 2);
}

TEST(Easing, CurvesStartAtZeroEndAtOneAndBendAsNamed)
{
    for (Easing e : { Easing::Linear, Easing::InQuad, Easing::OutQuad, Easing::InOutQuad, Easing::OutCubic }) {
        EXPECT_DOUBLE_EQ(ease(e, 0), 0);
        EXPECT_DOUBLE_EQ(ease(e, 1), 1);
        // Progress past the end is held at one, so a late frame cannot overshoot.
        EXPECT_DOUBLE_EQ(ease(e, 2), 1);
    }
    EXPECT_DOUBLE_EQ(ease(Easing::Linear, 0.25), 0.25);
    // A quarter of the way in, an In curve lags behind the straight line and an Out curve is ahead
    // of it; InOut crosses it at the middle.
    EXPECT_LT(ease(Easing::InQuad, 0.25), 0.25);
    EXPECT_GT(ease(Easing::OutQuad, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(ease(Easing::InOutQuad, 0.5), 0.5);
}
