/*
 * Reads the system clocks; the steady one does not jump when someone sets the wall time, so timers
 * stay right.
 */
#include "device/clock.h"

namespace dev {

Ms RealClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::time_t RealClock::wallTime() const
{
    return std::time(nullptr);
}

std::tm localTime(std::time_t t)
{
    std::tm out {};
    localtime_r(&t, &out);
    return out;
}

} // namespace dev
