#pragma once
// Lists of event listeners, the one kind the device layer and the app use for every event.
//
// Each list is made with its dispatch rule:
//   Dispatch::UntilConsumed  listeners are called in the order they were added until one
//                            consumes the event (returns true); the rest are not called.
//                            Touches, taps and keys use it, so one handler takes each.
//   Dispatch::All            every listener is called; the result is whether any consumed.
// A listener that returns nothing never consumes.
//
// Listeners may add and remove listeners, clear the list or destroy it while it dispatches:
// a listener removed before its turn is not called, one added is called from the next
// dispatch on.
//
// Telling everyone of a change:
//     dev::ListenerList<std::function<void(const Change&)>> changed { dev::Dispatch::All };
//     const dev::ListenerId id = changed.add([](const Change& c) { ... });
//     changed.notify(change);
//     changed.remove(id);
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace dev {

// Identifies one listener wherever it was added; ids are unique in the process.
using ListenerId = std::uint64_t;
ListenerId nextListenerId();

enum class Dispatch { UntilConsumed, All };

// Calls fn and says whether it consumed the event.
template <typename Fn, typename... Args>
bool callListener(const Fn& fn, const Args&... args)
{
    if constexpr (std::is_void_v<std::invoke_result_t<const Fn&, const Args&...>>) {
        std::invoke(fn, args...);
        return false;
    } else {
        return static_cast<bool>(std::invoke(fn, args...));
    }
}

template <typename Fn>
class ListenerList {
public:
    explicit ListenerList(Dispatch rule) : m_rule(rule) {}
    // A dispatch still running calls no one after its current listener.
    ~ListenerList() { m_entries->clear(); }
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    Dispatch rule() const { return m_rule; }

    ListenerId add(Fn fn)
    {
        const ListenerId id = nextListenerId();
        m_entries->push_back({ id, std::make_shared<const Fn>(std::move(fn)) });
        return id;
    }
    bool remove(ListenerId id)
    {
        auto it = std::find_if(m_entries->begin(), m_entries->end(), [id](const Entry& e) { return e.id == id; });
        if (it == m_entries->end())
            return false;
        m_entries->erase(it);
        return true;
    }
    bool contains(ListenerId id) const { return holds(*m_entries, id); }
    bool empty() const { return m_entries->empty(); }
    std::size_t size() const { return m_entries->size(); }
    void clear() { m_entries->clear(); }

    // Calls the listeners with args by the list's rule; returns whether one consumed.
    template <typename... Args>
    bool notify(const Args&... args) const
    {
        return notifyEach([&](const Fn& fn) { return callListener(fn, args...); });
    }

    // As notify, for a caller that makes each call itself: invoke(fn) calls one listener
    // and returns whether it consumed.
    template <typename Invoke>
    bool notifyEach(Invoke&& invoke) const
    {
        // The dispatch shares the entries, so a listener may change or destroy the list;
        // the snapshot keeps each listener alive through its own call.
        const std::shared_ptr<const Entries> live = m_entries;
        if (live->empty())
            return false;
        const Entries snapshot = *live;
        const Dispatch rule = m_rule;
        bool consumed = false;
        for (const Entry& entry : snapshot) {
            if (!holds(*live, entry.id))
                continue;
            if (invoke(*entry.fn)) {
                consumed = true;
                if (rule == Dispatch::UntilConsumed)
                    break;
            }
        }
        return consumed;
    }

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<const Fn> fn;
    };
    using Entries = std::vector<Entry>;

    static bool holds(const Entries& entries, ListenerId id)
    {
        return std::any_of(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    }

    Dispatch m_rule;
    std::shared_ptr<Entries> m_entries = std::make_shared<Entries>();
};

} // namespace dev
