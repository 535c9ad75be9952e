#pragma once
// The state shared across the floors, put back as it is at start.

namespace app {

// Sets every global of core/appstate.h, the programming tables, the sale and the sync's
// coroutine to their initial values.
void resetSharedState();

} // namespace app
