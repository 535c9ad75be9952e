#pragma once
#include "device/displayobject.h"
#include "device/events.h"
#include <memory>
namespace floorplan {
// Makes the plan view `floorPlanView`: an empty group whose background `bg` (top-left at the
// view's origin) is extentWidth + 16 by extentHeight + 16 points. The builder adds the tables
// of every level into it, then calls recallFloorPlanScale.
std::shared_ptr<dev::Group> makeFloorPlanView(double extentWidth, double extentHeight);
// The view now shown, or null.
dev::Group* floorPlanView();
// Forgets the view and destroys its touch dots (the plan is being removed).
void destroyFloorPlanView();
// The view's multi-touch handler: the builder attaches it as the view's touch listener.
bool touch(dev::DisplayObject& view, const dev::TouchEvent& event);
void storeFloorPlanScale(int level);
void recallFloorPlanScale();
void resetFloorPlanScale();
// The reset button: forgets both orientations of the current level and applies the reset view.
void resetFloorPlanLevel();
}
