#pragma once
// The app's own listeners: the app's life cycle, memory warnings, orientation, keys and taps
// that no control consumed. The platform hangs each set from the screen's list of the same
// event, ahead of the screen's other listeners; every listener of a set is told, and a key
// or tap that one of them consumed goes no further on the screen. An event posted here is
// delivered as its own dispatch of the event loop, never inside another handler.
#include "device/events.h"
#include "device/listeners.h"

#include <functional>

namespace dev {

class EventLoop;

class AppEvents {
public:
    // A listener returns true when it consumed the event.
    template <typename Event>
    using Listeners = ListenerList<std::function<bool(const Event&)>>;

    explicit AppEvents(EventLoop& loop) : m_loop(loop) {}

    Listeners<SystemEvent> system { Dispatch::All };
    Listeners<MemoryWarningEvent> memoryWarning { Dispatch::All };
    Listeners<OrientationEvent> orientation { Dispatch::All };
    Listeners<KeyEvent> key { Dispatch::All };
    Listeners<TapEvent> tap { Dispatch::All };

    // Queue the event on the loop; it is delivered at the next dispatch.
    void postSystem(SystemEventType type);
    void postMemoryWarning();
    void postOrientation(Orientation orientation);
    void postKey(KeyEvent event);
    void postTap(TapEvent event);

private:
    template <typename Event>
    void post(const Listeners<Event>& listeners, Event event);

    EventLoop& m_loop;
};

} // namespace dev
