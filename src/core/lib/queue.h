#pragma once
// A first-in first-out list that can also take an entry back at its front. Entries sit at
// whole-number positions that only move: the back grows upward, the front downward (so
// positions may go negative), and the positions are part of what the pending-message
// file stores.
#include "core/lib/libtrace.h"
#include "core/lib/libvalue.h"

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace queue_detail {

template <typename T>
concept HasDumpText = requires(const T& t) {
    { dumpText(t) } -> std::convertible_to<std::string>;
};

template <typename T>
std::string entryText(const T& entry)
{
    if constexpr (std::is_same_v<T, lib::Value>)
        return lib::dump(entry);
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return std::string(std::string_view(entry));
    else if constexpr (std::is_arithmetic_v<T>)
        return lib::numberText(static_cast<double>(entry));
    else if constexpr (HasDumpText<T>)
        return dumpText(entry);
    else
        return "?";
}

} // namespace queue_detail

template <typename T>
class Queue {
public:
    using Position = long long;
    using Map = std::map<Position, T>;

    Queue() = default;
    // A copy owns its own entries; only GetList hands out the shared map.
    Queue(const Queue& other)
        : _first(other._first), _last(other._last), _queue(other._queue ? std::make_shared<Map>(*other._queue) : nullptr)
    {
    }
    Queue& operator=(const Queue& other)
    {
        if (this != &other) {
            Queue copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Queue(Queue&&) noexcept = default;
    Queue& operator=(Queue&&) noexcept = default;
    // The class's own constructor, as the app calls it.
    static Queue New() { return Queue(); }

    void Enqueue(T entry)
    {
        ensureMap();
        (*_queue)[++_last] = std::move(entry);
    }

    void EnqueueFront(T entry)
    {
        ensureMap();
        (*_queue)[--_first] = std::move(entry);
    }

    // The front entry, taken out; nothing when the queue is empty (and then nothing moves).
    std::optional<T> Dequeue()
    {
        if (_first > _last)
            return std::nullopt;
        auto it = _queue->find(_first);
        std::optional<T> entry;
        if (it != _queue->end()) {
            entry = std::move(it->second);
            _queue->erase(it);
        }
        ++_first;
        return entry;
    }

    long long Length() const { return _last - _first + 1; }

    // The position map itself, shared with the queue; a new empty map when the queue is empty.
    std::shared_ptr<Map> GetList() const
    {
        if (Length() <= 0 || !_queue) {
            lib::print("Queue empty");
            return std::make_shared<Map>();
        }
        return _queue;
    }

    Position first() const { return _first; }
    Position last() const { return _last; }

    // A debugging text of the queue object.
    std::string dump() const
    {
        std::string out = "{ [\"_first\"] = " + std::to_string(_first) + ",[\"_last\"] = " + std::to_string(_last) + ",";
        if (_queue) {
            out += "[\"_queue\"] = { ";
            for (const auto& [pos, entry] : *_queue)
                out += "[" + std::to_string(pos) + "] = " + queue_detail::entryText(entry) + ",";
            out += "} ,";
        }
        return out + "} ";
    }
    static std::string dump(const lib::Value& value) { return lib::dump(value); }

private:
    void ensureMap()
    {
        if (!_queue)
            _queue = std::make_shared<Map>();
    }

    Position _first = 0;
    Position _last = -1;
    std::shared_ptr<Map> _queue;
};
