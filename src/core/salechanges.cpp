/*
 * Keeps one process-wide list of sale listeners, created on first use so that it exists before any
 * registration, and passes each announced change kind to them.
 */
#include "core/salechanges.h"

namespace salechanges {
namespace {

dev::ListenerList<Listener>& listeners()
{
    static dev::ListenerList<Listener> list;
    return list;
}

} // namespace

dev::ListenerId listen(Listener listener)
{
    return listeners().add(std::move(listener));
}

bool stopListening(dev::ListenerId id)
{
    return listeners().remove(id);
}

void announce(tSaleChangeKind kind)
{
    listeners().callUntil([kind](const Listener& fn) {
        fn(kind);
        return false;
    });
}

} // namespace salechanges
