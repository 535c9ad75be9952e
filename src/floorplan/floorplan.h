#pragma once
#include "core/lib/libvalue.h"
#include "core/settings/globaldata.h"
#include "device/events.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace menubar {
struct tButtonDef;
}

// `floorplan`: the full-screen plan of tables by level, coloured by their state on the till,
// its navigation buttons, its model (floorplan/checklist.h) and the table actions it and the
// number prompt run. The plan is built once and shown and hidden over the order screen; it
// counts as a dialog while it shows.
namespace floorplan {

class tTableShape;

void load();
// The plan and its model forgotten, as at the start of the run; its objects went with the screen.
void resetState();
// The plan's scene while one is built; reset when it is removed.
extern DisplayRef floorPlan;
// The scene exists and is visible.
bool IsShowing();
// Builds the plan in the current look, colours it and leaves it hidden; gives the scene.
DisplayRef NewFloorPlan();
// Builds the whole screen of the plan (NewFloorPlan colours it afterwards).
void createFloorPlan();
// Shows the plan for Globals.floorPlanReason, building it first when there is none or a
// rebuild was flagged.
void ShowFloorPlan();
// Hides the plan, after waiting briefly for a running status refresh.
void HideFloorPlan();
// A visible plan is built again for the new screen; a hidden one is flagged for a rebuild.
void onResize();
// Aborts a running refresh, hides the plan at once and removes it whole.
void destroyAll();
// Recolours every table after a status refresh.
void DrawTablesAfterSyncFinished();

// The navigation buttons' definitions, made afresh from the current UI texts.
std::vector<menubar::tButtonDef> getFloorplanButtons();

// A touch on a table shape: claims its beginning, selects the table where it ends.
bool onTableTouch(const std::shared_ptr<tTableShape>& table, const dev::TouchEvent& event);

} // namespace floorplan

// Selects a table: highlights it and shows its info box (a colouring pass calls it with
// fromColouring true for the table selected before). tableSelectionZhush is its modern form.
void tableSelection(floorplan::tTableShape& table, bool fromColouring);
void tableSelectionZhush(floorplan::tTableShape& table, bool fromColouring);

// The touch handling of the modern level buttons and of poke-to-open: the pressed look on
// every phase but the end, and the button's action when the touch ends there. Ignored while
// a second dialog is on screen. True when it ran an action.
bool handleNavButtonEvent(std::string_view name, dev::TouchPhase phase,
                          const std::function<void(bool pressed)>& look = {});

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

// Runs the plan's navigation action of that name ("cancel", "sync", "reset", "level-down",
// "level-up", "number", "open"); the menu actions call it with "number" for the number
// prompt. Nothing while a second dialog is on screen.
void performNavButtonAction(std::string_view name);
