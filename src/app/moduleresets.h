#pragma once
// Binds the list of every module's reset (core/lib/modulestate.h): the one place that shows
// which modules keep state and in what order they are put back.

namespace app {

// Run by bindUpcalls; binding again changes nothing.
void bindModuleResets();

} // namespace app
