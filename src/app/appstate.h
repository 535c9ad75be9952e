#pragma once
// The shell's global state that exists from the first moment of the run, set to its
// initial values during start-up. The sale, the reopened check and the programming tables
// join this list with the records that describe them.
#include "device/coroutine.h"
#include "modules/globaldata.h"
#include "modules/language.h"
#include "modules/libvalue.h"

#include <memory>
#include <string>
#include <vector>

struct tDebugSwitches {
    bool keyboard = false;  // log key-table mismatches and the handler each key goes to
};

struct tGroups {
    int numberOfGroups = 0;
};

struct tTables {
    int numberOfTables = 0;
};

struct tKPCategory {
    std::string text;
    int number = 0;
};

using ThreadRef = std::shared_ptr<dev::Coroutine<lib::Value>>;

extern tDebugSwitches g_debug;
extern DisplayRef pendingBanner;
extern std::string g_szCurrency;
inline constexpr double g_nBodgeAmount = 1e-09;
extern tGroups g_tGroups;
extern tTables g_tTables;
extern std::vector<tKPCategory> g_tKPCategories;
extern DisplayRef g_tKeyboard;
extern DisplayRef g_backButton;
extern tColour g_tBackButtonColour;
extern lib::Value g_tReopen;
extern ThreadRef syncThread;
extern ThreadRef tableStatusThread;

namespace app {

// Sets every global above to its initial value.
void resetSharedState();

} // namespace app
