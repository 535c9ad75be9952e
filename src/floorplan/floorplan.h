#pragma once
#include "core/libvalue.h"

#include <optional>
#include <string>
#include <string_view>

// `floorplan`: the full-screen plan of tables, its model (floorplan/checklist.h) and the
// table actions it and the number prompt run. The plan itself is not drawn yet: it is never
// built, so it never shows and hiding it does nothing, and where it would be shown the
// number prompt stands in for it.
namespace floorplan {

void load();
bool IsShowing();
// Shows the plan for Globals.floorPlanReason; until the plan is drawn, opens the number
// prompt instead.
void ShowFloorPlan();
void HideFloorPlan();
void onResize();

} // namespace floorplan

// The table actions, also the callbacks of the number prompt: the number is a dialog's
// value (a number, a text, or nil when the prompt was cancelled), upper-cased and stripped
// of white space; nil, "0", "-1" and "" do nothing.
//
// Opens a table: loads what the till holds on it into the sale.
void DoTableOpen(const lib::Value& tableNumber, bool mustExist = false);
// Sends the sale to a table.
void DoTableSend(const lib::Value& tableNumber, bool mustExist = false);
// Has the till print the bill of a table, or of a check when isCheck is true. The bill of
// the open table with unsent lines first sends them and reopens the table.
void DoBillPrint(const lib::Value& tableNumber, bool mustExist = false, std::optional<bool> isCheck = std::nullopt);

// Runs the plan's navigation action of that name ("number", "open", "cancel", "sync"); the
// menu actions call it with "number" for the number prompt. Nothing while a second dialog
// is on screen.
void performNavButtonAction(std::string_view name);
