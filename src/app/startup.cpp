#include "app/startup.h"

#include <cstdio>

namespace app {

void startUp(dev::Platform& platform)
{
    std::printf("Varnoy starting (documents %s)\n", platform.files().roots().documents.c_str());
}

void onExit() {}

} // namespace app
