#pragma once
// `infoArea`: the info strip at the top of the screen (price level, clerk, table, allergen
// and link icons). Drawn with the display; until then `update` is traced only.
namespace infoArea {

void load();
void update();

} // namespace infoArea
