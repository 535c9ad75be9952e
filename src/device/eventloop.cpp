/*
 * Runs timers and tasks posted from other threads, one at a time, on the thread that calls runDue.
 * Timers live in m_timers by id, with m_order sorting them by due time; both are touched without a
 * lock and belong to the loop's thread. Posted tasks wait in the Inbox, the part shared with other
 * threads and guarded by its mutex. The virtual-time methods alternate between moving the clock to
 * nextDue and calling runDue.
 */
#include "device/eventloop.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

namespace dev {

// Held jointly by the loop and its posters, so a poster can still lock it after the loop is
// destroyed and find alive false.
struct ThreadPoster::Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::function<void()>> tasks;
    std::function<void()> wake;
    bool alive = true;
};

// The wake hook runs while the inbox mutex is held, so it must not call back into post, nextDue,
// pendingCount or setWakeHook: that would lock the same mutex twice.
bool ThreadPoster::post(std::function<void()> fn) const
{
    if (!m_inbox)
        return false;
    std::lock_guard lock(m_inbox->mutex);
    if (!m_inbox->alive)
        return false;
    m_inbox->tasks.push_back(std::move(fn));
    m_inbox->arrived.notify_all();
    // Called under the lock so that a hook being replaced or removed is never called late.
    if (m_inbox->wake)
        m_inbox->wake();
    return true;
}

EventLoop::EventLoop(Clock& clock)
    : m_clock(clock), m_inbox(std::make_shared<ThreadPoster::Inbox>()), m_poster(m_inbox)
{
}

// Taking the lock lets a post in progress finish first. Tasks still queued are dropped without
// running.
EventLoop::~EventLoop()
{
    std::lock_guard lock(m_inbox->mutex);
    m_inbox->alive = false;
    m_inbox->tasks.clear();
    m_inbox->wake = nullptr;
}

// Keeps two copies: add calls m_wakeHook on the loop's thread without locking, while posting
// threads use the inbox's copy under its mutex.
void EventLoop::setWakeHook(std::function<void()> hook)
{
    m_wakeHook = hook;
    std::lock_guard lock(m_inbox->mutex);
    m_inbox->wake = std::move(hook);
}

// Returns true at once if tasks are already queued. It runs none of them; that takes a runDue.
bool EventLoop::waitForThreadPost(std::chrono::milliseconds realTime)
{
    std::unique_lock lock(m_inbox->mutex);
    return m_inbox->arrived.wait_for(lock, realTime, [&] { return !m_inbox->tasks.empty(); });
}

// The queue is swapped out so that tasks run unlocked and may post again. What they post waits for
// the next call.
int EventLoop::runPostedFromThreads()
{
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_inbox->mutex);
        tasks.swap(m_inbox->tasks);
    }
    for (auto& fn : tasks)
        dispatch("posted", fn);
    return static_cast<int>(tasks.size());
}

std::size_t EventLoop::pendingCount() const
{
    std::lock_guard lock(m_inbox->mutex);
    return m_timers.size() + m_inbox->tasks.size();
}

TimerHandle EventLoop::add(Ms delay, Ms interval, std::function<void()> fn)
{
    if (delay < 0)
        delay = 0;
    const std::uint64_t id = m_nextId++;
    const Ms due = m_clock.nowMs() + delay;
    // Must be worked out before the new entry goes in. With a first timer due at 100, a new one
    // due at 80 wakes the loop; one due at 100 or 120 does not.
    const bool earliest = m_order.empty() || due < m_order.begin()->first.first;
    m_timers.emplace(id, Timer { due, interval, std::move(fn) });
    m_order.emplace(Key { due, id }, id);
    if (earliest && m_wakeHook)
        m_wakeHook();
    return TimerHandle(id);
}

TimerHandle EventLoop::setTimeout(Ms ms, std::function<void()> fn)
{
    return add(ms, 0, std::move(fn));
}

TimerHandle EventLoop::setInterval(Ms ms, std::function<void()> fn)
{
    // An interval of 0 marks a one-shot timer, so a repeating one needs at least 1.
    if (ms < 1)
        ms = 1;
    return add(ms, ms, std::move(fn));
}

bool EventLoop::cancel(TimerHandle handle)
{
    if (!handle)
        return false;
    if (handle.id() == m_running) {
        // Cancelled from inside its own callback: a repeating timer must not be re-armed.
        const bool wasLive = !m_runningCancelled;
        // Only a flag is set here; runDue erases a repeating timer once its callback returns.
        m_runningCancelled = true;
        return wasLive;
    }
    auto it = m_timers.find(handle.id());
    if (it == m_timers.end())
        return false;
    // The key is rebuilt from the stored due time, so Timer::due and the key in m_order must
    // change together.
    m_order.erase(Key { it->second.due, handle.id() });
    m_timers.erase(it);
    return true;
}

bool EventLoop::isActive(TimerHandle handle) const
{
    if (!handle)
        return false;
    // A one-shot timer already counts as inactive inside its own callback, a repeating one as
    // active until cancelled.
    if (handle.id() == m_running)
        return !m_runningCancelled && m_timers.count(handle.id()) && m_timers.at(handle.id()).interval > 0;
    return m_timers.count(handle.id()) != 0;
}

std::optional<Ms> EventLoop::nextDue() const
{
    {
        std::lock_guard lock(m_inbox->mutex);
        // Posted tasks have no due time of their own and count as due now.
        if (!m_inbox->tasks.empty())
            return m_clock.nowMs();
    }
    if (m_order.empty())
        return std::nullopt;
    return m_order.begin()->first.first;
}

int EventLoop::runDue()
{
    int ran = runPostedFromThreads();
    // Read once for the whole pass. A callback's zero-delay timer still runs in this pass if the
    // clock has not moved on.
    const Ms now = m_clock.nowMs();
    while (!m_order.empty() && m_order.begin()->first.first <= now) {
        const std::uint64_t id = m_order.begin()->second;
        m_order.erase(m_order.begin());
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            continue;
        // Keep the callback alive even if the timer is cancelled while it runs.
        std::function<void()> fn = it->second.fn;
        const Ms interval = it->second.interval;
        if (interval == 0)
            m_timers.erase(it);
        m_running = id;
        m_runningCancelled = false;
        dispatch("timer", fn);
        m_running = 0;
        ++ran;
        if (interval > 0) {
            // Looked up afresh, since timers added by the callback may rehash the map and
            // invalidate the earlier iterator.
            auto again = m_timers.find(id);
            if (again == m_timers.end())
                continue;
            if (m_runningCancelled) {
                m_timers.erase(again);
                continue;
            }
            // Repeating timers keep their cadence; a late one catches up without bursting.
            Ms next = again->second.due + interval;
            // With interval 100 and due time 1000, a run at 1050 gives 1100. A run at 1250 finds
            // 1100 already past and gives 1350, so the missed turns are skipped.
            if (next <= now)
                next = now + interval;
            again->second.due = next;
            m_order.emplace(Key { next, id }, id);
        }
    }
    return ran;
}

// From 0, advance(100) runs a 30 ms interval at 30, 60 and 90 and leaves the clock at 100. With
// another kind of clock it is a single runDue.
void EventLoop::advance(Ms ms)
{
    auto* vc = dynamic_cast<VirtualClock*>(&m_clock);
    const Ms target = m_clock.nowMs() + (ms > 0 ? ms : 0);
    runDue();
    if (!vc)
        return;
    while (true) {
        auto next = nextDue();
        if (!next || *next > target)
            break;
        vc->advanceTo(*next);
        runDue();
    }
    vc->advanceTo(target);
    runDue();
}

// A live repeating timer keeps the loop from going idle, so the result is then false. Timers
// beyond the limit stay pending, and the clock stays at the last step taken.
bool EventLoop::runUntilIdle(Ms maxMs)
{
    auto* vc = dynamic_cast<VirtualClock*>(&m_clock);
    const Ms limit = m_clock.nowMs() + maxMs;
    runDue();
    while (auto next = nextDue()) {
        if (*next > limit || !vc)
            return false;
        vc->advanceTo(*next);
        runDue();
    }
    return true;
}

// The predicate is checked after each step, not after each callback. If no step is left within the
// limit, its current value is the result.
bool EventLoop::runUntil(const std::function<bool()>& pred, Ms maxMs)
{
    auto* vc = dynamic_cast<VirtualClock*>(&m_clock);
    const Ms limit = m_clock.nowMs() + maxMs;
    runDue();
    while (!pred()) {
        auto next = nextDue();
        if (!next || *next > limit || !vc)
            return pred();
        vc->advanceTo(*next);
        runDue();
    }
    return true;
}

void EventLoop::dispatch(const char* where, const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        reportUnhandled({ e.what(), where });
    } catch (...) {
        reportUnhandled({ "unknown exception", where });
    }
}

void EventLoop::setUnhandledErrorListener(std::function<void(const UnhandledError&)> listener)
{
    m_unhandled = std::move(listener);
}

void EventLoop::reportUnhandled(const UnhandledError& error)
{
    if (m_unhandled) {
        try {
            m_unhandled(error);
            return;
        } catch (...) {
            // The listener itself failed; fall through to stderr so nothing is silent.
        }
    }
    std::fprintf(stderr, "unhandled error in %s: %s\n", error.where.c_str(), error.message.c_str());
}

} // namespace dev
