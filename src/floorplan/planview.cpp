/*
 * Turns finger touches into moving, turning and zooming one plan group, and keeps the resulting
 * pose for each level and screen orientation in Globals.floorPlanPrefs. A touch that begins on the
 * view becomes a dot that takes the focus of that touch; its later moves update the dot's track,
 * followDots computes a new pose from all tracks, and the pose is applied to the view. Adding or
 * removing a dot starts the gesture afresh through regroupDots, so the plan does not jump. The
 * view, its background and the dots live in one shared state, where the dots and their tracks must
 * be changed together at the same index. makeFloorPlanView has to run first: without a view,
 * storing, recalling and resetting the scale do nothing.
 */
#include "floorplan/planview.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/settings/globaldata.h"
#include "device/display.h"
#include "device/platform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

namespace floorplan {

namespace {

constexpr const char* kTag = "FLOORPLAN";
constexpr double kDotRadius = 5;
constexpr double kDotOpacity = 0.15;
constexpr double kBackgroundMargin = 16;

// One finger's dot on the screen. A dot left behind in the simulator has no touch until a
// pointer picks it up again.
struct TouchDot {
    std::shared_ptr<dev::Circle> circle;
    // Empty while no pointer holds the dot; dotTouched refuses events whose id differs from it.
    std::optional<int> touchId;
    dev::Point grab;  // from the touch point to the dot's centre, so picking a dot up does not move it
};

struct ViewState {
    std::shared_ptr<dev::Group> view;
    std::shared_ptr<dev::Rectangle> bg;
    std::vector<TouchDot> dots;
    PlanGesture gesture;  // gesture.dots run parallel to dots
};

ViewState& state()
{
    static ViewState s;
    return s;
}

bool inSimulator() { return Globals.environment == "simulator"; }

// Read again on every move, so a changed setting takes effect in the middle of a gesture.
GestureRules currentRules() { return { Globals.allowFloorplanRotate, Globals.allowFloorplanZoom }; }

PlanPose poseOf(const dev::DisplayObject& view)
{
    return { view.x(), view.y(), view.rotation(), view.xScale(), view.yScale() };
}

void applyPose(dev::DisplayObject& view, const PlanPose& pose)
{
    view.setPosition(pose.x, pose.y);
    view.setRotation(pose.rotation);
    view.setScale(pose.xScale, pose.yScale);
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

dev::Point centreOf(const std::vector<DotTrack>& dots)
{
    dev::Point sum;
    for (const DotTrack& d : dots)
        sum = sum + d.pos;
    return dots.empty() ? sum : sum * (1.0 / static_cast<double>(dots.size()));
}

// The angle of the line from c to p, 0 to 360 degrees, growing clockwise on screen.
double direction(dev::Point c, dev::Point p)
{
    // atan2 gives -180 to 180, and negative angles are lifted by a full turn: -90, straight up on
    // screen, becomes 270.
    double a = degrees(std::atan2(p.y - c.y, p.x - c.x));
    if (a < 0)
        a += 360;
    return a;
}

// The shorter way from b to a, -180 to 180 degrees.
double turnBetween(double a, double b)
{
    // Both angles lie within 0 to 360, so one correction is enough. From 350 to 10 the plain
    // difference is -340, which becomes a turn of 20.
    double t = a - b;
    if (t > 180)
        t -= 360;
    else if (t < -180)
        t += 360;
    return t;
}

// The old distance is saved before it is overwritten, so this may run only once per step; a second
// run would make every spread 1. The previous angle is left alone, since averageTurn still needs
// it.
void trackFrom(std::vector<DotTrack>& dots, dev::Point c)
{
    for (DotTrack& d : dots) {
        d.prevDistance = d.distance;
        d.angle = direction(c, d.pos);
        d.distance = (d.pos - c).length();
    }
}

// Besides returning the mean turn, this rolls each angle into prevAngle for the next step. A dot
// without a previous angle counts as not turned.
double averageTurn(std::vector<DotTrack>& dots)
{
    double sum = 0;
    for (DotTrack& d : dots) {
        const double a = d.angle.value_or(0);
        sum += turnBetween(a, d.prevAngle.value_or(a));
        d.prevAngle = d.angle;
    }
    return dots.empty() ? 0 : sum / static_cast<double>(dots.size());
}

// The mean of new distance over previous distance, where above 1 means the fingers moved apart.
// Distances going from 50 to 60 and from 50 to 40 give (1.2 + 0.8) / 2 = 1. A dot with no usable
// previous distance counts as 1, which avoids dividing by zero.
double averageSpread(const std::vector<DotTrack>& dots)
{
    double sum = 0;
    for (const DotTrack& d : dots)
        sum += d.prevDistance && *d.prevDistance > 0 ? d.distance.value_or(0) / *d.prevDistance : 1.0;
    return dots.empty() ? 1 : sum / static_cast<double>(dots.size());
}

// With y growing downwards a positive turn is clockwise on screen, matching the angles from
// direction.
dev::Point rotatedAbout(dev::Point p, dev::Point c, double turn)
{
    const double r = turn * std::numbers::pi / 180.0;
    const dev::Point v = p - c;
    return c + dev::Point { v.x * std::cos(r) - v.y * std::sin(r), v.x * std::sin(r) + v.y * std::cos(r) };
}

// A missing key, a value of another type and a non-finite number all give nothing, so callers need
// only one fallback.
std::optional<double> finiteNumber(const dev::Json& record, const char* key)
{
    if (!record.is_object())
        return std::nullopt;
    auto it = record.find(key);
    if (it == record.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// The whole key must be a number that fits an int: "02" gives 2, while "2a" and the empty key give
// nothing.
std::optional<int> levelOfKey(std::string_view key)
{
    int level = 0;
    const auto [end, err] = std::from_chars(key.data(), key.data() + key.size(), level);
    if (err != std::errc() || end != key.data() + key.size())
        return std::nullopt;
    return level;
}

// The prefs keyed by level number as text. A list (as an earlier file may hold it) names
// level 1 first; keys that are no level number are dropped.
dev::Json byLevel(const dev::Json& prefs)
{
    dev::Json out = dev::Json::object();
    if (prefs.is_array()) {
        for (std::size_t i = 0; i < prefs.size(); ++i)
            if (!prefs[i].is_null())
                out[std::to_string(i + 1)] = prefs[i];
    } else if (prefs.is_object()) {
        // Keys are rewritten in plain form, so "02" and "2" fall together and the one visited
        // later wins.
        for (const auto& [key, value] : prefs.items())
            if (auto level = levelOfKey(key))
                out[std::to_string(*level)] = value;
    }
    return out;
}

// The result points into prefs, so it must not outlive it or be used after prefs changes. In a
// list, level 1 is at index 0.
const dev::Json* levelEntry(const dev::Json& prefs, int level)
{
    if (prefs.is_array()) {
        if (level >= 1 && static_cast<std::size_t>(level) <= prefs.size())
            return &prefs[static_cast<std::size_t>(level - 1)];
        return nullptr;
    }
    if (!prefs.is_object())
        return nullptr;
    // Any spelling of the level's number counts ("02" as well as "2").
    for (const auto& [key, value] : prefs.items())
        if (levelOfKey(key) == level)
            return &value;
    return nullptr;
}

std::optional<std::size_t> dotIndex(const dev::DisplayObject* circle)
{
    const auto& dots = state().dots;
    for (std::size_t i = 0; i < dots.size(); ++i)
        if (dots[i].circle.get() == circle)
            return i;
    return std::nullopt;
}

void destroyDots()
{
    ViewState& s = state();
    for (TouchDot& d : s.dots) {
        // Focus is released only if this dot still holds it, so a touch since given to another
        // object is left alone.
        if (d.touchId)
            if (auto* screen = d.circle->screen(); screen && screen->focus(*d.touchId) == d.circle.get())
                screen->releaseFocus(*d.touchId);
        d.circle->removeSelf();
    }
    s.dots.clear();
    // Clearing the gesture along with the dots keeps the two lists parallel and drops the asked
    // scales.
    s.gesture = {};
}

// The set of fingers changed: the view stays where it is and the gesture starts afresh.
void regroup()
{
    ViewState& s = state();
    if (!s.view)
        return;
    // The tracks are moved out first because the whole gesture is replaced. The new one carries no
    // asked scales, so the next zoom starts from the scale the view really has.
    std::vector<DotTrack> tracks = std::move(s.gesture.dots);
    s.gesture = regroupDots(std::move(tracks));
}

// The dots moved: the view follows them.
void followTheDots()
{
    ViewState& s = state();
    if (!s.view || s.dots.empty())
        return;
    PlanStep step = followDots(poseOf(*s.view), std::move(s.gesture), currentRules());
    applyPose(*s.view, step.pose);
    s.gesture = std::move(step.gesture);
}

void removeDot(std::size_t index)
{
    lib::ScopedTrace trace("removeDot", kTag);
    ViewState& s = state();
    // The copy keeps the circle alive after its entry is erased, so it can still be taken off the
    // screen. Both lists lose the same index before regroup reads the tracks.
    TouchDot dot = s.dots[index];
    s.dots.erase(s.dots.begin() + static_cast<std::ptrdiff_t>(index));
    s.gesture.dots.erase(s.gesture.dots.begin() + static_cast<std::ptrdiff_t>(index));
    dot.circle->removeSelf();
    regroup();
}

// Moves the circle and its track together but leaves the view alone; followTheDots has to be
// called afterwards.
void moveDot(std::size_t index, dev::Point to)
{
    ViewState& s = state();
    s.dots[index].circle->setPosition(to.x, to.y);
    s.gesture.dots[index].pos = to;
}

bool dotTouched(const dev::TouchEvent& event)
{
    lib::ScopedTrace trace("dotTouched", kTag);
    const auto index = dotIndex(event.target);
    if (!index)
        return false;
    ViewState& s = state();
    TouchDot& dot = s.dots[*index];
    if (event.phase == dev::TouchPhase::Began) {
        // In the simulator a pointer picks up a dot it lands on, so one mouse can work each
        // imitated finger in turn. On a device a second finger on a dot is a finger of its own.
        if (!inSimulator() || dot.touchId)
            return false;
        dot.touchId = event.id;
        // With the dot at (100, 100) and the pointer at (103, 98) the grab is (-3, 2). Adding it
        // to each later pointer position keeps the dot from jumping under the pointer.
        dot.grab = s.gesture.dots[*index].pos - event.pos;
        dev::screen().setFocus(dot.circle.get(), event.id);
        return true;
    }
    if (dot.touchId != event.id)
        return false;
    if (event.phase == dev::TouchPhase::Moved) {
        moveDot(*index, event.pos + dot.grab);
        followTheDots();
        return true;
    }
    // Every phase other than Began and Moved counts as the end of the touch. In the simulator the
    // dot stays without a touch and can be picked up again; on a device it goes. The dot reference
    // is invalid after removeDot, so the id is reset before it.
    dev::screen().releaseFocus(event.id);
    dot.touchId.reset();
    if (!inSimulator())
        removeDot(*index);
    return true;
}

bool dotTapped(const dev::TapEvent& event)
{
    lib::ScopedTrace trace("dotTapped", kTag);
    // A double tap is how a dot left in the simulator is removed; single taps are passed on.
    if (event.numTaps < 2)
        return false;
    const auto index = dotIndex(event.target);
    if (!index)
        return false;
    removeDot(*index);
    return true;
}

void addDot(const dev::TouchEvent& event)
{
    lib::ScopedTrace trace("addDot", kTag);
    ViewState& s = state();
    // The circle is put on the stage and not into the view, so it stays under the finger while the
    // view moves, turns and scales.
    auto circle = dev::newCircle(lib::stage(), event.pos.x, event.pos.y, kDotRadius);
    circle->setAnchor(0.5, 0.5);
    circle->setPosition(event.pos.x, event.pos.y);
    circle->setFill(dev::Color { 1, 0, 1 });
    circle->setAlpha(kDotOpacity);
    circle->setName("touchDot");
    circle->addTouchListener([](const dev::TouchEvent& e) { return dotTouched(e); });
    if (inSimulator())
        circle->addTapListener([](const dev::TapEvent& e) { return dotTapped(e); });
    // With the focus set, later phases of this touch go to the circle and arrive in dotTouched,
    // wherever the finger moves.
    dev::screen().setFocus(circle.get(), event.id);
    // The dot and its track are appended as a pair, and regroup then takes the new centre as its
    // base. Without that, the centre's shift caused by the extra finger would move the plan.
    s.dots.push_back({ circle, event.id, {} });
    s.gesture.dots.push_back(DotTrack { event.pos });
    regroup();
}

PlanPose resetPose()
{
    const dev::Rect content = lib::contentArea();
    const dev::Rectangle* bg = state().bg.get();
    const double width = bg ? bg->width() : 0;
    const double height = bg ? bg->height() : 0;
    const dev::Point c = content.centre();
    // Centres the unrotated background, whose top left is the view's origin. If the reset scale
    // were 0.5, a background 800 wide around a centre of 500 would start at 500 - 0.5 * 800 / 2 =
    // 300 and end at 700.
    return { c.x - kResetPlanScale * width / 2, c.y - kResetPlanScale * height / 2, 0, kResetPlanScale, kResetPlanScale };
}

} // namespace

// ---- the view arithmetic ----

double wrapRotation(double degrees)
{
    lib::ScopedTrace trace("wrapRotation", kTag);
    if (!std::isfinite(degrees))
        return 0;
    // fmod keeps the sign, so negative results get a full turn added: -90 becomes 270, and 725
    // becomes 5.
    double r = std::fmod(degrees, 360.0);
    if (r < 0)
        r += 360;
    return r;
}

double clampScale(double scale)
{
    lib::ScopedTrace trace("clampScale", kTag);
    // std::clamp would hand NaN straight back, so it is caught first and gives the minimum. An
    // infinity of either sign gives the maximum.
    if (std::isnan(scale))
        return kMinPlanScale;
    if (std::isinf(scale))
        return kMaxPlanScale;
    return std::clamp(scale, kMinPlanScale, kMaxPlanScale);
}

// Sets the base for the next step: the present centre, distances and angles. As the previous
// angles equal the present ones, a followDots call with unmoved dots yields no turn, no zoom and
// no shift.
PlanGesture regroupDots(std::vector<DotTrack> dots)
{
    lib::ScopedTrace trace("regroupDots", kTag);
    PlanGesture g;
    g.centre = centreOf(dots);
    trackFrom(dots, g.centre);
    for (DotTrack& d : dots)
        d.prevAngle = d.angle;
    g.dots = std::move(dots);
    return g;
}

// Works on values only and leaves the view to the caller. The dots' positions must already be
// updated, while the gesture's centre must still be that of the previous step.
PlanStep followDots(const PlanPose& pose, PlanGesture gesture, const GestureRules& rules)
{
    lib::ScopedTrace trace("followDots", kTag);
    PlanStep step { pose, std::move(gesture) };
    std::vector<DotTrack>& dots = step.gesture.dots;
    if (dots.empty())
        return step;
    const dev::Point centre = centreOf(dots);
    trackFrom(dots, centre);
    // The plan first shifts by as much as the centre of the fingers moved; with a single dot that
    // is the whole effect.
    dev::Point p = dev::Point { pose.x, pose.y } + (centre - step.gesture.centre);
    // Called even when the turn is not used, because it also moves the previous angles on.
    // Otherwise a turn made while rotation was off would be applied at once when it is allowed.
    const double turnOfDots = averageTurn(dots);
    double turn = 0;
    double factor = 1;
    if (dots.size() >= 2) {
        if (rules.allowRotate) {
            turn = turnOfDots;
            step.pose.rotation = wrapRotation(pose.rotation + turn);
        }
        // From scale 1, a spread of 1.25 asks for 1 / 1.25 = 0.8.
        const double spread = averageSpread(dots);
        // Fingers that meet in one point give no spread to divide by.
        if (rules.allowZoom && std::isfinite(spread) && spread > 0) {
            // The plan grows as the fingers close, the inverse of their spread. The scale they
            // ask for is kept unclamped for the gesture, so a limit reached between two
            // fingers' reports does not cost scale when the other finger catches up.
            const double askedX = step.gesture.askedXScale.value_or(pose.xScale) / spread;
            const double askedY = step.gesture.askedYScale.value_or(pose.yScale) / spread;
            step.gesture.askedXScale = askedX;
            step.gesture.askedYScale = askedY;
            step.pose.xScale = clampScale(askedX);
            step.pose.yScale = clampScale(askedY);
            // The position follows the scale as shown, so the plan stays under the fingers
            // at a limit as well.
            if (pose.xScale > 0 && std::isfinite(pose.xScale))
                factor = step.pose.xScale / pose.xScale;
        }
    }
    // Scaling and turning both happen about the fingers' centre, so the point of the plan there
    // stays put. With the centre at (200, 100), an origin at (100, 100) and factor 0.5 gives (150,
    // 100); a turn of 90 then takes it to (200, 50).
    p = centre + (p - centre) * factor;
    p = rotatedAbout(p, centre, turn);
    step.pose.x = p.x;
    step.pose.y = p.y;
    // Replaced only now, since the shift above needed the old centre.
    step.gesture.centre = centre;
    return step;
}

// ---- the view ----

std::shared_ptr<dev::Group> makeFloorPlanView(double extentWidth, double extentHeight)
{
    lib::ScopedTrace trace("makeFloorPlanView", kTag);
    // Only one view exists in the state at a time, so an earlier one and its dots go first.
    destroyFloorPlanView();
    ViewState& s = state();
    s.view = dev::Group::create();
    s.view->setName("floorPlanView");
    // A negative or non-finite extent counts as 0, which still leaves a background of 16 by 16.
    const double width = std::isfinite(extentWidth) ? std::max(0.0, extentWidth) : 0;
    const double height = std::isfinite(extentHeight) ? std::max(0.0, extentHeight) : 0;
    s.bg = dev::newRect(s.view.get(), 0, 0, width + kBackgroundMargin, height + kBackgroundMargin);
    s.bg->setAnchor(0, 0);
    s.bg->setPosition(0, 0);
    s.bg->setName("bg");
    if (Globals.bEnableModernUI) {
        s.bg->setFill(lib::toColor(Globals.colours.newstyleDialogBg));
    } else {
        s.bg->setFill(dev::Color { 1, 1, 1 });
        s.bg->setStroke(dev::Color::grey(0.2), 2);
    }
    return s.view;
}

// A plain pointer without ownership; do not keep it across makeFloorPlanView or
// destroyFloorPlanView, which drop the state's reference.
dev::Group* floorPlanView() { return state().view.get(); }

dev::Rectangle* floorPlanViewBackground() { return state().bg.get(); }

std::size_t floorPlanDotCount() { return state().dots.size(); }

void clearFloorPlanDots()
{
    lib::ScopedTrace trace("clearFloorPlanDots", kTag);
    destroyDots();
}

void destroyFloorPlanView()
{
    lib::ScopedTrace trace("destroyFloorPlanView", kTag);
    // The dots stand on the stage and not in the view, so they have to be removed separately.
    destroyDots();
    ViewState& s = state();
    s.view.reset();
    s.bg.reset();
}

bool touch(dev::DisplayObject& view, const dev::TouchEvent& event)
{
    lib::ScopedTrace trace("touch", kTag);
    ViewState& s = state();
    // An event for any group but the present view is refused, such as one from a view that has
    // since been replaced.
    if (&view != s.view.get())
        return false;
    // Later phases reach the view only through the dots, which hold their touches' focus.
    if (event.phase != dev::TouchPhase::Began)
        return false;
    addDot(event);
    return true;
}

// ---- the saved views ----

std::string currentPlanOrientation()
{
    lib::ScopedTrace trace("currentPlanOrientation", kTag);
    const dev::Rect content = lib::contentArea();
    // These words are also the keys of the saved poses, so changing them would orphan what is
    // stored. A square area counts as portrait.
    return content.width > content.height ? "landscape" : "portrait";
}

std::optional<PlanPose> savedPlanPose(const dev::Json& prefs, int level, const std::string& orientation)
{
    lib::ScopedTrace trace("savedPlanPose", kTag);
    const dev::Json* entry = levelEntry(prefs, level);
    // An empty entry is what withoutSavedPlanPoses leaves behind, and it reads as nothing saved.
    if (!entry || !entry->is_object() || entry->empty())
        return std::nullopt;
    auto it = entry->find(orientation);
    if (it == entry->end() || !it->is_object() || it->empty())
        return std::nullopt;
    const dev::Json& record = *it;
    PlanPose pose;
    // Each field is repaired on its own, so one bad value does not discard the rest: a bad scale
    // becomes the reset scale, and a bad rotation or position becomes 0.
    pose.rotation = wrapRotation(finiteNumber(record, "rotation").value_or(0));
    pose.xScale = clampScale(finiteNumber(record, "xScale").value_or(kResetPlanScale));
    pose.yScale = clampScale(finiteNumber(record, "yScale").value_or(kResetPlanScale));
    pose.x = finiteNumber(record, "x").value_or(0);
    pose.y = finiteNumber(record, "y").value_or(0);
    return pose;
}

dev::Json withSavedPlanPose(const dev::Json& prefs, int level, const std::string& orientation, const PlanPose& pose)
{
    lib::ScopedTrace trace("withSavedPlanPose", kTag);
    dev::Json out = byLevel(prefs);
    // A missing level is created here as null and turned into an object below. In an existing
    // entry only the given orientation is replaced, so saving landscape keeps the portrait pose.
    dev::Json& entry = out[std::to_string(level)];
    if (!entry.is_object())
        entry = dev::Json::object();
    entry[orientation] = dev::Json { { "rotation", pose.rotation },
                                     { "xScale", pose.xScale },
                                     { "yScale", pose.yScale },
                                     { "x", pose.x },
                                     { "y", pose.y } };
    return out;
}

dev::Json withoutSavedPlanPoses(const dev::Json& prefs, int level)
{
    lib::ScopedTrace trace("withoutSavedPlanPoses", kTag);
    dev::Json out = byLevel(prefs);
    // The level is emptied and not erased, which drops both orientations at once.
    out[std::to_string(level)] = dev::Json::object();
    return out;
}

// The level is passed in and not read from Globals.floorPlanLevel, so the pose can be filed under
// a level other than the current one.
void storeFloorPlanScale(int level)
{
    lib::ScopedTrace trace("storeFloorPlanScale", kTag, level);
    const dev::Group* view = state().view.get();
    if (!view)
        return;
    Globals.floorPlanPrefs = withSavedPlanPose(Globals.floorPlanPrefs, level, currentPlanOrientation(), poseOf(*view));
}

void recallFloorPlanScale()
{
    lib::ScopedTrace trace("recallFloorPlanScale", kTag);
    dev::Group* view = state().view.get();
    if (!view)
        return;
    const auto pose = savedPlanPose(Globals.floorPlanPrefs, Globals.floorPlanLevel, currentPlanOrientation());
    applyPose(*view, pose ? *pose : resetPose());
    // The pose changed without the fingers, so the gesture has to restart. Otherwise the asked
    // scale of the former pose would survive, and the next move of two dots would jump back to
    // that zoom.
    regroup();
}

void resetFloorPlanScale()
{
    lib::ScopedTrace trace("resetFloorPlanScale", kTag);
    dev::Group* view = state().view.get();
    if (!view)
        return;
    applyPose(*view, resetPose());
    regroup();
}

void resetFloorPlanLevel()
{
    lib::ScopedTrace trace("resetFloorPlanLevel", kTag);
    // The dots go first, so no finger still down can carry on moving the plan after the reset.
    destroyDots();
    Globals.floorPlanPrefs = withoutSavedPlanPoses(Globals.floorPlanPrefs, Globals.floorPlanLevel);
    resetFloorPlanScale();
}

} // namespace floorplan
