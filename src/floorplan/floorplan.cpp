#include "floorplan/floorplan.h"
#include "floorplan/checklist.h"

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

void DoBillPrint(const std::string& tableNumber, bool mustExist, bool isCheck)
{
    lib::enterFunction("DoBillPrint", "FLOORPLAN");
    lib::print("bill print of", tableNumber, mustExist ? "(must exist)" : "", isCheck ? "check" : "table",
               "not sent: the floor plan is not available in this build");
    lib::exitFunction("DoBillPrint", "FLOORPLAN");
}
