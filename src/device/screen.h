#pragma once
// The screen: the stage every visible object hangs from, the 320 by 480 content (480 by 320
// in landscape) letter-boxed into the window, the safe area, and the delivery of input and
// app events. The window (or a test harness) feeds it; it never needs a window itself.
//
// Touches are hit-tested front to back through every transform; each object hit (the
// deepest first, then the groups holding it, then what lies behind) gets the event until a
// listener consumes it; unconsumed touches and taps reach the screen's own listeners. An
// object given the focus of a touch id gets all further phases of that touch alone; the
// focus ends with the touch. Every listener runs through EventLoop::dispatch: an exception
// is reported to the unhandled-error listener and counts as consuming the event.
//
// Frames (30 a second) run only while a frame listener is added or a transition runs, so an
// idle screen schedules nothing.
#include "device/displayobject.h"
#include "device/eventloop.h"
#include "device/events.h"
#include "device/geometry.h"
#include "device/listeners.h"
#include "device/transition.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dev {

// Hands the event to the list's listeners by the list's rule, each call as its own dispatch
// of the loop: what a listener throws is reported there and counts as consuming the event.
// Returns whether a listener consumed it.
template <typename List, typename Event>
bool deliver(EventLoop& loop, const List& list, const Event& event, const char* where)
{
    return list.notifyEach([&](const auto& fn) {
        bool consumed = true;
        loop.dispatch(where, [&] { consumed = callListener(fn, event); });
        return consumed;
    });
}

class Screen {
public:
    static constexpr double kContentWidth = 320;   // portrait
    static constexpr double kContentHeight = 480;  // portrait
    static constexpr int kFrameRate = 30;
    static constexpr Ms kFrameInterval = 33;
    // A touch that wandered no further than this from its start is a tap.
    static constexpr double kTapSlop = 10;
    // Taps this close in time and place count as one multiple tap.
    static constexpr Ms kMultiTapInterval = 350;
    static constexpr double kMultiTapDistance = 20;

    using KeyListener = std::function<bool(const KeyEvent&)>;
    using OrientationListener = std::function<void(const OrientationEvent&)>;
    using ResizeListener = std::function<void(const ResizeEvent&)>;
    using SystemListener = std::function<void(const SystemEvent&)>;
    using MemoryWarningListener = std::function<void(const MemoryWarningEvent&)>;
    using FrameListener = std::function<void(const FrameEvent&)>;

    explicit Screen(EventLoop& loop);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    EventLoop& loop() { return m_loop; }
    Group& stage() { return *m_stage; }
    const std::shared_ptr<Group>& stagePtr() const { return m_stage; }
    Transitions& transitions() { return *m_transitions; }

    // Geometry, in content points.
    double contentWidth() const;
    double contentHeight() const;
    Rect contentArea() const { return { 0, 0, contentWidth(), contentHeight() }; }
    // The whole window in content points: the content plus the letter-box margins, so its
    // origin is negative on the side that has margins.
    Rect visibleArea() const;
    // The visible area less the insets.
    Rect safeArea() const;
    Orientation orientation() const { return m_orientation; }
    bool isLandscape() const;
    // Window pixels per content point.
    double scale() const;
    Point windowSize() const { return { m_windowWidth, m_windowHeight }; }
    const Insets& insets() const { return m_insets; }
    Point windowToContent(Point pixel) const;
    Point contentToWindow(Point content) const;

    // Sets the window's size in pixels; a window wider than tall is landscape. A change of
    // orientation sends an orientation event, any change a resize event.
    void setWindowSize(double width, double height);
    // As a device turning: landscape or portrait turns the window if it must; face up and
    // face down only send the event.
    void setOrientation(Orientation orientation);
    void setInsets(const Insets& insets);

    // Input, positions in content points.
    void touch(TouchPhase phase, int id, Point pos);
    // Returns whether a listener consumed the key.
    bool key(const KeyEvent& event);
    void systemEvent(SystemEventType type);
    void memoryWarning();

    // Touch focus per touch id.
    void setFocus(DisplayObject* object, int id);
    void releaseFocus(int id);
    void releaseAllFocus();
    DisplayObject* focus(int id) const;
    // Off (the default): while one touch is down, touches with other ids are ignored.
    void setMultitouch(bool on);
    bool multitouch() const { return m_multitouch; }

    // The objects at a point, in the order a touch there would reach them.
    std::vector<DisplayPtr> hitChain(Point pos) const;

    ListenerId addTouchListener(DisplayObject::TouchListener listener);
    ListenerId addTapListener(DisplayObject::TapListener listener);
    ListenerId addKeyListener(KeyListener listener);
    ListenerId addOrientationListener(OrientationListener listener);
    ListenerId addResizeListener(ResizeListener listener);
    ListenerId addSystemListener(SystemListener listener);
    ListenerId addMemoryWarningListener(MemoryWarningListener listener);
    ListenerId addFrameListener(FrameListener listener);
    bool removeListener(ListenerId id);
    bool framesRunning() const { return static_cast<bool>(m_frameTimer); }

    // The platform's busy indicator (device/busyindicator.h), shown above the stage over
    // the whole window; it takes every touch and tap while it shows, and turns on frames.
    void setActivityIndicator(bool on);
    bool activityIndicatorShown() const { return m_busyFrames.has_value(); }
    // The layer above the stage: what it holds is drawn last and hit first.
    Group& overlay() { return *m_overlay; }

    // Repaint bookkeeping: any change to an object on the stage marks the screen; the hook
    // is told once per change after each paint, so the window can schedule one.
    void invalidate();
    bool needsRepaint() const { return m_dirty; }
    void markPainted() { m_dirty = false; }
    void setRepaintHook(std::function<void()> hook) { m_repaintHook = std::move(hook); }

private:
    struct TouchTrack {
        Point start;
        double maxDistance = 0;
    };
    struct LastTap {
        Point pos;
        Ms time = 0;
        int count = 0;
    };

    void deliverTap(int id, Point pos);
    void placeActivityIndicator();
    void applyWindow(double width, double height, std::optional<Orientation> turnedTo);
    void updateFrames();
    void runFrame();

    EventLoop& m_loop;
    std::shared_ptr<Group> m_stage;
    std::shared_ptr<Group> m_overlay;
    std::unique_ptr<Transitions> m_transitions;
    std::optional<ListenerId> m_busyFrames;
    int m_busyStep = 0;

    double m_windowWidth = kContentWidth;
    double m_windowHeight = kContentHeight;
    Orientation m_orientation = Orientation::Portrait;
    Insets m_insets;

    std::map<int, TouchTrack> m_touches;
    std::map<int, std::weak_ptr<DisplayObject>> m_focus;
    std::optional<int> m_primaryTouch;
    bool m_multitouch = false;
    std::optional<LastTap> m_lastTap;

    ListenerList<DisplayObject::TouchListener> m_touchListeners { Dispatch::UntilConsumed };
    ListenerList<DisplayObject::TapListener> m_tapListeners { Dispatch::UntilConsumed };
    ListenerList<KeyListener> m_keyListeners { Dispatch::UntilConsumed };
    ListenerList<OrientationListener> m_orientationListeners { Dispatch::All };
    ListenerList<ResizeListener> m_resizeListeners { Dispatch::All };
    ListenerList<SystemListener> m_systemListeners { Dispatch::All };
    ListenerList<MemoryWarningListener> m_memoryListeners { Dispatch::All };
    ListenerList<FrameListener> m_frameListeners { Dispatch::All };
    TimerHandle m_frameTimer;
    std::uint64_t m_frameCount = 0;

    bool m_dirty = true;
    std::function<void()> m_repaintHook;
};

} // namespace dev
