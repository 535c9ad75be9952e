/*
 * Scrolls by moving the content group to the negated offset inside a clipped frame. Drags, flings,
 * jumps and size changes go through setOffset, which clamps and then calls contentMoved; an
 * animated scrollTo instead lets a transition move the group and reports its steps from a frame
 * listener. A drag records recent positions, and endDrag turns them into a speed for startFling.
 * Starting a drag or a scrollTo first calls stopScrolling, so a new motion does not compete with
 * an old fling or animation.
 */
#include "device/scrollview.h"

#include "device/platform.h"
#include "device/screen.h"

#include <cmath>

namespace dev {

namespace {

// Also the longest rest before lifting that still allows a fling.
constexpr Ms kVelocityWindow = 100;     // ms of movement the flick's speed is taken from
constexpr double kFlingTimeConstant = 325;  // ms for the speed to fall to a third
constexpr double kMinFlingSpeed = 0.05;     // points per ms
constexpr double kStopSpeed = 0.01;

} // namespace

std::shared_ptr<ScrollView> ScrollView::create(const ScrollViewOptions& options)
{
    return std::make_shared<ScrollView>(options);
}

ScrollView::ScrollView(const ScrollViewOptions& options)
    : Widget(options.width, options.height), m_options(options)
{
    setClipsChildren(true);
    m_background = Rectangle::create(options.width, options.height);
    m_background->setAnchor(0, 0);
    m_background->setFill(options.background.value_or(Color::transparent()));
    insert(m_background);
    m_content = Group::create();
    insert(m_content);
}

// The frame listeners and the transition's callback capture this, so they must not outlive the
// view. The stored screen pointer is compared with the current screen before it is followed.
ScrollView::~ScrollView()
{
    // The screen may be gone already when the app outlives the platform.
    if (m_listenerScreen && hasPlatform() && &dev::screen() == m_listenerScreen)
        stopScrolling();
}

Point ScrollView::scrollOffset() const { return { -m_content->x(), -m_content->y() }; }

// Measured from the origin to the right and bottom edges, so children at negative positions add
// nothing. A size from setScrollSize replaces the measured one separately in each direction.
Point ScrollView::contentExtent() const
{
    const Rect r = m_content->localBounds();
    Point e { std::max(0.0, r.right()), std::max(0.0, r.bottom()) };
    if (m_scrollSize.x > 0)
        e.x = m_scrollSize.x;
    if (m_scrollSize.y > 0)
        e.y = m_scrollSize.y;
    return e;
}

// Content 900 high in a view 480 high gives 420. A direction that is switched off gives 0, so
// clamping brings its offset back to 0.
Point ScrollView::maxScrollOffset() const
{
    const Point e = contentExtent();
    return { m_options.scrollHorizontal ? std::max(0.0, e.x - width()) : 0.0,
             m_options.scrollVertical ? std::max(0.0, e.y - height()) : 0.0 };
}

Point ScrollView::clampOffset(Point o) const
{
    const Point m = maxScrollOffset();
    return { std::clamp(o.x, 0.0, m.x), std::clamp(o.y, 0.0, m.y) };
}

void ScrollView::setOffset(Point offset)
{
    const Point o = clampOffset(offset);
    m_content->setPosition(-o.x, -o.y);
    contentMoved();
}

void ScrollView::scrollTo(Point offset, Ms time)
{
    stopScrolling();
    const Point target = clampOffset(offset);
    Screen* s = screen();
    if (time <= 0 || !s) {
        setOffset(target);
        return;
    }
    TransitionParams p;
    p.time = time;
    p.easing = Easing::OutQuad;
    p.x = -target.x;
    p.y = -target.y;
    p.onComplete = [this](DisplayObject&) { endAnimation(); };
    m_listenerScreen = s;
    // The animation can end in two ways, through onComplete or by a cancel that the frame listener
    // notices; both lead to endAnimation, which clears the handles and reports the final offset.
    m_animation = s->transitions().to(m_content, p);
    // Whatever follows the offset (a table's rows) must see every step.
    m_animationListener = s->addFrameListener([this](const FrameEvent&) {
        if (m_listenerScreen->transitions().isRunning(m_animation))
            contentMoved();
        else
            endAnimation();  // cancelled from outside
    });
}

void ScrollView::endAnimation()
{
    if (m_animationListener)
        m_listenerScreen->removeListener(m_animationListener);
    m_animationListener = 0;
    m_animation = 0;
    contentMoved();
}

// Leaves the offset where it is and does not end a drag. A handle of 0 means none, so repeated
// calls do nothing.
void ScrollView::stopScrolling()
{
    if (!m_listenerScreen)
        return;
    if (m_flingListener)
        m_listenerScreen->removeListener(m_flingListener);
    m_flingListener = 0;
    if (m_animation)
        m_listenerScreen->transitions().cancel(m_animation);
    m_animation = 0;
    if (m_animationListener)
        m_listenerScreen->removeListener(m_animationListener);
    m_animationListener = 0;
}

bool ScrollView::isAtRest() const
{
    // The transition itself is asked because after a cancel from outside m_animation stays set
    // until the next frame.
    const bool animating = m_animation && m_listenerScreen && m_listenerScreen->transitions().isRunning(m_animation);
    return !m_drag && !m_flingListener && !animating;
}

void ScrollView::setScrollSize(double width, double height)
{
    m_scrollSize = { std::max(0.0, width), std::max(0.0, height) };
    setOffset(scrollOffset());
}

void ScrollView::setScrollDirections(bool horizontal, bool vertical)
{
    m_options.scrollHorizontal = horizontal;
    m_options.scrollVertical = vertical;
    setOffset(scrollOffset());
}

void ScrollView::setBackground(const std::optional<Color>& color)
{
    m_options.background = color;
    m_background->setFill(color.value_or(Color::transparent()));
}

void ScrollView::setSize(double width, double height)
{
    setFrameSize(width, height);
    m_options.width = width;
    m_options.height = height;
    m_background->setSize(width, height);
    setOffset(scrollOffset());
}

// The dragTo applies the movement made so far at once: a touch that began at y 300 and is now at
// 285 scrolls by 15 straight away.
void ScrollView::takeFocus(const TouchEvent& event)
{
    beginDrag(event, event.start);
    dragTo(event);
}

void ScrollView::beginDrag(const TouchEvent& event, Point from)
{
    stopScrolling();
    m_drag = Drag { event.id, from, scrollOffset(), {} };
    // The sample pairs the current time with the current position, not with from, which was
    // touched earlier and would falsify the speed.
    m_drag->samples.emplace_back(event.time, event.pos);
    if (Screen* s = screen())
        s->setFocus(this, event.id);
}

void ScrollView::dragTo(const TouchEvent& event)
{
    if (!m_drag || m_drag->id != event.id)
        return;
    // Measured from the start of the drag, not step by step. From offset 0, a finger going from y
    // 100 to 150 is held at 0, and the content moves only once it is back above 100; at 90 the
    // offset is 10.
    const Point d = event.pos - m_drag->start;
    Point o = m_drag->startOffset;
    if (m_options.scrollHorizontal)
        o.x -= d.x;
    if (m_options.scrollVertical)
        o.y -= d.y;
    setOffset(o);
    auto& samples = m_drag->samples;
    samples.emplace_back(event.time, event.pos);
    while (samples.size() > 2 && event.time - samples.front().first > kVelocityWindow)
        samples.pop_front();
}

void ScrollView::endDrag(const TouchEvent& event)
{
    if (!m_drag || m_drag->id != event.id)
        return;
    Point velocity;
    const auto& samples = m_drag->samples;
    if (!samples.empty()) {
        const auto& [t0, p0] = samples.front();
        const Ms dt = event.time - t0;
        // A finger that rested before lifting flings nothing.
        const bool recent = event.time - samples.back().first <= kVelocityWindow;
        // The start minus the end gives the speed of the offset, which runs against the finger: 60
        // points upward in 60 ms is +1 point per ms.
        if (dt > 0 && recent)
            velocity = (p0 - event.pos) * (1.0 / static_cast<double>(dt));
    }
    m_drag.reset();
    if (Screen* s = screen())
        s->releaseFocus(event.id);
    // Done before the speed test, so a sideways flick on a vertical view starts no fling.
    if (!m_options.scrollHorizontal)
        velocity.x = 0;
    if (!m_options.scrollVertical)
        velocity.y = 0;
    if (m_options.momentum && velocity.length() >= kMinFlingSpeed)
        startFling(velocity);
}

void ScrollView::abandonDrag(const TouchEvent& event)
{
    if (!m_drag || m_drag->id != event.id)
        return;
    m_drag.reset();
    if (Screen* s = screen())
        s->releaseFocus(event.id);
}

void ScrollView::startFling(Point velocity)
{
    Screen* s = screen();
    if (!s)
        return;
    m_listenerScreen = s;
    m_velocity = velocity;
    m_flingTime = s->loop().now();
    m_flingListener = s->addFrameListener([this](const FrameEvent& f) { flingFrame(f.time); });
}

void ScrollView::flingFrame(Ms now)
{
    const double dt = static_cast<double>(now - m_flingTime);
    m_flingTime = now;
    const double decay = std::exp(-dt / kFlingTimeConstant);
    const Point before = scrollOffset();
    // The distance is the decaying speed summed over the frame, so the path hardly depends on the
    // frame rate. At 1 point per ms, a 33 ms frame has decay 0.903 and moves about 31.4 points.
    const Point wanted = before + m_velocity * (kFlingTimeConstant * (1 - decay));
    setOffset(wanted);
    const Point after = scrollOffset();
    m_velocity = m_velocity * decay;
    // An edge stops the fling in its direction.
    if (std::abs(after.x - wanted.x) > 1e-6)
        m_velocity.x = 0;
    if (std::abs(after.y - wanted.y) > 1e-6)
        m_velocity.y = 0;
    // The speed only approaches zero, so it needs a cut-off; from 1 point per ms this takes about
    // 1.5 seconds. At an edge the zeroed speed ends the fling in the same frame.
    if (m_velocity.length() < kStopSpeed) {
        m_listenerScreen->removeListener(m_flingListener);
        m_flingListener = 0;
    }
}

bool ScrollView::handleTouch(const TouchEvent& event)
{
    switch (event.phase) {
    case TouchPhase::Began:
        beginDrag(event, event.pos);
        break;
    case TouchPhase::Moved:
        dragTo(event);
        break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
        endDrag(event);
        break;
    }
    // Each phase is consumed, so objects behind the view do not get the touch.
    return true;
}

} // namespace dev
