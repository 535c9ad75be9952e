#pragma once
#include "device/displayobject.h"
#include "device/events.h"
#include "device/geometry.h"
#include "device/json.h"
#include "device/shapes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The plan view: the movable group that holds the tables of every level, dragged with one
// finger and turned and zoomed with two or more, each finger followed by a touch dot. Its
// rotation, scale and position are kept per level and orientation in Globals.floorPlanPrefs.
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
// Keeps the view as it stands for that level and the current orientation, in
// Globals.floorPlanPrefs; writing the settings file is the caller's business.
void storeFloorPlanScale(int level);
// Applies the kept view of Globals.floorPlanLevel for the current orientation, or the reset view.
void recallFloorPlanScale();
// The overview: unturned at 0.4, the background centred on the screen's content.
void resetFloorPlanScale();
// The reset button: forgets both orientations of the current level and applies the reset view.
void resetFloorPlanLevel();

// The plan is hidden: its touch dots go with it, so none that the simulator keeps, or whose
// finger the screen stops reporting once multi-touch is off, stays over the order screen.
void clearFloorPlanDots();
// The view's background, or null while there is no view.
dev::Rectangle* floorPlanViewBackground();
// The touch dots now on screen, in the order their fingers came down.
std::size_t floorPlanDotCount();

// ---- the view arithmetic ----

inline constexpr double kMinPlanScale = 0.2;
inline constexpr double kMaxPlanScale = 3.5;
inline constexpr double kResetPlanScale = 0.4;

// Where the view stands: its origin on the screen, its rotation in degrees (clockwise) and
// its scale.
struct PlanPose {
    double x = 0;
    double y = 0;
    double rotation = 0;
    double xScale = 1;
    double yScale = 1;
    bool operator==(const PlanPose&) const = default;
};

// What the view remembers of one finger: where it is and how it lay around the centre of
// all fingers when the view last moved (angle in degrees from 0 to 360).
struct DotTrack {
    dev::Point pos;
    std::optional<double> angle {};
    std::optional<double> prevAngle {};
    std::optional<double> distance {};
    std::optional<double> prevDistance {};
};

struct GestureRules {
    bool allowRotate = true;
    bool allowZoom = true;
};

// What the view keeps of the fingers between steps: each finger's track, where their centre
// stood when the view last moved, and the scale they have asked for since the set of
// fingers last changed, before the limits are applied.
struct PlanGesture {
    std::vector<DotTrack> dots {};
    dev::Point centre {};
    std::optional<double> askedXScale {};
    std::optional<double> askedYScale {};
};

struct PlanStep {
    PlanPose pose;
    PlanGesture gesture;
};

// The view after its fingers moved: the gesture's dots hold the fingers' new positions and
// what was tracked of them at the last step. The plan follows the fingers' centre; with two
// or more fingers it turns with their mean turn about the centre and scales by the inverse
// of their mean spread (fingers moving apart make the plan smaller), within the scale
// limits. Fingers on a device and the dots a mouse leaves in the simulator both move the
// plan through this one function.
PlanStep followDots(const PlanPose& pose, PlanGesture gesture, const GestureRules& rules);
// The fingers after one came down or lifted: tracked afresh from their new centre, each
// previous angle set to its angle, so the next step turns the plan only by what the
// fingers turn from here.
PlanGesture regroupDots(std::vector<DotTrack> dots);

// A rotation held within 0 to 360; 0 when it is not a finite number.
double wrapRotation(double degrees);
// A scale held within kMinPlanScale to kMaxPlanScale; the lower limit when it is not a
// number, the upper when it is infinite.
double clampScale(double scale);

// ---- the saved views ----

// "landscape" when the screen's content is wider than high, else "portrait".
std::string currentPlanOrientation();
// The saved view of a level for an orientation, from prefs as the settings file gives them
// back (levels keyed by their number as text, or listed from level 1). None when there is no
// usable record; values that are not finite numbers are taken as missing, the scale is held
// within the limits and the rotation wrapped.
std::optional<PlanPose> savedPlanPose(const dev::Json& prefs, int level, const std::string& orientation);
// Prefs with the view of a level for an orientation replaced; levels keyed by number as text.
dev::Json withSavedPlanPose(const dev::Json& prefs, int level, const std::string& orientation, const PlanPose& pose);
// Prefs with every saved view of a level forgotten.
dev::Json withoutSavedPlanPoses(const dev::Json& prefs, int level);

} // namespace floorplan
