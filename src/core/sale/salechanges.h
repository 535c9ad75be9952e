#pragma once
// The sale and the comm state announce their changes here; the views that show them (the
// sale window, the info strip, the floor plan) listen and redraw. Whoever changes the sale
// says what changed and never names a view.
#include "device/listeners.h"

#include <functional>

enum class tSaleChangeKind {
    // One line was added at the end of the sale.
    LineAdded,
    // Lines changed anywhere: inserted, removed, edited, or the sale emptied.
    Lines,
    // What the info strip shows of the sale and the terminal: clerk, price level, table,
    // allergens.
    Info,
    // A comm-state flag changed.
    CommState,
};

namespace salechanges {

using Listener = std::function<void(tSaleChangeKind)>;

// Every listener hears every announcement, in the order they were added.
dev::ListenerId listen(Listener listener);
bool stopListening(dev::ListenerId id);
void announce(tSaleChangeKind kind);

} // namespace salechanges
