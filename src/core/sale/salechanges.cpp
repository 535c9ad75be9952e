/*
 * Keeps one list of listeners and passes each announced kind of change to it.
 */
#include "core/sale/salechanges.h"

namespace salechanges {
namespace {

dev::ListenerList<Listener>& listeners()
{
    // Built on first use, so listeners can register even during static initialisation.
    static dev::ListenerList<Listener> list { dev::Dispatch::All };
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
    listeners().notify(kind);
}

} // namespace salechanges
