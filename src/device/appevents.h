#pragma once
// Application-level events: the app's life cycle, memory warnings, orientation, keys and
// taps that no control consumed. The window (or a test) raises them; each is delivered as
// its own dispatch of the event loop, never inside another handler.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dev {

class EventLoop;

enum class AppSystemEventType { ApplicationStart, ApplicationSuspend, ApplicationResume, ApplicationExit, ApplicationOpen };

struct AppSystemEvent {
    AppSystemEventType type = AppSystemEventType::ApplicationStart;
};

struct AppMemoryWarningEvent {};

struct AppOrientationEvent {
    // "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight", "faceUp" or "faceDown"
    std::string type;
};

struct AppKeyEvent {
    enum class Phase { Down, Up };
    Phase phase = Phase::Up;
    std::string keyName;  // the platform's own name of the key ("a", "enter", "back" ...)
    int nativeKeyCode = 0;
    bool isShiftDown = false;
};

struct AppTapEvent {
    double x = 0;
    double y = 0;
    int numTaps = 1;
};

using AppListenerId = std::uint64_t;

// Listeners of one kind, called in the order they were added. A listener returns true
// when it consumed the event; later listeners still run, the result is the or of all.
template <typename Event>
class AppListenerList {
public:
    using Listener = std::function<bool(const Event&)>;

    AppListenerId add(Listener listener)
    {
        const AppListenerId id = m_nextId++;
        m_listeners.emplace_back(id, std::move(listener));
        return id;
    }
    bool remove(AppListenerId id)
    {
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
            if (it->first == id) {
                m_listeners.erase(it);
                return true;
            }
        }
        return false;
    }
    std::size_t size() const { return m_listeners.size(); }

    // Calls every listener now; a listener added or removed meanwhile takes effect next time.
    bool emitNow(const Event& event) const
    {
        auto copy = m_listeners;
        bool consumed = false;
        for (auto& [id, fn] : copy)
            consumed = fn(event) || consumed;
        return consumed;
    }

private:
    AppListenerId m_nextId = 1;
    std::vector<std::pair<AppListenerId, Listener>> m_listeners;
};

class AppEvents {
public:
    explicit AppEvents(EventLoop& loop) : m_loop(loop) {}

    AppListenerList<AppSystemEvent> system;
    AppListenerList<AppMemoryWarningEvent> memoryWarning;
    AppListenerList<AppOrientationEvent> orientation;
    AppListenerList<AppKeyEvent> key;
    AppListenerList<AppTapEvent> tap;

    // Queue the event on the loop; it is delivered at the next dispatch.
    void postSystem(AppSystemEventType type);
    void postMemoryWarning();
    void postOrientation(std::string type);
    void postKey(AppKeyEvent event);
    void postTap(AppTapEvent event);

private:
    EventLoop& m_loop;
};

} // namespace dev
