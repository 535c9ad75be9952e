#pragma once
// Binds the slots through which a lower floor calls up (core/lib/upcalls.h) to the operations
// of the floors above.

namespace app {

// Run once at start-up, before any module loads; binding again changes nothing. Binds the
// list of module resets too.
void bindUpcalls();

} // namespace app
