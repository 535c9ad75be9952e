#pragma once
// Card results coming back from the card bridge.
#include "modules/localEFT.h"

// The bridge's result slot.
void processEFTResult(const eft::tEftResult& result);
