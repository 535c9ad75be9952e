#pragma once
// Time sources for the event loop: a real one under the window, a virtual one in tests.
#include <chrono>
#include <cstdint>
#include <ctime>

namespace dev {

using Ms = std::int64_t;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds, used for timers and time-outs.
    virtual Ms nowMs() const = 0;
    // Wall-clock time in seconds since the epoch, used for time stamps and the schedule.
    virtual std::time_t wallTime() const = 0;
};

class RealClock final : public Clock {
public:
    Ms nowMs() const override;
    std::time_t wallTime() const override;
};

// Time moves only when a test advances it. The wall clock follows the monotonic one
// from a settable starting point, so schedules can be tested at any minute of the week.
class VirtualClock final : public Clock {
public:
    Ms nowMs() const override { return m_now; }
    std::time_t wallTime() const override { return m_wallStart + static_cast<std::time_t>(m_now / 1000); }
    void advanceTo(Ms t) { if (t > m_now) m_now = t; }
    void advanceBy(Ms d) { if (d > 0) m_now += d; }
    // Sets the wall time that corresponds to the current monotonic time.
    void setWallTime(std::time_t t) { m_wallStart = t - static_cast<std::time_t>(m_now / 1000); }

private:
    Ms m_now = 0;
    std::time_t m_wallStart = 1798761600; // 2027-01-01 00:00:00 UTC
};

// Local broken-down time, thread-safe.
std::tm localTime(std::time_t t);

} // namespace dev
