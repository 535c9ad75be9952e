#pragma once
// The single-threaded event loop. Every timer, posted task and coroutine resume runs as
// its own dispatch, never inside another handler, and each dispatch catches what escapes.
#include "device/clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// Work handed to the loop from other threads (network workers). Holders may outlive the
// loop: once it is gone, posting does nothing.
class ThreadPoster {
public:
    ThreadPoster() = default;
    // Thread-safe. Returns false when the loop no longer exists.
    bool post(std::function<void()> fn) const;

private:
    friend class EventLoop;
    struct Inbox;
    explicit ThreadPoster(std::shared_ptr<Inbox> inbox) : m_inbox(std::move(inbox)) {}
    std::shared_ptr<Inbox> m_inbox;
};

class EventLoop {
public:
    explicit EventLoop(Clock& clock);
    ~EventLoop();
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

    // Thread-safe post: fn runs on the loop's thread at its next runDue, as its own
    // dispatch. Wakes the loop through the wake hook, which is then called on the
    // posting thread.
    void postFromThread(std::function<void()> fn) { m_poster.post(std::move(fn)); }
    ThreadPoster threadPoster() const { return m_poster; }
    // Blocks the calling thread until something was posted from a thread, or the real
    // time given has passed. For headless runners and tests that wait on real I/O.
    bool waitForThreadPost(std::chrono::milliseconds realTime);

    // Runs everything due at the clock's current time, each as its own dispatch,
    // including what those dispatches schedule for now. Returns how many ran.
    int runDue();
    // The time of the next timer, if any.
    std::optional<Ms> nextDue() const;
    std::size_t pendingCount() const;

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
    void setWakeHook(std::function<void()> hook);

private:
    struct Timer {
        Ms due;
        Ms interval;  // 0 for one-shot
        std::function<void()> fn;
    };
    using Key = std::pair<Ms, std::uint64_t>;  // due time, then order of scheduling

    TimerHandle add(Ms delay, Ms interval, std::function<void()> fn);
    int runPostedFromThreads();

    Clock& m_clock;
    std::uint64_t m_nextId = 1;
    std::map<Key, std::uint64_t> m_order;
    std::unordered_map<std::uint64_t, Timer> m_timers;
    std::uint64_t m_running = 0;
    bool m_runningCancelled = false;
    std::function<void(const UnhandledError&)> m_unhandled;
    std::function<void()> m_wakeHook;
    std::shared_ptr<ThreadPoster::Inbox> m_inbox;
    ThreadPoster m_poster;
};

} // namespace dev
