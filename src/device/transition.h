#pragma once
// Transitions: animate an object's opacity, position and scale over a time, then call a
// completion. Timing comes from the event loop, so tests run them in virtual time.
//
// A transition of 0 ms applies its values at once and completes on the next dispatch. A
// cancelled transition never completes, and neither does one whose object was removed or
// freed meanwhile (it stops where it was).
#include "device/clock.h"
#include "device/displayobject.h"
#include "device/eventloop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace dev {

class Screen;

enum class Easing { Linear, InQuad, OutQuad, InOutQuad, OutCubic };
double ease(Easing easing, double t);

struct TransitionParams {
    Ms time = 500;
    Ms delay = 0;
    Easing easing = Easing::Linear;
    std::optional<double> alpha {};
    std::optional<double> x {};
    std::optional<double> y {};
    std::optional<double> xScale {};
    std::optional<double> yScale {};
    std::function<void(DisplayObject&)> onComplete {};
};

// 0 is no transition.
using TransitionHandle = std::uint64_t;

class Transitions {
public:
    explicit Transitions(Screen& screen);
    ~Transitions();
    Transitions(const Transitions&) = delete;
    Transitions& operator=(const Transitions&) = delete;

    TransitionHandle to(const DisplayPtr& target, TransitionParams params);
    // True when it was still pending or running.
    bool cancel(TransitionHandle handle);
    // Cancels those on the object itself (not its children); returns how many.
    int cancelFor(const DisplayObject& target);
    void cancelAll();
    bool isRunning(TransitionHandle handle) const { return m_entries.count(handle) != 0; }
    std::size_t count() const { return m_entries.size(); }

private:
    struct Values {
        std::optional<double> alpha, x, y, xScale, yScale;
    };
    struct Entry {
        std::weak_ptr<DisplayObject> target;
        TransitionParams params;
        Values from;
        Ms start = 0;
        bool started = false;
        TimerHandle timer;  // the start after a delay, or the end
    };

    void begin(TransitionHandle id);
    void finish(TransitionHandle id);
    void frame(Ms now);
    void apply(DisplayObject& target, const Entry& entry, double t) const;
    void updateFrameListener();

    Screen& m_screen;
    std::uint64_t m_nextId = 1;
    std::map<TransitionHandle, Entry> m_entries;
    ListenerId m_frameListener = 0;
};

} // namespace dev
