/*
 * Maps window pixels to content points, routes input through the display tree and runs the frame
 * timer. Geometry is worked out on demand from the stored window size and insets, so these are
 * stored before listeners hear of a change. A touch goes to its focused object or along the hit
 * chain, overlay before stage, then to the screen's own listeners; if it ends without wandering,
 * deliverTap walks a fresh chain. Adding and removing frame listeners starts and stops the timer
 * through updateFrames.
 */
#include "device/screen.h"

#include "device/busyindicator.h"

#include <algorithm>
#include <cmath>

namespace dev {

namespace {

bool isLandscapeOrientation(Orientation o) { return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight; }
bool isPortraitOrientation(Orientation o) { return o == Orientation::Portrait || o == Orientation::PortraitUpsideDown; }

} // namespace

Screen::Screen(EventLoop& loop) : m_loop(loop), m_stage(Group::create()), m_overlay(Group::create())
{
    m_stage->m_screen = this;
    m_stage->setName("stage");
    m_overlay->m_screen = this;
    m_overlay->setName("overlay");
    m_transitions = std::make_unique<Transitions>(*this);
}

// The transitions go first, while the groups they work on are still attached. Others may hold the
// stage through stagePtr, so the back pointers are cleared to keep them from pointing at a dead
// screen.
Screen::~Screen()
{
    m_transitions.reset();
    m_loop.cancel(m_frameTimer);
    m_stage->m_screen = nullptr;
    m_overlay->m_screen = nullptr;
}

// ---- The busy indicator ----

void Screen::setActivityIndicator(bool on)
{
    if (on == activityIndicatorShown())
        return;
    if (!on) {
        removeListener(*m_busyFrames);
        m_busyFrames.reset();
        placeActivityIndicator();
        return;
    }
    // The step is set first because placeActivityIndicator builds with it, and the listener is
    // added before placing because its id is what makes activityIndicatorShown true.
    m_busyStep = busy::stepAt(m_loop.now());
    m_busyFrames = addFrameListener([this](const FrameEvent& frame) {
        const int step = busy::stepAt(frame.time);
        if (step == m_busyStep || m_overlay->numChildren() == 0)
            return;
        m_busyStep = step;
        busy::turn(static_cast<Group&>(*m_overlay->child(0)), step);
    });
    placeActivityIndicator();
}

// Built for the window as it is, and again when the window changes; taken away when hidden.
void Screen::placeActivityIndicator()
{
    while (m_overlay->numChildren() > 0)
        m_overlay->remove(std::size_t { 0 });
    invalidate();
    if (!activityIndicatorShown())
        return;
    const Rect v = visibleArea();
    m_overlay->insert(busy::build(v, { v.x + v.width / 2, v.y + v.height / 2 }, m_busyStep));
}

// ---- Geometry ----

bool Screen::isLandscape() const { return m_windowWidth > m_windowHeight; }

double Screen::contentWidth() const { return isLandscape() ? kContentHeight : kContentWidth; }

double Screen::contentHeight() const { return isLandscape() ? kContentWidth : kContentHeight; }

double Screen::scale() const { return std::min(m_windowWidth / contentWidth(), m_windowHeight / contentHeight()); }

// Since scale() takes the smaller ratio, the spare room falls in one direction and is split
// evenly. A 640 by 1136 window has scale min(2, 2.37) = 2, so the area is 320 by 568 with its
// origin at (0, -44).
Rect Screen::visibleArea() const
{
    const double s = scale();
    const double w = m_windowWidth / s, h = m_windowHeight / s;
    return { (contentWidth() - w) / 2, (contentHeight() - h) / 2, w, h };
}

Rect Screen::safeArea() const
{
    const Rect v = visibleArea();
    const double w = std::max(0.0, v.width - m_insets.left - m_insets.right);
    const double h = std::max(0.0, v.height - m_insets.top - m_insets.bottom);
    return { v.x + m_insets.left, v.y + m_insets.top, w, h };
}

Point Screen::windowToContent(Point pixel) const
{
    const Rect v = visibleArea();
    const double s = scale();
    return { v.x + pixel.x / s, v.y + pixel.y / s };
}

Point Screen::contentToWindow(Point content) const
{
    const Rect v = visibleArea();
    const double s = scale();
    return { (content.x - v.x) * s, (content.y - v.y) * s };
}

void Screen::setWindowSize(double width, double height) { applyWindow(width, height, std::nullopt); }

void Screen::setOrientation(Orientation orientation)
{
    if (orientation == Orientation::FaceUp || orientation == Orientation::FaceDown) {
        deliver(m_loop, m_orientationListeners, OrientationEvent { orientation }, "orientation");
        return;
    }
    double w = m_windowWidth, h = m_windowHeight;
    // The sides are swapped only when the shape disagrees with the orientation: 320 by 480 turned
    // to LandscapeLeft becomes 480 by 320. A square window stays as it is.
    if (isLandscapeOrientation(orientation) != (w > h) && w != h)
        std::swap(w, h);
    applyWindow(w, h, orientation);
}

// Without turnedTo the orientation follows the shape but keeps a value that already fits: a wide
// window stays LandscapeLeft, and becomes LandscapeRight only from a portrait value. A square
// counts as portrait.
void Screen::applyWindow(double width, double height, std::optional<Orientation> turnedTo)
{
    // At least one pixel each way keeps scale() above zero, since visibleArea and windowToContent
    // divide by it.
    width = std::max(1.0, width);
    height = std::max(1.0, height);
    Orientation o = m_orientation;
    if (turnedTo)
        o = *turnedTo;
    else if (width > height && !isLandscapeOrientation(o))
        o = Orientation::LandscapeRight;
    else if (width <= height && !isPortraitOrientation(o))
        o = Orientation::Portrait;
    const bool resized = width != m_windowWidth || height != m_windowHeight;
    const bool turned = o != m_orientation;
    m_windowWidth = width;
    m_windowHeight = height;
    m_orientation = o;
    if (!resized && !turned)
        return;
    invalidate();
    if (activityIndicatorShown())
        placeActivityIndicator();
    // Listeners run last, so they read the new geometry. Going from Portrait to PortraitUpsideDown
    // keeps the size and sends no resize event.
    if (turned)
        deliver(m_loop, m_orientationListeners, OrientationEvent { o }, "orientation");
    if (resized)
        deliver(m_loop, m_resizeListeners, ResizeEvent { visibleArea() }, "resize");
}

void Screen::setInsets(const Insets& insets)
{
    if (insets == m_insets)
        return;
    m_insets = insets;
    invalidate();
    // The visible area in the event does not depend on the insets; it is sent because safeArea has
    // changed.
    deliver(m_loop, m_resizeListeners, ResizeEvent { visibleArea() }, "resize");
}

// ---- Hit-testing and touches ----

namespace {

// Appends the hits below obj, then obj itself, which puts the deepest first. A group counts as hit
// when a child is, even where its own shape does not contain the point.
bool collectHits(const DisplayPtr& obj, const Transform& parentT, Point p, std::vector<DisplayPtr>& out)
{
    if ((!obj->isVisible() || obj->alpha() <= 0) && !obj->isHitTestable())
        return false;
    const Transform t = parentT * obj->localTransform();
    // A transform without an inverse, such as a scale of zero, leaves no local point to test, so
    // the whole subtree is passed over.
    const auto inv = t.inverted();
    if (!inv)
        return false;
    const Point local = inv->map(p);
    bool hit = false;
    if (auto* g = dynamic_cast<Group*>(obj.get())) {
        if (g->clipsChildren() && !g->clipRect().contains(local))
            return false;
        const auto& kids = g->children();
        // Later children lie in front, hence the reverse walk. The call stands before "|| hit" so
        // that siblings behind a hit child are still collected.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            hit = collectHits(*it, t, p, out) || hit;
    }
    if (hit || obj->containsLocal(local)) {
        out.push_back(obj);
        return true;
    }
    return false;
}

} // namespace

std::vector<DisplayPtr> Screen::hitChain(Point pos) const
{
    std::vector<DisplayPtr> out;
    collectHits(m_overlay, Transform {}, pos, out);
    collectHits(m_stage, Transform {}, pos, out);
    return out;
}

void Screen::touch(TouchPhase phase, int id, Point pos)
{
    // The first Began claims the primary place until that touch ends or is cancelled. An empty
    // m_primaryTouch equals no id, so a move without a Began before it is dropped.
    if (!m_multitouch) {
        if (phase == TouchPhase::Began && !m_primaryTouch)
            m_primaryTouch = id;
        if (m_primaryTouch != id)
            return;
    }
    // A touch first seen after its beginning starts where it was first seen.
    TouchTrack& track = m_touches.try_emplace(id, TouchTrack { pos, 0 }).first->second;
    if (phase == TouchPhase::Began)
        track = TouchTrack { pos, 0 };
    // The greatest distance counts, not the last: a finger that strays 15 points and comes back
    // stays at 15, over kTapSlop, and makes no tap.
    track.maxDistance = std::max(track.maxDistance, (pos - track.start).length());
    const TouchEvent event { phase, id, pos, track.start, m_loop.now(), nullptr };
    // Copied now because a listener may call touch again and erase the entry that track refers to.
    const double wandered = track.maxDistance;

    bool consumed = false;
    auto focusIt = m_focus.find(id);
    DisplayPtr focused = focusIt != m_focus.end() ? focusIt->second.lock() : nullptr;
    // The locked pointer keeps the object alive during its dispatch. If it does not consume the
    // event, the hit chain is still skipped and the screen's listeners are next.
    if (focused && focused->isOnStage()) {
        consumed = focused->dispatchTouch(event);
    } else {
        // A focus whose object has died or left the stage is dropped, and this same event is
        // hit-tested instead.
        if (focusIt != m_focus.end())
            m_focus.erase(focusIt);
        for (const DisplayPtr& obj : hitChain(pos)) {
            if (!obj->isOnStage())
                continue;  // removed by an earlier listener of this event
            if (obj->dispatchTouch(event)) {
                consumed = true;
                break;
            }
        }
    }
    if (!consumed)
        deliver(m_loop, m_touchListeners, event, "touch");

    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        // Cleared before the tap goes out, so tap listeners find the focus released. A consumed
        // touch can still make a tap.
        m_focus.erase(id);
        m_touches.erase(id);
        if (m_primaryTouch == id)
            m_primaryTouch.reset();
        if (phase == TouchPhase::Ended && wandered <= kTapSlop)
            deliverTap(id, pos);
    }
}

void Screen::deliverTap(int id, Point pos)
{
    const Ms now = m_loop.now();
    int count = 1;
    // Each tap is compared with the one before, not with the first: taps at 0, 300 and 600 ms in
    // one spot count 1, 2 and 3.
    if (m_lastTap && now - m_lastTap->time <= kMultiTapInterval && (pos - m_lastTap->pos).length() <= kMultiTapDistance)
        count = m_lastTap->count + 1;
    m_lastTap = LastTap { pos, now, count };
    const TapEvent event { count, id, pos, now, nullptr };
    for (const DisplayPtr& obj : hitChain(pos)) {
        if (!obj->isOnStage() || !obj->hasTapListeners())
            continue;
        if (obj->dispatchTap(event))
            return;
    }
    deliver(m_loop, m_tapListeners, event, "tap");
}

void Screen::setFocus(DisplayObject* object, int id)
{
    if (!object) {
        releaseFocus(id);
        return;
    }
    m_focus[id] = object->weak_from_this();
}

void Screen::releaseFocus(int id) { m_focus.erase(id); }

void Screen::releaseAllFocus() { m_focus.clear(); }

DisplayObject* Screen::focus(int id) const
{
    auto it = m_focus.find(id);
    if (it == m_focus.end())
        return nullptr;
    auto p = it->second.lock();
    // An object off the stage is reported as no focus, though its entry stays until that touch's
    // next event or a release.
    return p && p->isOnStage() ? p.get() : nullptr;
}

void Screen::setMultitouch(bool on)
{
    m_multitouch = on;
    if (on)
        m_primaryTouch.reset();
}

// ---- Keys and app events ----

bool Screen::key(const KeyEvent& event) { return deliver(m_loop, m_keyListeners, event, "key"); }

void Screen::systemEvent(SystemEventType type) { deliver(m_loop, m_systemListeners, SystemEvent { type }, "system"); }

void Screen::memoryWarning() { deliver(m_loop, m_memoryListeners, MemoryWarningEvent {}, "memoryWarning"); }

ListenerId Screen::addTouchListener(DisplayObject::TouchListener l) { return m_touchListeners.add(std::move(l)); }
ListenerId Screen::addTapListener(DisplayObject::TapListener l) { return m_tapListeners.add(std::move(l)); }
ListenerId Screen::addKeyListener(KeyListener l) { return m_keyListeners.add(std::move(l)); }
ListenerId Screen::addOrientationListener(OrientationListener l) { return m_orientationListeners.add(std::move(l)); }
ListenerId Screen::addResizeListener(ResizeListener l) { return m_resizeListeners.add(std::move(l)); }
ListenerId Screen::addSystemListener(SystemListener l) { return m_systemListeners.add(std::move(l)); }
ListenerId Screen::addMemoryWarningListener(MemoryWarningListener l) { return m_memoryListeners.add(std::move(l)); }

ListenerId Screen::addFrameListener(FrameListener l)
{
    const ListenerId id = m_frameListeners.add(std::move(l));
    updateFrames();
    return id;
}

bool Screen::removeListener(ListenerId id)
{
    // Frame listeners are tried first because removing one may leave the timer with nobody to
    // call, which updateFrames then cancels.
    if (m_frameListeners.remove(id)) {
        updateFrames();
        return true;
    }
    return m_touchListeners.remove(id) || m_tapListeners.remove(id) || m_keyListeners.remove(id)
        || m_orientationListeners.remove(id) || m_resizeListeners.remove(id) || m_systemListeners.remove(id)
        || m_memoryListeners.remove(id);
}

// ---- Frames and repaint ----

void Screen::updateFrames()
{
    // Acts only when the list and the timer disagree, so repeated calls never start a second
    // timer.
    if (!m_frameListeners.empty() && !m_frameTimer) {
        m_frameTimer = m_loop.setInterval(kFrameInterval, [this] { runFrame(); });
    } else if (m_frameListeners.empty() && m_frameTimer) {
        m_loop.cancel(m_frameTimer);
        m_frameTimer = {};
    }
}

void Screen::runFrame()
{
    ++m_frameCount;
    deliver(m_loop, m_frameListeners, FrameEvent { m_loop.now(), m_frameCount }, "frame");
    updateFrames();
}

void Screen::invalidate()
{
    // m_dirty starts true, so the hook is first called for a change that follows the first
    // markPainted.
    if (m_dirty)
        return;
    m_dirty = true;
    if (m_repaintHook)
        m_repaintHook();
}

} // namespace dev
