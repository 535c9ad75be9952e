/*
 * Animates display objects through a map of entries keyed by handle. to() stores an entry and
 * calls begin() at once or from a delay timer; begin() reads the starting values and sets an end
 * timer. Between the two, one frame listener shared by the running entries calls frame(), which
 * writes interpolated values through apply(). finish(), run by the end timer, writes the final
 * values and calls the completion. Targets are held weakly, so an animation does not keep its
 * object alive, and the timers carry only an id that is looked up again when they fire.
 */
#include "device/transition.h"

#include "device/screen.h"

#include <algorithm>
#include <vector>

namespace dev {

double ease(Easing easing, double t)
{
    // A frame arriving after the end time gives t above 1; the clamp stops the value from
    // overshooting its target.
    t = std::clamp(t, 0.0, 1.0);
    switch (easing) {
    case Easing::Linear: return t;
    case Easing::InQuad: return t * t;
    case Easing::OutQuad: return t * (2 - t);
    // The two halves meet at t = 0.5, where both give 0.5; at t = 0.75 the second gives -1 + 2.5 *
    // 0.75 = 0.875.
    case Easing::InOutQuad: return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Easing::OutCubic: {
        const double u = t - 1;
        return u * u * u + 1;
    }
    }
    return t;
}

Transitions::Transitions(Screen& screen) : m_screen(screen) {}

// The timers and the frame listener capture this, so they must be gone before the object is.
Transitions::~Transitions()
{
    for (auto& [id, e] : m_entries)
        m_screen.loop().cancel(e.timer);
    if (m_frameListener)
        m_screen.removeListener(m_frameListener);
}

TransitionHandle Transitions::to(const DisplayPtr& target, TransitionParams params)
{
    if (!target)
        return 0;
    const TransitionHandle id = m_nextId++;
    Entry& e = m_entries[id];
    e.target = target;
    e.params = std::move(params);
    if (e.params.delay > 0)
        e.timer = m_screen.loop().setTimeout(e.params.delay, [this, id] { begin(id); });
    else
        begin(id);
    return id;
}

void Transitions::begin(TransitionHandle id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    Entry& e = it->second;
    auto target = e.target.lock();
    if (!target || target->isRemoved()) {
        m_entries.erase(it);
        updateFrameListener();
        return;
    }
    // Starting values are read here rather than in to(), so a delayed transition sets off from
    // wherever the object is when the delay ends.
    const TransitionParams& p = e.params;
    if (p.alpha)
        e.from.alpha = target->alpha();
    if (p.x)
        e.from.x = target->x();
    if (p.y)
        e.from.y = target->y();
    if (p.xScale)
        e.from.xScale = target->xScale();
    if (p.yScale)
        e.from.yScale = target->yScale();
    e.start = m_screen.loop().now();
    e.started = true;
    if (p.time <= 0) {
        apply(*target, e, 1.0);
        // The completion goes through a timer even for zero time, so to() has returned its handle
        // before onComplete runs.
        e.timer = m_screen.loop().setTimeout(0, [this, id] { finish(id); });
        return;
    }
    e.timer = m_screen.loop().setTimeout(p.time, [this, id] { finish(id); });
    updateFrameListener();
}

void Transitions::finish(TransitionHandle id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    // The entry leaves the map before the completion runs, so onComplete may start or cancel
    // transitions freely, and isRunning() is already false for this one.
    Entry e = std::move(it->second);
    m_entries.erase(it);
    updateFrameListener();
    auto target = e.target.lock();
    if (!target || target->isRemoved())
        return;
    // The last frame usually falls short of the end time, so the exact end values are set here.
    apply(*target, e, 1.0);
    if (e.params.onComplete)
        m_screen.loop().dispatch("transition", [&] { e.params.onComplete(*target); });
}

void Transitions::frame(Ms now)
{
    // cancel() erases from the map, so dead entries are collected first and dropped after the
    // loop.
    std::vector<TransitionHandle> gone;
    for (auto& [id, e] : m_entries) {
        if (!e.started || e.params.time <= 0)
            continue;
        auto target = e.target.lock();
        if (!target || target->isRemoved()) {
            gone.push_back(id);
            continue;
        }
        apply(*target, e, static_cast<double>(now - e.start) / static_cast<double>(e.params.time));
    }
    for (TransitionHandle id : gone)
        cancel(id);
}

void Transitions::apply(DisplayObject& target, const Entry& e, double t) const
{
    const double k = ease(e.params.easing, t);
    auto mix = [k](double from, double to) { return from + (to - from) * k; };
    const TransitionParams& p = e.params;
    if (p.alpha)
        target.setAlpha(mix(*e.from.alpha, *p.alpha));
    // setPosition takes both coordinates, so an axis that is not animated is passed its current
    // value; separate x and y transitions can thus run together on one object.
    if (p.x || p.y)
        target.setPosition(p.x ? mix(*e.from.x, *p.x) : target.x(), p.y ? mix(*e.from.y, *p.y) : target.y());
    if (p.xScale || p.yScale)
        target.setScale(p.xScale ? mix(*e.from.xScale, *p.xScale) : target.xScale(),
                        p.yScale ? mix(*e.from.yScale, *p.yScale) : target.yScale());
}

bool Transitions::cancel(TransitionHandle handle)
{
    auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return false;
    m_screen.loop().cancel(it->second.timer);
    m_entries.erase(it);
    updateFrameListener();
    return true;
}

int Transitions::cancelFor(const DisplayObject& target)
{
    std::vector<TransitionHandle> ids;
    for (const auto& [id, e] : m_entries)
        if (e.target.lock().get() == &target)
            ids.push_back(id);
    for (TransitionHandle id : ids)
        cancel(id);
    return static_cast<int>(ids.size());
}

void Transitions::cancelAll()
{
    for (auto& [id, e] : m_entries)
        m_screen.loop().cancel(e.timer);
    m_entries.clear();
    updateFrameListener();
}

// Must follow each change to the entries or to their started state. Entries still in their delay,
// and those of zero time, need no frames and do not keep the listener.
void Transitions::updateFrameListener()
{
    const bool need = std::any_of(m_entries.begin(), m_entries.end(),
                                  [](const auto& kv) { return kv.second.started && kv.second.params.time > 0; });
    if (need && !m_frameListener)
        m_frameListener = m_screen.addFrameListener([this](const FrameEvent& f) { frame(f.time); });
    else if (!need && m_frameListener) {
        m_screen.removeListener(m_frameListener);
        m_frameListener = 0;
    }
}

} // namespace dev
