#pragma once
// Lists of event listeners that may be added to or removed from while they are being called.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dev {

// Identifies one listener wherever it was added; ids are unique in the process.
using ListenerId = std::uint64_t;
ListenerId nextListenerId();

template <typename Fn>
class ListenerList {
public:
    ListenerId add(Fn fn)
    {
        const ListenerId id = nextListenerId();
        m_items.emplace_back(id, std::make_shared<Fn>(std::move(fn)));
        return id;
    }
    bool remove(ListenerId id)
    {
        auto it = std::find_if(m_items.begin(), m_items.end(), [id](const auto& e) { return e.first == id; });
        if (it == m_items.end())
            return false;
        m_items.erase(it);
        return true;
    }
    bool contains(ListenerId id) const
    {
        return std::any_of(m_items.begin(), m_items.end(), [id](const auto& e) { return e.first == id; });
    }
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }

    // Calls call(fn) for each listener there at the start and still there at its turn,
    // stopping when call returns true. Returns whether one did.
    template <typename Call>
    bool callUntil(Call&& call) const
    {
        if (m_items.empty())
            return false;
        const auto snapshot = m_items;
        for (const auto& [id, fn] : snapshot) {
            if (!contains(id))
                continue;
            if (call(*fn))
                return true;
        }
        return false;
    }

private:
    std::vector<std::pair<ListenerId, std::shared_ptr<Fn>>> m_items;
};

} // namespace dev
