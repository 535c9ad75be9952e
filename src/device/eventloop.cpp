#include "device/eventloop.h"

#include <cstdio>
#include <exception>

namespace dev {

EventLoop::EventLoop(Clock& clock) : m_clock(clock) {}

TimerHandle EventLoop::add(Ms delay, Ms interval, std::function<void()> fn)
{
    if (delay < 0)
        delay = 0;
    const std::uint64_t id = m_nextId++;
    const Ms due = m_clock.nowMs() + delay;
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
        m_runningCancelled = true;
        return wasLive;
    }
    auto it = m_timers.find(handle.id());
    if (it == m_timers.end())
        return false;
    m_order.erase(Key { it->second.due, handle.id() });
    m_timers.erase(it);
    return true;
}

bool EventLoop::isActive(TimerHandle handle) const
{
    if (!handle)
        return false;
    if (handle.id() == m_running)
        return !m_runningCancelled && m_timers.count(handle.id()) && m_timers.at(handle.id()).interval > 0;
    return m_timers.count(handle.id()) != 0;
}

std::optional<Ms> EventLoop::nextDue() const
{
    if (m_order.empty())
        return std::nullopt;
    return m_order.begin()->first.first;
}

int EventLoop::runDue()
{
    int ran = 0;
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
            auto again = m_timers.find(id);
            if (again == m_timers.end())
                continue;
            if (m_runningCancelled) {
                m_timers.erase(again);
                continue;
            }
            // Repeating timers keep their cadence; a late one catches up without bursting.
            Ms next = again->second.due + interval;
            if (next <= now)
                next = now + interval;
            again->second.due = next;
            m_order.emplace(Key { next, id }, id);
        }
    }
    return ran;
}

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
