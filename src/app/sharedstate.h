#pragma once
// The state shared across the floors, put back as it is at start.

namespace app {

// The start-up step that sets the shell's globals (core/settings/appstate.h and the order screen's
// back button and banner), the programming tables, the sale and the sync's coroutine to
// their initial values. Every module's whole state is put back by modulestate::resetAll.
void resetSharedState();

} // namespace app
