#pragma once
// `floorplan`: the full-screen plan of tables. Until the plan can be drawn it is never
// built, so it never shows and hiding it does nothing.
namespace floorplan {

void load();
bool IsShowing();
void HideFloorPlan();
void onResize();

} // namespace floorplan
