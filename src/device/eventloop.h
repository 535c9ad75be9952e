#pragma once
// The single-threaded event loop. Every timer, posted task and coroutine resume runs as
// its own dispatch, never inside another handler, and each dispatch catches what escapes.
#include "device/clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace dev {

class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::uint64_t id) : m_id(id) {}
    std::uint64_t id() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }
    bool operator==(const TimerHandle&) const = default;

private:
    std::uint64_t m_id = 0;
};

struct UnhandledError {
    std::string message;
    std::string where;  // the kind of dispatch it escaped from
};

class EventLoop {
public:
    explicit EventLoop(Clock& clock);
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    Clock& clock() { return m_clock; }
    Ms now() const { return m_clock.nowMs(); }

    // Runs fn once after ms milliseconds (0 means at the next dispatch, still not nested).
    TimerHandle setTimeout(Ms ms, std::function<void()> fn);
    // Runs fn every ms milliseconds (at least 1) until cancelled.
    TimerHandle setInterval(Ms ms, std::function<void()> fn);
    // Cancels a timer; safe from inside its own callback and for handles already spent.
    bool cancel(TimerHandle handle);
    bool isActive(TimerHandle handle) const;
    void post(std::function<void()> fn) { setTimeout(0, std::move(fn)); }

    // Runs everything due at the clock's current time, each as its own dispatch,
    // including what those dispatches schedule for now. Returns how many ran.
    int runDue();
    // The time of the next timer, if any.
    std::optional<Ms> nextDue() const;
    std::size_t pendingCount() const { return m_timers.size(); }

    // Virtual time: moves the clock forward in steps, running each timer at its own time.
    // Only meaningful with a VirtualClock.
    void advance(Ms ms);
    // Virtual time: runs timers until none is due within maxMs; returns false on time-out.
    bool runUntilIdle(Ms maxMs = 600000);
    // Virtual time: advances until pred() holds or maxMs pass.
    bool runUntil(const std::function<bool()>& pred, Ms maxMs = 600000);

    // Runs fn as a dispatch: what escapes is handed to the unhandled-error listener.
    void dispatch(const char* where, const std::function<void()>& fn);
    void setUnhandledErrorListener(std::function<void(const UnhandledError&)> listener);
    void reportUnhandled(const UnhandledError& error);

    // Told whenever the earliest due time may have moved earlier, so a real loop can re-arm.
    void setWakeHook(std::function<void()> hook) { m_wakeHook = std::move(hook); }

private:
    struct Timer {
        Ms due;
        Ms interval;  // 0 for one-shot
        std::function<void()> fn;
    };
    using Key = std::pair<Ms, std::uint64_t>;  // due time, then order of scheduling

    TimerHandle add(Ms delay, Ms interval, std::function<void()> fn);

    Clock& m_clock;
    std::uint64_t m_nextId = 1;
    std::map<Key, std::uint64_t> m_order;
    std::unordered_map<std::uint64_t, Timer> m_timers;
    std::uint64_t m_running = 0;
    bool m_runningCancelled = false;
    std::function<void(const UnhandledError&)> m_unhandled;
    std::function<void()> m_wakeHook;
};

} // namespace dev
