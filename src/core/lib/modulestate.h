#pragma once
// One reset for the state every module keeps. Each module holds its mutable state in one
// place of its own and offers a reset that puts it back as at the first moment of the run;
// start-up binds the list of them (app::bindModuleResets), so this floor never names a
// module above it. Start-up and the test fixture both run the whole list: the floors from
// the top down, so what is open on screen is dismissed (a dialog gives back the hardware
// keys) before the state beneath it is cleared.
#include <functional>
#include <string>
#include <vector>

namespace modulestate {

struct tModuleReset {
    std::string module;
    std::function<void()> reset;
};

// Replaces the list; start-up binds it once.
void bind(std::vector<tModuleReset> list);
const std::vector<tModuleReset>& modules();
// Runs every reset of the list in its order. A reset that throws is reported on the
// console and the others still run.
void resetAll();

} // namespace modulestate
