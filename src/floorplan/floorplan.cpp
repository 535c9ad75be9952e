#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"

#include "core/globaldata.h"
#include "core/lib.h"

namespace floorplan {

namespace {
constexpr const char* kTag = "FLOORPLAN";
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    resetModel();
}

bool IsShowing()
{
    return false;
}

void ShowFloorPlan()
{
    lib::ScopedTrace trace("ShowFloorPlan", kTag);
    // The plan is not drawn yet; the number prompt lets the clerk name the table meanwhile.
    lib::print("the floor plan is not drawn in this build: the table is asked for by number");
    performNavButtonAction("number");
}

void HideFloorPlan()
{
    lib::ScopedTrace trace("HideFloorPlan", kTag);
}

void onResize()
{
    lib::ScopedTrace trace("onResize", kTag);
    if (!IsShowing())
        Globals.rebuildFloorplan = true;
}

} // namespace floorplan
