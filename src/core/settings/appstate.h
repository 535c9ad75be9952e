#pragma once
// The shell's global state that exists from the first moment of the run, set to its
// initial values during start-up (app::resetSharedState).
#include "core/lib/libvalue.h"
#include "core/programming/programming.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/coroutine.h"

#include <memory>
#include <string>
#include <vector>

struct tDebugSwitches {
    bool keyboard = false;  // log key-table mismatches and the handler each key goes to
};

using ThreadRef = std::shared_ptr<dev::Coroutine<lib::Value>>;

extern tDebugSwitches g_debug;
// Product keys per row for the current orientation.
extern double buttonsAcross;
inline constexpr double g_nBodgeAmount = 1e-09;
extern lib::Value g_tReopen;
extern ThreadRef tableStatusThread;

// Every global above back as at the start of the run.
void resetAppState();
