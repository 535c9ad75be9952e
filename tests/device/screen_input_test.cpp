/*
 * Feeds touches, taps, keys, window sizes and passing time into a Screen through ScreenHarness,
 * then compares what the listeners noted with the exact result expected. The touch tests share a
 * fixture whose recorder rectangles append to one log, so the log shows both who got a touch and
 * in what order. A listener's bool result steers the dispatch: true ends it, false lets the event
 * go on to the next candidate. The geometry and screen event tests build a harness of their own,
 * since they need no touch log.
 */
#include "device/display.h"
#include "device/harness.h"
#include "device/keys.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace dev;

namespace {

// GoogleTest builds a new fixture for each test, so the screen starts without objects and the log
// starts empty.
struct InputFixture : ::testing::Test {
    ScreenHarness h;
    std::vector<std::string> seen;

    // A rectangle that records the touches it gets and consumes them when asked.
    std::shared_ptr<Rectangle> recorder(Group* parent, const std::string& name, Rect r, bool consume = true)
    {
        auto rect = newRect(parent, r.x, r.y, r.width, r.height);
        rect->setName(name);
        // Each entry reads name:phase, such as "front:began". The consume flag is captured by
        // value and returned, so it decides whether objects further back see the touch.
        rect->addTouchListener([this, name, consume](const TouchEvent& e) {
            seen.push_back(name + ":" + touchPhaseName(e.phase));
            return consume;
        });
        // Many callers drop this pointer and still expect touches, so they rely on the parent to
        // keep the rectangle alive.
        return rect;
    }
};

using ScreenInput = InputFixture;

struct HitCase {
    Point at;
    bool hits;
};

// Builds the test's name suffix: (160, 240) with hits set gives "At160x240Hits". GoogleTest
// accepts only letters, digits and underscores here, so coordinates must not be negative, and
// fractions are cut off.
std::string describe(const HitCase& c)
{
    return "At" + std::to_string(static_cast<int>(c.at.x)) + "x" + std::to_string(static_cast<int>(c.at.y)) + (c.hits ? "Hits" : "Misses");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of HitCase.
void PrintTo(const HitCase& c, std::ostream* os)
{
    *os << describe(c);
}

// InputFixture is already a Test, so only the parameter interface is mixed in; TestWithParam would
// bring in a second Test base.
class RotatedHit : public InputFixture, public ::testing::WithParamInterface<HitCase> {};

} // namespace

TEST_P(RotatedHit, HitTestingFollowsRotationAndScaleOfEveryAncestor)
{
    // A 40 by 10 bar turned 90 degrees and doubled about (160, 240): it stands 20 wide
    // and 80 high, centred there.
    auto g = newGroup(&h.stage());
    // The bar covers x 150 to 170 and y 200 to 280 on the stage. (165, 275) hits only if both the
    // turn and the doubling are applied, and (190, 245) would hit if the turn were ignored.
    g->setPosition(160, 240);
    g->setRotation(90);
    g->setScale(2);
    auto bar = recorder(g.get(), "bar", { 0, 0, 40, 10 });
    // Puts the bar's centre on the group's origin, so the group's rotation and scale leave it
    // centred on (160, 240).
    bar->setAnchor(0.5, 0.5);
    h.tap(GetParam().at);
    EXPECT_EQ(!seen.empty(), GetParam().hits);
}

INSTANTIATE_TEST_SUITE_P(ScreenInput, RotatedHit,
                         ::testing::Values(HitCase { { 160, 240 }, true }, HitCase { { 165, 275 }, true },
                                           HitCase { { 151, 201 }, true }, HitCase { { 175, 240 }, false },
                                           HitCase { { 160, 285 }, false }, HitCase { { 190, 245 }, false }),
                         [](const auto& info) { return describe(info.param); });

// (75, 75) lies in both rectangles; the one added later is in front and is asked first.
TEST_F(ScreenInput, FrontObjectThatConsumesStopsTheTouch)
{
    recorder(&h.stage(), "back", { 0, 0, 100, 100 });
    recorder(&h.stage(), "front", { 50, 50, 100, 100 });
    h.tap({ 75, 75 });
    EXPECT_EQ(seen, (std::vector<std::string> { "front:began", "front:ended" }));
}

// The order climbs from the hit object to its parent group before it moves to the object behind,
// and the screen's own listener comes last.
TEST_F(ScreenInput, UnconsumedTouchPassesToParentsThenBehindThenTheScreen)
{
    auto back = recorder(&h.stage(), "back", { 0, 0, 100, 100 }, false);
    auto g = newGroup(&h.stage());
    g->addTouchListener([this](const TouchEvent& e) {
        seen.push_back(std::string("group:") + touchPhaseName(e.phase));
        return false;
    });
    recorder(g.get(), "front", { 50, 50, 100, 100 }, false);
    h.screen().addTouchListener([this](const TouchEvent& e) {
        seen.push_back(std::string("screen:") + touchPhaseName(e.phase));
        return true;
    });
    h.touch(TouchPhase::Began, { 75, 75 });
    EXPECT_EQ(seen, (std::vector<std::string> { "front:began", "group:began", "back:began", "screen:began" }));
    seen.clear();
    // Nothing took the focus, so the end of the touch is hit-tested afresh. (20, 20) is outside
    // "front", which starts at 50, so neither it nor its group hears of the end.
    h.touch(TouchPhase::Ended, { 20, 20 });
    EXPECT_EQ(seen, (std::vector<std::string> { "back:ended", "screen:ended" }));
}

TEST_F(ScreenInput, HiddenTransparentAndClippedObjectsTakeNoTouches)
{
    auto hidden = recorder(&h.stage(), "hidden", { 0, 0, 50, 50 });
    hidden->setVisible(false);
    auto clear = recorder(&h.stage(), "clear", { 100, 0, 50, 50 });
    clear->setAlpha(0);
    auto hiddenGroup = newGroup(&h.stage());
    hiddenGroup->setVisible(false);
    recorder(hiddenGroup.get(), "inHidden", { 200, 0, 50, 50 });
    // The child is 200 wide but its container shows only 50, so (125, 125) is inside the child and
    // yet clipped away, while (25, 125) reaches it and logs a began and an ended.
    auto box = newContainer(&h.stage(), 0, 100, 50, 50);
    recorder(box.get(), "clipped", { 0, 0, 200, 50 });
    for (Point p : { Point { 25, 25 }, Point { 125, 25 }, Point { 225, 25 }, Point { 125, 125 } })
        h.tap(p);
    EXPECT_TRUE(seen.empty());
    h.tap({ 25, 125 });
    EXPECT_EQ(seen.size(), 2u);
    // Hit-testable objects take touches though they do not show.
    seen.clear();
    hidden->setHitTestable(true);
    h.tap({ 25, 25 });
    EXPECT_EQ(seen, (std::vector<std::string> { "hidden:began", "hidden:ended" }));
}

TEST_F(ScreenInput, FocusedObjectGetsTheRestOfItsTouchAloneUntilItEnds)
{
    auto key = newRect(&h.stage(), 0, 0, 50, 50);
    // The raw pointer keeps the listener from owning the object it is attached to.
    key->addTouchListener([this, k = key.get()](const TouchEvent& e) {
        seen.push_back(std::string("key:") + touchPhaseName(e.phase));
        if (e.phase == TouchPhase::Began)
            h.screen().setFocus(k, e.id);
        return true;
    });
    recorder(&h.stage(), "other", { 100, 0, 50, 50 });
    h.touch(TouchPhase::Began, { 25, 25 });
    // This point is over "other", which would get the move if the focus did not override hit
    // testing.
    h.touch(TouchPhase::Moved, { 125, 25 });
    h.touch(TouchPhase::Ended, { 125, 25 });
    EXPECT_EQ(seen, (std::vector<std::string> { "key:began", "key:moved", "key:ended" }));
    // The end of the touch clears the focus by itself; without that the next tap would still go to
    // the key.
    EXPECT_EQ(h.screen().focus(1), nullptr);
    seen.clear();
    h.tap({ 125, 25 });
    EXPECT_EQ(seen, (std::vector<std::string> { "other:began", "other:ended" }));
}

TEST_F(ScreenInput, FocusIsHeldPerTouchId)
{
    h.screen().setMultitouch(true);
    auto a = recorder(&h.stage(), "a", { 0, 0, 50, 50 });
    auto b = recorder(&h.stage(), "b", { 100, 0, 50, 50 });
    h.touch(TouchPhase::Began, { 25, 25 }, 1);
    h.touch(TouchPhase::Began, { 125, 25 }, 2);
    h.screen().setFocus(a.get(), 1);
    h.screen().setFocus(b.get(), 2);
    // Each finger moves onto the other's rectangle, so the log is right only if the focus is
    // looked up by touch id and not by position.
    h.touch(TouchPhase::Moved, { 125, 25 }, 1);
    h.touch(TouchPhase::Moved, { 25, 25 }, 2);
    EXPECT_EQ(seen, (std::vector<std::string> { "a:began", "b:began", "a:moved", "b:moved" }));
}

// While touch 1 is down, both the began and the ended of touch 2 are dropped. Once touch 1 has
// ended, the same id 2 is accepted as the first finger.
TEST_F(ScreenInput, WithoutMultitouchASecondFingerIsIgnored)
{
    recorder(&h.stage(), "a", { 0, 0, 200, 200 });
    h.touch(TouchPhase::Began, { 25, 25 }, 1);
    h.touch(TouchPhase::Began, { 50, 50 }, 2);
    h.touch(TouchPhase::Ended, { 50, 50 }, 2);
    h.touch(TouchPhase::Ended, { 25, 25 }, 1);
    h.touch(TouchPhase::Began, { 50, 50 }, 2);
    EXPECT_EQ(seen, (std::vector<std::string> { "a:began", "a:ended", "a:began" }));
}

TEST_F(ScreenInput, RemovingTheFocusedObjectMidTouchIsSafe)
{
    auto key = newRect(&h.stage(), 0, 0, 50, 50);
    // The first move arrives through the focus and removes the key from inside its own listener.
    // That move still counts as consumed, so "under" does not see it.
    key->addTouchListener([this, k = key.get()](const TouchEvent& e) {
        if (e.phase == TouchPhase::Began)
            h.screen().setFocus(k, e.id);
        else
            k->removeSelf();
        return true;
    });
    recorder(&h.stage(), "under", { 0, 0, 200, 200 }, true)->toBack();
    h.touch(TouchPhase::Began, { 25, 25 });
    h.touch(TouchPhase::Moved, { 30, 25 });  // the key removes itself
    // Gives up the test's own reference, so the screen must not lean on the removed key when the
    // later moves come; they fall back to hit testing and reach "under".
    key.reset();
    h.touch(TouchPhase::Moved, { 35, 25 });
    h.touch(TouchPhase::Ended, { 35, 25 });
    EXPECT_EQ(seen, (std::vector<std::string> { "under:moved", "under:ended" }));
}

TEST_F(ScreenInput, ObjectRemovedByAnEarlierListenerGetsNothingMore)
{
    auto back = recorder(&h.stage(), "back", { 0, 0, 100, 100 });
    auto front = newRect(&h.stage(), 0, 0, 100, 100);
    // Returning false sends the touch onwards after "back" has left the stage, so the dispatch
    // must notice a removal made while it runs. The listener runs for both began and ended, so
    // removeSelf is also called on an object already removed.
    front->addTouchListener([&](const TouchEvent&) {
        back->removeSelf();
        return false;
    });
    h.tap({ 50, 50 });
    EXPECT_TRUE(seen.empty());
}

// One tap gives three errors: touch began, touch ended, then the tap itself. A listener that
// throws counts as having consumed the event, which is why "back" logs nothing.
TEST_F(ScreenInput, ThrowingListenerIsReportedAndTakesTheEvent)
{
    std::vector<UnhandledError> errors;
    h.loop().setUnhandledErrorListener([&](const UnhandledError& e) { errors.push_back(e); });
    recorder(&h.stage(), "back", { 0, 0, 100, 100 });
    auto bad = newRect(&h.stage(), 0, 0, 100, 100);
    bad->addTouchListener([](const TouchEvent&) -> bool { throw std::runtime_error("bad handler"); });
    bad->addTapListener([](const TapEvent&) -> bool { throw std::runtime_error("bad tap"); });
    h.tap({ 50, 50 });
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].message, "bad handler");
    EXPECT_EQ(errors[0].where, "touch");
    EXPECT_EQ(errors[2].where, "tap");
}

// The first three taps are close in time and place and count 1, 2, 3. Waiting one past the
// interval starts again at 1, and so does a quick tap that lands beyond the allowed distance.
TEST_F(ScreenInput, TapsCountQuickRepeatsInOnePlace)
{
    std::vector<int> counts;
    h.screen().addTapListener([&](const TapEvent& e) {
        counts.push_back(e.numTaps);
        return true;
    });
    h.tap({ 50, 50 });
    h.advance(200);
    h.tap({ 55, 52 });
    h.advance(200);
    h.tap({ 50, 50 });
    h.advance(Screen::kMultiTapInterval + 1);
    h.tap({ 50, 50 });
    h.advance(100);
    h.tap({ 50 + Screen::kMultiTapDistance + 5, 50 });
    // A drag is no tap.
    h.drag({ 50, 50 }, { 80, 50 });
    EXPECT_EQ(counts, (std::vector<int> { 1, 2, 3, 1, 1 }));
}

TEST_F(ScreenInput, ConsumedTapsDoNotReachTheScreen)
{
    int objectTaps = 0, screenTaps = 0;
    auto r = newRect(&h.stage(), 0, 0, 100, 100);
    r->addTapListener([&](const TapEvent& e) {
        ++objectTaps;
        EXPECT_EQ(e.target, r.get());
        return true;
    });
    // The increment makes the comparison true, so this counts the tap and consumes it in one
    // expression.
    h.screen().addTapListener([&](const TapEvent&) { return ++screenTaps > 0; });
    h.tap({ 50, 50 });
    h.tap({ 150, 150 });
    EXPECT_EQ(objectTaps, 1);
    EXPECT_EQ(screenTaps, 1);
}

TEST_F(ScreenInput, KeysCarryVirtualKeyCodesAndStopAtTheFirstConsumer)
{
    std::vector<std::string> keys;
    // Consumes only key-ups, so the second listener should hear just the down of each of the three
    // keys. The shift state is reported on both phases, while the name stays a lower-case "a".
    h.screen().addKeyListener([&](const KeyEvent& e) {
        keys.push_back(std::string(e.phase == KeyPhase::Down ? "down " : "up ") + e.keyName + " "
                       + std::to_string(e.nativeKeyCode) + (e.shift ? " shift" : ""));
        return e.phase == KeyPhase::Up;
    });
    int later = 0;
    h.screen().addKeyListener([&](const KeyEvent&) { return ++later > 0; });
    EXPECT_TRUE(h.key(vk::KeyA, true));
    // Digits of the number pad are consecutive codes, so 96 + 7 gives the 103 expected below.
    EXPECT_TRUE(h.key(vk::Numpad0 + 7));
    EXPECT_TRUE(h.key(vk::Return));
    EXPECT_EQ(keys, (std::vector<std::string> { "down a 65 shift", "up a 65 shift", "down numPad7 103", "up numPad7 103",
                                                "down enter 13", "up enter 13" }));
    EXPECT_EQ(later, 3);  // only the key-downs went on
    EXPECT_EQ(vk::keyName(vk::BrowserBack), "back");
    EXPECT_EQ(vk::keyName(vk::Key0 + 5), "5");
    EXPECT_EQ(vk::keyName(0x07), "unknown");
}

namespace {

// The window size is the input and the rest is expected. The visible area is in content points, so
// its origin turns negative where the window shows more than the content.
struct WindowCase {
    double width, height;
    double contentWidth, contentHeight, scale;
    Rect visible;
    Orientation orientation;
};

// Uses only the window size, so two cases of the same size would get the same test name, which
// GoogleTest refuses.
std::string describe(const WindowCase& c)
{
    return "Window" + std::to_string(static_cast<int>(c.width)) + "x" + std::to_string(static_cast<int>(c.height));
}

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << describe(c) << " shows " << c.contentWidth << " by " << c.contentHeight << " at scale " << c.scale;
}

class WindowGeometry : public ::testing::TestWithParam<WindowCase> {};

} // namespace

// The scale is the smaller of the two window-to-content ratios. For 960 by 480 these are 960 / 480
// = 2 and 480 / 320 = 1.5, so 1.5 wins; the window then shows 640 points across, and the spare 160
// is split into 80 on each side.
TEST_P(WindowGeometry, ContentIsLetterBoxedAndCentred)
{
    const WindowCase& c = GetParam();
    ScreenHarness h({ .windowWidth = c.width, .windowHeight = c.height });
    Screen& s = h.screen();
    EXPECT_EQ(s.contentWidth(), c.contentWidth);
    EXPECT_EQ(s.contentHeight(), c.contentHeight);
    EXPECT_DOUBLE_EQ(s.scale(), c.scale);
    EXPECT_EQ(s.visibleArea(), c.visible);
    EXPECT_EQ(s.orientation(), c.orientation);
    const Point origin = s.windowToContent({ 0, 0 });
    EXPECT_DOUBLE_EQ(origin.x, c.visible.x);
    EXPECT_DOUBLE_EQ(origin.y, c.visible.y);
    const Point corner = s.contentToWindow({ c.contentWidth, c.contentHeight });
    // In that case (480 + 80) * 1.5 = 840, which leaves the right-hand border the same 120 as the
    // left.
    EXPECT_DOUBLE_EQ(corner.x, (c.contentWidth - c.visible.x) * c.scale);
}

// The square window is listed as portrait, so equal sides do not turn the content to landscape.
INSTANTIATE_TEST_SUITE_P(
    ScreenInput, WindowGeometry,
    ::testing::Values(WindowCase { 320, 480, 320, 480, 1, { 0, 0, 320, 480 }, Orientation::Portrait },
                      WindowCase { 640, 960, 320, 480, 2, { 0, 0, 320, 480 }, Orientation::Portrait },
                      WindowCase { 480, 480, 320, 480, 1, { -80, 0, 480, 480 }, Orientation::Portrait },
                      WindowCase { 320, 960, 320, 480, 1, { 0, -240, 320, 960 }, Orientation::Portrait },
                      WindowCase { 960, 480, 480, 320, 1.5, { -80, 0, 640, 320 }, Orientation::LandscapeRight },
                      WindowCase { 480, 320, 480, 320, 1, { 0, 0, 480, 320 }, Orientation::LandscapeRight }),
    [](const auto& info) { return describe(info.param); });

TEST(ScreenGeometry, SafeAreaIsTheVisibleAreaLessTheInsets)
{
    // The insets run left, top, right, bottom. At scale 1 the visible area is (-80, 0, 480, 480),
    // so x becomes -80 + 10, the width 480 - 10 - 30 and the height 480 - 20 - 40.
    ScreenHarness h({ .windowWidth = 480, .windowHeight = 480, .insets = { 10, 20, 30, 40 } });
    EXPECT_EQ(h.screen().safeArea(), (Rect { -70, 20, 440, 420 }));
}

TEST(ScreenGeometry, TurningTheWindowSendsOrientationAndResize)
{
    ScreenHarness h;
    std::vector<std::string> events;
    h.screen().addOrientationListener([&](const OrientationEvent& e) { events.push_back(orientationName(e.orientation)); });
    h.screen().addResizeListener([&](const ResizeEvent& e) {
        events.push_back("resize " + std::to_string(static_cast<int>(e.visibleArea.width)));
    });
    h.setWindowSize(960, 640);
    // Repeating the same size adds no event. The next size does send a resize, though it shows the
    // same 480 points across, but no orientation, as the window stays landscape.
    h.setWindowSize(960, 640);
    h.setWindowSize(720, 480);
    // Lying face up is announced without a resize, while asking for portrait swaps the window's
    // sides from 720 by 480 to 480 by 720 and so sends both.
    h.screen().setOrientation(Orientation::FaceUp);
    h.screen().setOrientation(Orientation::Portrait);
    EXPECT_EQ(events, (std::vector<std::string> { "landscapeRight", "resize 480", "resize 480", "faceUp", "portrait",
                                                  "resize 320" }));
    EXPECT_EQ(h.screen().windowSize(), (Point { 480, 720 }));
}

TEST(ScreenEvents, SystemEventsAndMemoryWarningsReachTheirListeners)
{
    ScreenHarness h;
    std::vector<std::string> got;
    const ListenerId id = h.screen().addSystemListener([&](const SystemEvent& e) { got.push_back(systemEventName(e.type)); });
    h.screen().addMemoryWarningListener([&](const MemoryWarningEvent&) { got.push_back("memory"); });
    h.screen().systemEvent(SystemEventType::Suspend);
    h.screen().memoryWarning();
    h.screen().systemEvent(SystemEventType::Resume);
    // The listener is gone before Exit is sent, so that event must not appear in the list.
    EXPECT_TRUE(h.screen().removeListener(id));
    h.screen().systemEvent(SystemEventType::Exit);
    EXPECT_EQ(got, (std::vector<std::string> { "applicationSuspend", "memory", "applicationResume" }));
}

TEST(ScreenEvents, FramesRunThirtyASecondOnlyWhileSomeoneListens)
{
    ScreenHarness h;
    newRect(&h.stage(), 0, 0, 10, 10);
    // An object on the stage schedules no work by itself; the frame timer exists only from the
    // first frame listener to the removal of the last.
    EXPECT_EQ(h.loop().pendingCount(), 0u);
    int frames = 0;
    const ListenerId id = h.screen().addFrameListener([&](const FrameEvent&) { ++frames; });
    EXPECT_TRUE(h.screen().framesRunning());
    h.advance(1000);
    EXPECT_EQ(frames, 30);
    h.screen().removeListener(id);
    EXPECT_FALSE(h.screen().framesRunning());
    EXPECT_EQ(h.loop().pendingCount(), 0u);
    h.advance(1000);
    EXPECT_EQ(frames, 30);
}

TEST(ScreenEvents, FrameListenerMayRemoveItself)
{
    ScreenHarness h;
    int frames = 0;
    // The id must exist before the lambda and be captured by reference, because its real value is
    // known only after addFrameListener returns.
    ListenerId id = 0;
    id = h.screen().addFrameListener([&](const FrameEvent&) {
        if (++frames == 3)
            h.screen().removeListener(id);
    });
    // Half a second is time for about 15 frames, so a count of 3 shows that the removal took
    // effect at once and also stopped the timer.
    h.advance(500);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(h.loop().pendingCount(), 0u);
}
