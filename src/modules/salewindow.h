#pragma once
// `salewindow`: the window of sale lines with its totals bar. Its rows are drawn with the
// display; until then these operations are traced and change nothing.
namespace salewindow {

void load();
void DrawSaleWindow();
void AddItem();
void ContentChanged();
void toFront();

} // namespace salewindow
