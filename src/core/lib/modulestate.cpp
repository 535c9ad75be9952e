/*
 * Keeps the bound resets in one static list, which bind replaces and resetAll walks in order;
 * until bind has run, resetAll does nothing.
 */
#include "core/lib/modulestate.h"

#include "core/lib/libtrace.h"

#include <exception>

namespace modulestate {

namespace {

std::vector<tModuleReset>& list()
{
    static std::vector<tModuleReset> l;
    return l;
}

} // namespace

void bind(std::vector<tModuleReset> resets)
{
    list() = std::move(resets);
}

const std::vector<tModuleReset>& modules()
{
    return list();
}

void resetAll()
{
    for (const auto& entry : list()) {
        // Calling an empty std::function would throw, so such an entry is passed over without a
        // report.
        if (!entry.reset)
            continue;
        try {
            entry.reset();
        } catch (const std::exception& e) {
            lib::print("reset of " + entry.module + " failed: " + e.what());
        }
    }
}

} // namespace modulestate
