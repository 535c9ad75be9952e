/*
 * Sends the sale-window operations through one helper, whose scoped trace opens and closes around
 * an otherwise empty body.
 */
#include "modules/salewindow.h"

#include "modules/lib.h"

namespace salewindow {

namespace {
constexpr const char* kTag = "SALEWINDOW";

void traced(const char* name)
{
    lib::ScopedTrace trace(name, kTag);
}
} // namespace

void load() { traced("load"); }
void DrawSaleWindow() { traced("DrawSaleWindow"); }
void AddItem() { traced("AddItem"); }
void ContentChanged() { traced("ContentChanged"); }
void toFront() { traced("toFront"); }

} // namespace salewindow
