#pragma once
// The 1 s idle tick: it counts the seconds since the last tap that no control consumed,
// signs the clerk off after autoLogoffInterval of them, and polls the till for stock every
// stockUpdateInterval seconds when that is switched on.
#include "device/appevents.h"

void idleTick();
// A tap that no control consumed.
bool onIdleTap(const dev::TapEvent& event);
