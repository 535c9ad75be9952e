#pragma once
// The events the screen delivers: touches, taps, keys, orientation, resize, the app's
// system events, memory warnings and frames.
#include "device/clock.h"
#include "device/geometry.h"

#include <cstdint>
#include <string>

namespace dev {

class DisplayObject;

enum class TouchPhase { Began, Moved, Ended, Cancelled };
const char* touchPhaseName(TouchPhase phase);

// Positions are in content points. target is the object whose listener is being called,
// valid for the duration of the call.
struct TouchEvent {
    TouchPhase phase = TouchPhase::Began;
    int id = 1;
    Point pos;
    Point start;  // where this touch began
    Ms time = 0;
    DisplayObject* target = nullptr;
};

// A touch that ended close to where it began; numTaps counts quick taps in the same spot.
struct TapEvent {
    int numTaps = 1;
    int id = 1;
    Point pos;
    Ms time = 0;
    DisplayObject* target = nullptr;
};

enum class KeyPhase { Down, Up };

// nativeKeyCode is the Windows virtual-key code; keyName the platform's name of the key
// ("a", "5", "enter", "back", "numPad5" ...).
struct KeyEvent {
    KeyPhase phase = KeyPhase::Down;
    std::string keyName;
    int nativeKeyCode = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

enum class Orientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };
// "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight", "faceUp", "faceDown".
const char* orientationName(Orientation orientation);

struct OrientationEvent {
    Orientation orientation = Orientation::Portrait;
};

struct ResizeEvent {
    Rect visibleArea;
};

enum class SystemEventType { Suspend, Resume, Exit, Start, Open };
const char* systemEventName(SystemEventType type);

struct SystemEvent {
    SystemEventType type = SystemEventType::Suspend;
};

struct MemoryWarningEvent {};

struct FrameEvent {
    Ms time = 0;
    std::uint64_t frame = 0;  // counts frames since the screen was made
};

} // namespace dev
