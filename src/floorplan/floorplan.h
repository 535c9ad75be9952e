#pragma once
#include <string>

// `floorplan`: the full-screen plan of tables. Until the plan can be drawn it is never
// built, so it never shows and hiding it does nothing.
namespace floorplan {

void load();
bool IsShowing();
void HideFloorPlan();
void onResize();

} // namespace floorplan

// Prints the bill of a table or check on the till. Until the plan is built it is traced only.
void DoBillPrint(const std::string& tableNumber, bool mustExist, bool isCheck);
