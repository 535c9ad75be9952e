// The plan view: the arithmetic that turns finger moves into the plan's pan, turn and zoom,
// the touch dots that follow the fingers (and stay behind in the simulator), and the views
// kept per level and orientation in the settings.
#include "floorplan/planview.h"

#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "device/display.h"
#include "device/harness.h"

#include "support/param_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace {

using floorplan::DotTrack;
using floorplan::GestureRules;
using floorplan::PlanGesture;
using floorplan::PlanPose;

// Absolute tolerance, used alike for points, degrees and scale factors.
constexpr double kNear = 1e-6;

std::string describe(const PlanPose& p)
{
    return "(x " + std::to_string(p.x) + ", y " + std::to_string(p.y) + ", rotation " + std::to_string(p.rotation)
        + ", scale " + std::to_string(p.xScale) + "/" + std::to_string(p.yScale) + ")";
}

// Checks the five values with EXPECT rather than ASSERT, so one failure still reports the others.
// Rotations are compared as plain numbers: 0 and 360 count as different, so the expected pose has
// to hold the wrapped form.
void expectPose(const PlanPose& actual, const PlanPose& expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << ": " << describe(actual);
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << ": " << describe(actual);
    EXPECT_NEAR(actual.rotation, expected.rotation, tolerance) << what << ": " << describe(actual);
    EXPECT_NEAR(actual.xScale, expected.xScale, tolerance) << what << ": " << describe(actual);
    EXPECT_NEAR(actual.yScale, expected.yScale, tolerance) << what << ": " << describe(actual);
}

// Turns p about c. Since y grows downwards on the screen, positive degrees run clockwise to the
// eye: (200, 200) about (150, 200) by 90 gives (150, 250), below the centre.
dev::Point turned(dev::Point p, dev::Point c, double degrees)
{
    const double r = degrees * std::numbers::pi / 180;
    const dev::Point v = p - c;
    return c + dev::Point { v.x * std::cos(r) - v.y * std::sin(r), v.x * std::sin(r) + v.y * std::cos(r) };
}

// ---- the arithmetic, as a table ----

// One finger's report: which finger and where it now is.
struct FingerMove {
    // Index into GestureCase::fingers. The test also uses it on the gesture's dots, so it relies
    // on regroupDots keeping the order of the tracks.
    std::size_t finger;
    dev::Point to;
};

struct GestureCase {
    std::string label;
    PlanPose start;
    std::vector<dev::Point> fingers;  // where they came down
    std::vector<FingerMove> moves;    // reported one finger at a time, as the window does
    // The first flag allows turning and the second zooming. Cases that pass {} expect both to
    // work, so the defaults have to leave both on.
    GestureRules rules;
    PlanPose expected;
};

// GoogleTest finds this by argument lookup and prints the label where it would otherwise dump the
// bytes of the struct.
void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.label; }

// Two fingers 100 points apart across the middle of a portrait screen, their centre at (150, 200).
const dev::Point kLeft { 100, 200 };
const dev::Point kRight { 200, 200 };
// Must stay the midpoint of kLeft and kRight: the expected poses are worked out about this point,
// while the code under test only sees the two fingers.
const dev::Point kMiddle { 150, 200 };

std::vector<FingerMove> bothTurnedBy(double degrees)
{
    // In small steps, as fingers report while they turn.
    std::vector<FingerMove> moves;
    for (int i = 1; i <= 5; ++i) {
        // Each position is worked out from the starting point, not from the step before, so
        // rounding does not pile up. For minus 10 degrees the steps are -2, -4, -6, -8 and -10.
        // Between the two reports of a step one finger is ahead, so distance and centre are
        // briefly off and only come right with the second report.
        moves.push_back({ 0, turned(kLeft, kMiddle, degrees * i / 5) });
        moves.push_back({ 1, turned(kRight, kMiddle, degrees * i / 5) });
    }
    return moves;
}

// Three equal steps, the left finger first. Because it moves alone, a drag along x also changes
// the distance between the fingers for one report: moving 30 right goes through 90 points before
// returning to 100.
std::vector<FingerMove> bothMovedBy(dev::Point by)
{
    std::vector<FingerMove> moves;
    for (int i = 1; i <= 3; ++i) {
        moves.push_back({ 0, kLeft + by * (i / 3.0) });
        moves.push_back({ 1, kRight + by * (i / 3.0) });
    }
    return moves;
}

// Both fingers moved outwards (or inwards) so that their distance becomes `ratio` times 100.
std::vector<FingerMove> spreadTo(double ratio)
{
    // Half the new distance, from the 50 points each finger starts from the middle. Ratio 2 puts
    // the fingers at x 50 and 250, ratio 0.5 at 125 and 175.
    const double half = 50 * ratio;
    return { { 0, { kMiddle.x - half, kMiddle.y } }, { 1, { kMiddle.x + half, kMiddle.y } } };
}

// The pose that keeps the plan's point that lay under the fingers' centre there, at a new
// scale and rotation (what a turn or zoom about that centre gives).
PlanPose aboutTheMiddle(const PlanPose& start, double rotation, double scale)
{
    // Undoes the start pose in reverse order: take off the pan, divide by the scale, turn back by
    // the rotation. Only xScale is used, so the start must have equal scales. For the pose (20,
    // 40) at scale 1 without rotation this gives the plan point (130, 160).
    const dev::Point planPoint = turned(dev::Point { kMiddle.x - start.x, kMiddle.y - start.y } * (1 / start.xScale), {}, -start.rotation);
    // Applies the new scale and rotation to that plan point; the return line then picks the pan
    // that puts it back under the middle. At scale 0.5 the point (130, 160) shows at (65, 80), so
    // the pose becomes (85, 120).
    const dev::Point shown = turned(planPoint * scale, {}, rotation);
    return { kMiddle.x - shown.x, kMiddle.y - shown.y, rotation, scale, scale };
}

std::vector<GestureCase> gestureCases()
{
    const PlanPose upright { 20, 40, 0, 1, 1 };
    const PlanPose turnedSmall { 20, 40, 90, 0.4, 0.4 };
    const PlanPose turnedLarge { -300, 500, 200, 3.5, 3.5 };
    const PlanPose five { 20, 40, 5, 1, 1 };
    const GestureRules noTurn { false, true };
    const GestureRules noZoom { true, false };
    const GestureRules panOnly { false, false };
    std::vector<GestureCase> cases;
    // A pan is measured in screen points, so it has to come out the same whatever the plan's
    // rotation and scale: 30 right adds 30 to x even when the plan is turned by 90 at 0.4.
    for (const PlanPose& start : { upright, turnedSmall, turnedLarge }) {
        // The start pose goes into the label to keep the three passes apart. Scales are given in
        // tenths so that they print as whole numbers: 0.4 becomes 4 and 3.5 becomes 35.
        const std::string at = " at rotation " + std::to_string(static_cast<int>(start.rotation)) + " scale "
            + std::to_string(static_cast<int>(start.xScale * 10)) + " tenths";
        PlanPose moved = start;
        moved.x += 30;
        cases.push_back({ "one finger dragged 30 right moves the plan 30 right" + at, start, { kLeft },
                          { { 0, { 110, 200 } }, { 0, { 120, 200 } }, { 0, { 130, 200 } } }, {}, moved });
        PlanPose down = start;
        down.y += 30;
        cases.push_back({ "two fingers dragged 30 down move the plan 30 down" + at, start, { kLeft, kRight },
                          bothMovedBy({ 0, 30 }), {}, down });
    }
    // Crosses zero on the way: 5 minus 10 is -5, which has to be reported as 355.
    cases.push_back({ "5 degrees turned by minus 10 reads 355", five, { kLeft, kRight }, bothTurnedBy(-10), {},
                      aboutTheMiddle(five, 355, 1) });
    cases.push_back({ "a quarter turn turns the plan about the fingers' centre", upright, { kLeft, kRight }, bothTurnedBy(90), {},
                      aboutTheMiddle(upright, 90, 1) });
    cases.push_back({ "fingers moving twice as far apart halve the scale", upright, { kLeft, kRight }, spreadTo(2), {},
                      aboutTheMiddle(upright, 0, 0.5) });
    cases.push_back({ "fingers closing to half the distance double the scale", upright, { kLeft, kRight }, spreadTo(0.5), {},
                      aboutTheMiddle(upright, 0, 2) });
    // Closing to half would ask for 3 times 2, which is 6. The expected pan is worked out with the
    // capped 3.5, so the plan point under the fingers must stay put even when the limit cuts the
    // zoom short.
    cases.push_back({ "the scale stops at 3.5 when the fingers close", { 20, 40, 0, 3, 3 }, { kLeft, kRight }, spreadTo(0.5), {},
                      aboutTheMiddle({ 20, 40, 0, 3, 3 }, 0, 3.5) });
    // The same at the other end: 0.3 halved is 0.15, which is raised to 0.2, and the pan has to
    // match 0.2.
    cases.push_back({ "the scale stops at 0.2 when the fingers open", { 20, 40, 0, 0.3, 0.3 }, { kLeft, kRight }, spreadTo(2), {},
                      aboutTheMiddle({ 20, 40, 0, 0.3, 0.3 }, 0, 0.2) });
    // The left finger moves first, so the distance drops to 90 and the zoom would ask for 3.5
    // times 100/90, about 3.89, which is held at 3.5. When the right finger catches up,
    // multiplying the held value by 90/100 would leave 3.15. The case demands 3.5, so the limit
    // must not eat into the scale during a plain drag.
    cases.push_back({ "at the upper limit a two finger drag keeps the scale", { 20, 40, 0, 3.5, 3.5 }, { kLeft, kRight },
                      bothMovedBy({ 30, 0 }), {}, { 50, 40, 0, 3.5, 3.5 } });
    cases.push_back({ "at the lower limit a two finger drag keeps the scale", { 20, 40, 0, 0.2, 0.2 }, { kLeft, kRight },
                      bothMovedBy({ 30, 0 }), {}, { 50, 40, 0, 0.2, 0.2 } });
    // The fingers end with the distance and centre they began with, so with turning ignored the
    // pose has to come back to its start exactly, despite the uneven reports in between.
    cases.push_back({ "with rotation off two fingers turn nothing", five, { kLeft, kRight }, bothTurnedBy(-10), noTurn, five });
    cases.push_back({ "with rotation off two fingers still zoom", upright, { kLeft, kRight }, spreadTo(2), noTurn,
                      aboutTheMiddle(upright, 0, 0.5) });
    cases.push_back({ "with zoom off two fingers scale nothing", upright, { kLeft, kRight }, spreadTo(2), noZoom, upright });
    cases.push_back({ "with zoom off two fingers still turn", five, { kLeft, kRight }, bothTurnedBy(-10), noZoom,
                      aboutTheMiddle(five, 355, 1) });
    // The pan does not depend on either flag: x goes from 20 to -10 while rotation and scale stay
    // as they were.
    cases.push_back({ "with both off two fingers still pan", turnedSmall, { kLeft, kRight }, bothMovedBy({ -30, 0 }), panOnly,
                      { -10, 40, 90, 0.4, 0.4 } });
    return cases;
}

class ViewArithmetic : public ::testing::TestWithParam<GestureCase> {};

// Plays the finger reports one by one through followDots. Both the pose and the gesture it returns
// feed the next call, so an error in either shows up in the final pose.
TEST_P(ViewArithmetic, TheViewFollowsTheFingers)
{
    const GestureCase& c = GetParam();
    std::vector<DotTrack> tracks;
    for (dev::Point p : c.fingers)
        tracks.push_back({ p });
    // Groups the fingers where they came down, which gives the later moves their starting point.
    PlanGesture gesture = floorplan::regroupDots(tracks);
    PlanPose pose = c.start;
    for (const FingerMove& m : c.moves) {
        gesture.dots[m.finger].pos = m.to;
        auto step = floorplan::followDots(pose, gesture, c.rules);
        pose = step.pose;
        gesture = step.gesture;
        // The limits are checked after every report and not just at the end, since a passing
        // excess could be undone by the next finger.
        EXPECT_GE(pose.xScale, floorplan::kMinPlanScale);
        EXPECT_LE(pose.xScale, floorplan::kMaxPlanScale);
        EXPECT_GE(pose.rotation, 0);
        // 360 itself is allowed: adding 360 to a tiny negative angle rounds to exactly 360 in a
        // double.
        EXPECT_LE(pose.rotation, 360);
    }
    expectPose(pose, c.expected, 1e-6, c.label);
}

INSTANTIATE_TEST_SUITE_P(Gestures, ViewArithmetic, ::testing::ValuesIn(gestureCases()), testing_support::ByLabel());

// One input with the result expected from each of the two functions: the same number is read once
// as a rotation and once as a scale.
struct LimitCase {
    std::string label;
    double value;
    double wrapped;
    double clamped;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

class ViewLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ViewLimits, RotationsWrapAndScalesClamp)
{
    EXPECT_NEAR(floorplan::wrapRotation(GetParam().value), GetParam().wrapped, kNear);
    EXPECT_NEAR(floorplan::clampScale(GetParam().value), GetParam().clamped, kNear);
}

// Whole turns are added or taken off: -725 plus 1080 is 355, and 1085 minus 1080 is 5. A rotation
// that is not finite becomes 0. As a scale, NaN falls to the lower limit while infinity goes to
// the upper one. NaN has to be replaced, because EXPECT_NEAR fails on it.
INSTANTIATE_TEST_SUITE_P(
    Values, ViewLimits,
    ::testing::Values(LimitCase { "inside both", 1.5, 1.5, 1.5 }, LimitCase { "below zero", -10, 350, 0.2 },
                      LimitCase { "many turns back", -725, 355, 0.2 }, LimitCase { "many turns on", 1085, 5, 3.5 },
                      LimitCase { "not a number", std::nan(""), 0, 0.2 },
                      LimitCase { "infinite", INFINITY, 0, 3.5 }, LimitCase { "huge", 1e300, std::fmod(1e300, 360.0), 3.5 }),
    testing_support::ByLabel());

TEST(FingerSpread, FingersMeetingInOnePointLeaveTheScaleAlone)
{
    PlanGesture gesture = floorplan::regroupDots({ { kLeft }, { kRight } });
    // Both dots are put on one point before the single step, so the new distance is zero and a
    // ratio of old to new distance would divide by it. The scale must stay 1 and the pan finite.
    gesture.dots[0].pos = kMiddle;
    gesture.dots[1].pos = kMiddle;
    const auto step = floorplan::followDots({ 0, 0, 0, 1, 1 }, gesture, {});
    EXPECT_TRUE(std::isfinite(step.pose.x) && std::isfinite(step.pose.y)) << describe(step.pose);
    EXPECT_NEAR(step.pose.xScale, 1, kNear);
}

// ---- the dots on the harness screen ----

struct PlanViewScreen : ::testing::Test {
    dev::ScreenHarness h;
    std::shared_ptr<dev::Group> view;

    void SetUp() override
    {
        lib::setConsole([](const std::string&) {});
        // Fresh settings have to be in place before build(), whose recall then finds no stored
        // view and gives the reset pose that the tests start from.
        NewGlobalData();
        build();
        h.screen().setMultitouch(true);
    }
    void TearDown() override
    {
        // The plan view is reachable through floorPlanView(), outside this fixture, so it has to
        // be dropped here or it would reach into the next test. One test has already destroyed it
        // by then, so a second call must do no harm.
        floorplan::destroyFloorPlanView();
        lib::setConsole(nullptr);
    }

    // A plan of 400 by 300 points with one table at (50, 50) that claims its touches.
    void build()
    {
        view = floorplan::makeFloorPlanView(400, 300);
        h.stage().insert(view);
        auto table = dev::newRect(view.get(), 50, 50, 60, 60);
        // Claims only the start of a touch, which is enough to keep the plan's own listener from
        // getting that finger.
        table->addTouchListener([](const dev::TouchEvent& e) { return e.phase == dev::TouchPhase::Began; });
        // Captures the raw pointer: the group holds this listener, and a shared pointer inside it
        // would keep the group alive for good.
        view->addTouchListener([v = view.get()](const dev::TouchEvent& e) { return floorplan::touch(*v, e); });
        // Comes last because it poses the view made above, using the current level and
        // orientation.
        floorplan::recallFloorPlanScale();
    }

    PlanPose pose() const { return { view->x(), view->y(), view->rotation(), view->xScale(), view->yScale() }; }

    // The dots are children of the stage and not of the plan, so they do not turn or zoom with it.
    // They come back in stage order, which the tests rely on for the older dot being at index 0.
    // The pointers are good only while the dots stay on the stage.
    std::vector<dev::Circle*> dotsOnStage()
    {
        std::vector<dev::Circle*> dots;
        for (const auto& child : h.stage().children())
            if (auto* c = dynamic_cast<dev::Circle*>(child.get()); c && c->name() == "touchDot")
                dots.push_back(c);
        return dots;
    }

    void move(int id, dev::Point to) { h.touch(dev::TouchPhase::Moved, to, id); }

    // A PNG for a person to look at, when a renderer is installed.
    void snapshot(const std::string& name)
    {
        // Without a renderer the picture is skipped quietly, so the tests around it still pass.
        if (!dev::sceneRenderer())
            return;
        const auto dir = std::filesystem::path(VARNOY_BINARY_DIR) / "screens";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(h.renderPng(dir / (name + ".png"), 2).ok());
    }
};

TEST_F(PlanViewScreen, TheBackgroundIsTheExtentAndAMarginAndTheResetViewCentresIt)
{
    auto* bg = floorplan::floorPlanViewBackground();
    ASSERT_NE(bg, nullptr);
    // The extent of 400 by 300 grows by 16 in both directions.
    EXPECT_EQ(bg->width(), 416);
    EXPECT_EQ(bg->height(), 316);
    EXPECT_EQ(view->findByName("bg"), bg);
    EXPECT_EQ(floorplan::floorPlanView(), view.get());
    // At 0.4, half the background is 0.2 times its size, 83.2 by 63.2. Centred on (160, 240) that
    // puts the plan at (76.8, 176.8).
    expectPose(pose(), { 160 - 0.2 * 416, 240 - 0.2 * 316, 0, 0.4, 0.4 }, kNear, "a level never stored");
}

TEST_F(PlanViewScreen, TwoFingersDragTurnAndZoomThePlanAndTheirDotsFollowThem)
{
    const PlanPose reset = pose();
    // The plan lies between about (77, 177) and (243, 303) at 0.4.
    h.touch(dev::TouchPhase::Began, { 100, 280 }, 11);
    // The finger came down at about (58, 258) in plan coordinates, below the table, so the plan
    // and not the table took the touch.
    auto dots = dotsOnStage();
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0]->radius(), 5);
    EXPECT_DOUBLE_EQ(dots[0]->alpha(), 0.15);
    EXPECT_EQ(dots[0]->fill(), dev::Paint(dev::Color { 1, 0, 1 }));
    // The dot holds the focus of its finger, so later reports with id 11 go to the dot even when
    // the finger leaves the plan.
    EXPECT_EQ(h.screen().focus(11), dots[0]);
    EXPECT_EQ(dots[0]->contentBounds().centre(), (dev::Point { 100, 280 }));

    move(11, { 115, 280 });
    move(11, { 130, 280 });
    expectPose(pose(), { reset.x + 30, reset.y, 0, 0.4, 0.4 }, kNear, "one finger dragged 30 right");
    EXPECT_EQ(dots[0]->contentBounds().centre(), (dev::Point { 130, 280 }));

    h.touch(dev::TouchPhase::Began, { 230, 280 }, 12);
    ASSERT_EQ(dotsOnStage().size(), 2u);
    const PlanPose beforeSpread = pose();
    expectPose(beforeSpread, { reset.x + 30, reset.y, 0, 0.4, 0.4 }, kNear, "a second finger down moves nothing");

    move(12, { 280, 280 });
    move(12, { 330, 280 });
    // The distance went from 100 to 200, so 0.4 becomes 0.2. That is also the lower limit, which
    // leaves no room for the later steps to shrink the plan further.
    EXPECT_NEAR(pose().xScale, 0.2, kNear) << "the fingers twice as far apart halve the plan";

    // The second finger swings a quarter turn round the first.
    for (int i = 1; i <= 9; ++i)
        move(12, turned({ 330, 280 }, { 130, 280 }, 10.0 * i));
    // The second finger ends at (130, 480). It stayed 200 points from the first all the way, so
    // only the rotation may change.
    EXPECT_NEAR(pose().rotation, 90, 1e-6) << "the plan turns as the line between the fingers turns";
    EXPECT_NEAR(pose().xScale, 0.2, kNear) << "a turn at one distance keeps the scale";
    snapshot("planview-two-fingers");

    const PlanPose beforeLift = pose();
    h.touch(dev::TouchPhase::Ended, { 130, 280 }, 11);
    EXPECT_EQ(dotsOnStage().size(), 1u) << "a lifted finger takes its dot";
    expectPose(pose(), beforeLift, kNear, "a finger lifting moves nothing");

    // A new finger far from where the old one lifted: the plan must not jump when it
    // comes down or on its first small move.
    const dev::Point onPlan = view->localToContent({ 200, 150 });
    h.touch(dev::TouchPhase::Began, onPlan, 13);
    ASSERT_EQ(dotsOnStage().size(), 2u);
    expectPose(pose(), beforeLift, kNear, "a finger coming down moves nothing");
    move(13, onPlan + dev::Point { 1, 0 });
    // The two fingers are about 100 points apart here, so a move of 1 point can honestly turn the
    // plan by about 0.6 degrees. A tolerance of 1 lets that through but catches a jump caused by
    // measuring from the lifted finger.
    EXPECT_NEAR(pose().rotation, beforeLift.rotation, 1) << describe(pose());
    EXPECT_NEAR(pose().xScale, beforeLift.xScale, 0.01) << describe(pose());

    h.touch(dev::TouchPhase::Ended, onPlan + dev::Point { 1, 0 }, 13);
    // A cancelled touch has to take its dot just as an ended one does.
    h.touch(dev::TouchPhase::Cancelled, turned({ 330, 280 }, { 130, 280 }, 90), 12);
    EXPECT_TRUE(dotsOnStage().empty());
    EXPECT_EQ(floorplan::floorPlanDotCount(), 0u);
}

TEST_F(PlanViewScreen, AFingerOnATableMovesNothingAndMakesNoDot)
{
    const PlanPose before = pose();
    const dev::Point onTable = view->localToContent({ 80, 80 });
    // The drag starts on the table at about (109, 209) and runs 40 points right, past the table's
    // edge. Leaving the table must not hand the finger over to the plan.
    h.drag(onTable, onTable + dev::Point { 40, 0 }, 200, 4, 21);
    EXPECT_TRUE(dotsOnStage().empty());
    expectPose(pose(), before, kNear, "a drag that began on a table");
}

TEST_F(PlanViewScreen, DestroyingTheViewTakesItsDotsAndIgnoresTheirFingers)
{
    h.touch(dev::TouchPhase::Began, { 100, 280 }, 11);
    ASSERT_EQ(dotsOnStage().size(), 1u);
    floorplan::destroyFloorPlanView();
    EXPECT_TRUE(dotsOnStage().empty());
    // The fixture's shared pointer still holds the group, so this checks that the module has let
    // go of it, not that the group is gone.
    EXPECT_EQ(floorplan::floorPlanView(), nullptr);
    // The finger is still down after its dot has gone; its later reports must neither fail nor
    // bring a dot back.
    move(11, { 140, 280 });
    h.touch(dev::TouchPhase::Ended, { 140, 280 }, 11);
    EXPECT_EQ(floorplan::floorPlanDotCount(), 0u);
}

TEST_F(PlanViewScreen, OnADeviceEachDotGoesWithItsFinger)
{
    h.tap({ 100, 280 }, 1);
    EXPECT_TRUE(dotsOnStage().empty()) << "each dot goes with its finger";
}

TEST_F(PlanViewScreen, InTheSimulatorDotsStayAndOneMousePinchesAndTurns)
{
    // Set after SetUp has built the view, so the environment has to be read when touches arrive
    // and not when the view is made.
    Globals.environment = "simulator";
    const PlanPose reset = pose();
    h.tap({ 130, 280 }, 1);
    ASSERT_EQ(dotsOnStage().size(), 1u) << "the dot stays after the click";
    expectPose(pose(), reset, kNear, "a click leaves the plan");

    // Far enough from the first dot's spot for the taps not to count as one double tap.
    h.advance(1000);
    // The dot left at (130, 280) stands in for the other finger. The mouse, still id 1, starts 100
    // points from it and ends 200 away, so 0.4 halves to 0.2.
    h.drag({ 230, 280 }, { 330, 280 }, 200, 5, 1);
    ASSERT_EQ(dotsOnStage().size(), 2u);
    EXPECT_NEAR(pose().xScale, 0.2, kNear) << "the mouse drew the imitated fingers apart";

    // The mouse picks up the first dot and swings it round the second.
    h.advance(1000);
    auto first = dotsOnStage()[0];
    const dev::Point from = first->contentBounds().centre();
    // Lands on the dot itself, which must take up the finger again instead of the plan making
    // another dot.
    h.touch(dev::TouchPhase::Began, from, 1);
    for (int i = 1; i <= 6; ++i)
        move(1, turned(from, { 330, 280 }, 5.0 * i));
    h.touch(dev::TouchPhase::Ended, turned(from, { 330, 280 }, 30), 1);
    EXPECT_EQ(dotsOnStage().size(), 2u) << "picking a dot up makes no new one";
    // Six steps of 5 degrees about the second dot at (330, 280), with the distance held at 200,
    // give a pure turn of 30.
    EXPECT_NEAR(pose().rotation, 30, 1e-6);
    EXPECT_NEAR(first->contentBounds().centre().x, turned(from, { 330, 280 }, 30).x, kNear);
    EXPECT_NEAR(first->contentBounds().centre().y, turned(from, { 330, 280 }, 30).y, kNear);

    // A double tap on a dot takes it away.
    h.advance(1000);
    // Read before the taps, because the second tap removes the dot.
    const dev::Point second = dotsOnStage()[1]->contentBounds().centre();
    h.tap(second, 1);
    h.advance(100);
    h.tap(second, 1);
    EXPECT_EQ(dotsOnStage().size(), 1u);
    EXPECT_EQ(floorplan::floorPlanDotCount(), 1u);

    // Hiding the plan takes the dot that stayed, so nothing of it is left over the order screen.
    floorplan::clearFloorPlanDots();
    EXPECT_TRUE(dotsOnStage().empty());
}

// ---- the saved views ----

TEST_F(PlanViewScreen, EachLevelKeepsOneViewPerOrientation)
{
    const PlanPose reset = pose();
    const PlanPose portrait { 10, 20, 30, 1.5, 1.5 };
    view->setPosition(portrait.x, portrait.y);
    view->setRotation(portrait.rotation);
    view->setScale(portrait.xScale);
    floorplan::storeFloorPlanScale(1);

    // The content is 480 by 320 in this window, so the reset view below is centred on (240, 160).
    h.setWindowSize(720, 480);
    ASSERT_EQ(floorplan::currentPlanOrientation(), "landscape");
    floorplan::recallFloorPlanScale();
    expectPose(pose(), { 240 - 0.2 * 416, 160 - 0.2 * 316, 0, 0.4, 0.4 }, kNear, "no landscape view yet");
    const PlanPose landscape { -5, 7, 270, 0.5, 0.5 };
    view->setPosition(landscape.x, landscape.y);
    view->setRotation(landscape.rotation);
    view->setScale(landscape.xScale);
    floorplan::storeFloorPlanScale(1);

    h.setWindowSize(480, 720);
    floorplan::recallFloorPlanScale();
    expectPose(pose(), portrait, kNear, "back in portrait");
    h.setWindowSize(720, 480);
    floorplan::recallFloorPlanScale();
    expectPose(pose(), landscape, kNear, "back in landscape");

    // Nothing was stored for level 2, so the views kept for level 1 must not show through.
    Globals.floorPlanLevel = 2;
    h.setWindowSize(480, 720);
    floorplan::recallFloorPlanScale();
    expectPose(pose(), reset, kNear, "another level starts from the reset view");
}

TEST_F(PlanViewScreen, TheResetButtonForgetsBothOrientationsOfItsLevelOnly)
{
    const PlanPose kept { 10, 20, 30, 1.5, 1.5 };
    view->setPosition(kept.x, kept.y);
    view->setRotation(kept.rotation);
    view->setScale(kept.xScale);
    floorplan::storeFloorPlanScale(1);
    // Level 2 gets a view in both orientations and level 1 only in portrait, so a reset that
    // clears too little or too much can be told apart.
    floorplan::storeFloorPlanScale(2);
    h.setWindowSize(720, 480);
    floorplan::storeFloorPlanScale(2);
    h.touch(dev::TouchPhase::Began, view->localToContent({ 200, 150 }), 5);
    ASSERT_EQ(dotsOnStage().size(), 1u);

    Globals.floorPlanLevel = 2;
    // Acts on the level in Globals.floorPlanLevel. The window is in landscape here, yet the
    // portrait view of level 2 has to go as well.
    floorplan::resetFloorPlanLevel();
    EXPECT_TRUE(dotsOnStage().empty());
    expectPose(pose(), { 240 - 0.2 * 416, 160 - 0.2 * 316, 0, 0.4, 0.4 }, kNear, "the reset view");
    EXPECT_FALSE(floorplan::savedPlanPose(Globals.floorPlanPrefs, 2, "landscape"));
    EXPECT_FALSE(floorplan::savedPlanPose(Globals.floorPlanPrefs, 2, "portrait"));
    // ASSERT guards the dereference on the next line.
    ASSERT_TRUE(floorplan::savedPlanPose(Globals.floorPlanPrefs, 1, "portrait"));
    expectPose(*floorplan::savedPlanPose(Globals.floorPlanPrefs, 1, "portrait"), kept, kNear, "level 1 kept");
    move(5, view->localToContent({ 250, 150 }));
    expectPose(pose(), { 240 - 0.2 * 416, 160 - 0.2 * 316, 0, 0.4, 0.4 }, kNear, "the lost dot's finger moves nothing");
}

TEST_F(PlanViewScreen, TheStoredViewComesBackAfterARestart)
{
    const PlanPose second { -40, 12.5, 123.25, 0.75, 0.75 };
    view->setPosition(second.x, second.y);
    view->setRotation(second.rotation);
    view->setScale(second.xScale);
    // Only level 2 is stored, so its key cannot be taken for a list position.
    floorplan::storeFloorPlanScale(2);
    ASSERT_TRUE(Globals.WriteGlobalSettingsToDisk().ok());

    floorplan::destroyFloorPlanView();
    h.stage().removeAll();
    NewGlobalData();
    // Shows that the settings in memory are empty, so the pose found at the end can only have come
    // from the disk.
    EXPECT_TRUE(floorplan::savedPlanPose(Globals.floorPlanPrefs, 2, "portrait") == std::nullopt) << "fresh settings";
    Globals.GetSettingsFromDisk();
    build();
    // The fresh settings replaced the level too, so it is chosen again before the recall.
    Globals.floorPlanLevel = 2;
    floorplan::recallFloorPlanScale();
    expectPose(pose(), second, kNear, "level 2 after the restart");
}

struct PrefsCase {
    std::string label;
    std::string prefs;
    int level;
    // Empty means that no view is to be found, which is different from a view made up of default
    // values.
    std::optional<PlanPose> expected;
};

void PrintTo(const PrefsCase& c, std::ostream* os) { *os << c.label; }

class SavedViews : public ::testing::TestWithParam<PrefsCase> {};

TEST_P(SavedViews, AreReadWithoutTrustingThem)
{
    const PrefsCase& c = GetParam();
    const auto prefs = dev::parseJson(c.prefs);
    // The cases are about odd contents in well-formed JSON, so text that does not parse is a
    // mistake in the case itself.
    ASSERT_TRUE(prefs) << c.prefs;
    const auto pose = floorplan::savedPlanPose(*prefs, c.level, "portrait");
    ASSERT_EQ(pose.has_value(), c.expected.has_value()) << c.label;
    if (pose)
        expectPose(*pose, *c.expected, kNear, c.label);
}

// In a list, index 0 is level 1, so level 2 is the second entry. An empty record counts as no
// view, but one with any field does, even if its values are unusable: those become 0 for pan and
// rotation and 0.4 for the scales. Numbers out of range are kept but corrected, so 12 gives 3.5,
// 0.01 gives 0.2 and -30 gives 330.
INSTANTIATE_TEST_SUITE_P(
    Prefs, SavedViews,
    ::testing::Values(
        PrefsCase { "a level keyed by its number", R"({"3":{"portrait":{"rotation":10,"xScale":2,"yScale":2,"x":5,"y":6}}})", 3,
                    PlanPose { 5, 6, 10, 2, 2 } },
        PrefsCase { "a level keyed with a leading zero", R"({"03":{"portrait":{"rotation":10,"xScale":2,"yScale":2,"x":5,"y":6}}})",
                    3, PlanPose { 5, 6, 10, 2, 2 } },
        PrefsCase { "a list names level 1 first", R"([null,{"portrait":{"rotation":10,"xScale":2,"yScale":2,"x":5,"y":6}}])", 2,
                    PlanPose { 5, 6, 10, 2, 2 } },
        PrefsCase { "another level's view is not taken", R"({"3":{"portrait":{"x":5}}})", 4, std::nullopt },
        PrefsCase { "only the other orientation", R"({"1":{"landscape":{"x":5}}})", 1, std::nullopt },
        PrefsCase { "an empty record", R"({"1":{"portrait":{}}})", 1, std::nullopt },
        PrefsCase { "a record that is no object", R"({"1":{"portrait":7}})", 1, std::nullopt },
        PrefsCase { "prefs that are no table", R"("views")", 1, std::nullopt },
        PrefsCase { "missing values take their defaults", R"({"1":{"portrait":{"rotation":15}}})", 1, PlanPose { 0, 0, 15, 0.4, 0.4 } },
        PrefsCase { "texts flags and nulls are missing values",
                    R"({"1":{"portrait":{"rotation":"90","xScale":null,"yScale":"big","x":"12","y":true}}})", 1,
                    PlanPose { 0, 0, 0, 0.4, 0.4 } },
        PrefsCase { "scales are held within the limits", R"({"1":{"portrait":{"xScale":12,"yScale":0.01}}})", 1,
                    PlanPose { 0, 0, 0, 3.5, 0.2 } },
        PrefsCase { "rotations are wrapped", R"({"1":{"portrait":{"rotation":-30}}})", 1, PlanPose { 0, 0, 330, 0.4, 0.4 } }),
    testing_support::ByLabel());

TEST(SavedViewsRead, NumbersThatAreNotFiniteAreMissingValues)
{
    // No JSON text holds them, but a view stored from a plan gone wrong would.
    dev::Json prefs = dev::Json::object();
    prefs["1"]["portrait"] = { { "rotation", INFINITY }, { "xScale", std::nan("") }, { "yScale", -INFINITY },
                               { "x", std::nan("") }, { "y", INFINITY } };
    const auto pose = floorplan::savedPlanPose(prefs, 1, "portrait");
    ASSERT_TRUE(pose);
    // The scales come out as the default 0.4, not as the limits that clampScale gives for such
    // values, so finiteness has to be checked before clamping.
    expectPose(*pose, { 0, 0, 0, 0.4, 0.4 }, kNear, "non-finite values");
}

TEST(SavedViewsWritten, AreKeyedByLevelNumberAndKeepTheOtherLevels)
{
    const auto prefs = dev::parseJson(R"([{"portrait":{"x":1}},{"landscape":{"x":2}}])");
    ASSERT_TRUE(prefs);
    // The input is a list, while the result is an object keyed by level number. Level 4 can then
    // be added without filling a gap for level 3.
    const auto stored = floorplan::withSavedPlanPose(*prefs, 4, "portrait", { 1, 2, 3, 0.5, 0.5 });
    EXPECT_EQ(stored, dev::Json::parse(R"({"1":{"portrait":{"x":1}},"2":{"landscape":{"x":2}},
        "4":{"portrait":{"rotation":3,"xScale":0.5,"yScale":0.5,"x":1,"y":2}}})"));
    // Both orientations of level 2 go, but its key stays with an empty object; the other levels
    // are untouched.
    EXPECT_EQ(floorplan::withoutSavedPlanPoses(stored, 2),
              dev::Json::parse(R"({"1":{"portrait":{"x":1}},"2":{},
        "4":{"portrait":{"rotation":3,"xScale":0.5,"yScale":0.5,"x":1,"y":2}}})"));
}

} // namespace
