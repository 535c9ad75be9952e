/*
 * Hands out listener ids and turns event enums into their fixed names.
 */
#include "device/events.h"

#include "device/listeners.h"

namespace dev {

// The first id is 1. The counter is shared by all callers and has no lock, so ids must be taken on
// one thread.
ListenerId nextListenerId()
{
    static ListenerId next = 0;
    return ++next;
}

// Returns a string literal, so the pointer stays valid and must not be freed. A value outside the
// enum gives "?", as in the two functions below.
const char* touchPhaseName(TouchPhase phase)
{
    switch (phase) {
    case TouchPhase::Began: return "began";
    case TouchPhase::Moved: return "moved";
    case TouchPhase::Ended: return "ended";
    case TouchPhase::Cancelled: return "cancelled";
    }
    return "?";
}

const char* orientationName(Orientation orientation)
{
    switch (orientation) {
    case Orientation::Portrait: return "portrait";
    case Orientation::PortraitUpsideDown: return "portraitUpsideDown";
    case Orientation::LandscapeLeft: return "landscapeLeft";
    case Orientation::LandscapeRight: return "landscapeRight";
    case Orientation::FaceUp: return "faceUp";
    case Orientation::FaceDown: return "faceDown";
    }
    return "?";
}

// A new enumerator needs its own case here, or it is reported as "?".
const char* systemEventName(SystemEventType type)
{
    switch (type) {
    case SystemEventType::Suspend: return "applicationSuspend";
    case SystemEventType::Resume: return "applicationResume";
    case SystemEventType::Exit: return "applicationExit";
    case SystemEventType::Start: return "applicationStart";
    case SystemEventType::Open: return "applicationOpen";
    }
    return "?";
}

} // namespace dev
