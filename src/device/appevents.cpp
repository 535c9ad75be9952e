/*
 * Wraps each kind of app event in a task for the event loop, which notifies the matching listener
 * list when it runs.
 */
#include "device/appevents.h"

#include "device/eventloop.h"

namespace dev {

template <typename Event>
void AppEvents::post(const Listeners<Event>& listeners, Event event)
{
    // The task owns the event but only refers to the list, so this object must outlive queued
    // tasks.
    m_loop.post([&listeners, event = std::move(event)] { listeners.notify(event); });
}

void AppEvents::postSystem(SystemEventType type) { post(system, SystemEvent { type }); }

void AppEvents::postMemoryWarning() { post(memoryWarning, MemoryWarningEvent {}); }

void AppEvents::postOrientation(Orientation orientation) { post(this->orientation, OrientationEvent { orientation }); }

void AppEvents::postKey(KeyEvent event) { post(key, std::move(event)); }

void AppEvents::postTap(TapEvent event) { post(tap, event); }

} // namespace dev
