#pragma once
// The 1 s idle tick and the tap that resets the idle count. The tick counts the idle
// seconds; the automatic sign-off and the stock poll join it with the clerk and stock work.
#include "device/appevents.h"

void idleTick();
// A tap that no control consumed.
bool onIdleTap(const dev::TapEvent& event);
