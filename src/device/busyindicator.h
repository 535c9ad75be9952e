#pragma once
// The platform's busy indicator as display objects: a dim veil over the whole visible area,
// which takes every touch and tap, and in its middle a dark rounded tile with a spinner of
// twelve bars whose brightest bar goes round. The screen shows it above the stage.
#include "device/clock.h"
#include "device/displayobject.h"
#include "device/geometry.h"

#include <memory>

namespace dev::busy {

inline constexpr int kBars = 12;
// One bar onward: a turn a second.
inline constexpr Ms kStepMs = 1000 / kBars;

// The step of the turn at a time: which bar is brightest.
int stepAt(Ms now);
// The indicator for a visible area, its spinner at `centre`, turned to `step`.
std::shared_ptr<Group> build(const Rect& visible, Point centre, int step);
// Turns the spinner of an indicator made by build to `step`.
void turn(Group& indicator, int step);

} // namespace dev::busy
