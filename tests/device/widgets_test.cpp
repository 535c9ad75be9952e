/*
 * Sends touches at screen points to buttons, scroll views, tables and steppers and checks the
 * events they report and the state they are left in. Each widget has a fixture that puts one on
 * the harness stage and writes its events as short strings, so a test can compare the whole
 * sequence and catch extra events as well as missing ones. Time moves by h.advance, which decides
 * between a tap and a press, lets a fling run out and repeats a held stepper. Scroll and table
 * fixtures turn momentum off so that offsets equal the finger's travel; tests of flings insert a
 * second view with the default setting.
 */
#include "device/display.h"
#include "device/harness.h"
#include "device/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace dev;

// ---- Button ----

namespace {

struct ButtonFixture : ::testing::Test {
    ScreenHarness h;
    std::shared_ptr<Button> button;
    std::vector<std::string> events;
    int releases = 0;

    void SetUp() override
    {
        // Both the stage and the fixture hold the button, which matters to the test that removes
        // it from its own handler.
        button = h.stage().insert(Button::create({ .label = "OK", .width = 100, .height = 40 }));
        // The button covers 50 to 150 across and 50 to 90 down, so { 60, 60 } is on it and { 300,
        // 300 } is well off it.
        button->setPosition(50, 50);
        button->setOnEvent([this](const ButtonEvent& e) {
            // The suffix records whether the finger was over the button at that moment, which the
            // phase alone does not tell.
            events.push_back(std::string(touchPhaseName(e.phase)) + (e.inside ? "" : " outside"));
        });
        button->setOnRelease([this](const ButtonEvent&) { ++releases; });
    }
};

using ButtonTest = ButtonFixture;

} // namespace

TEST_F(ButtonTest, ReleaseOnTheButtonActsOnce)
{
    h.touch(TouchPhase::Began, { 60, 60 });
    EXPECT_TRUE(button->isPressed());
    h.touch(TouchPhase::Ended, { 70, 60 });
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(events, (std::vector<std::string> { "began", "ended" }));
}

TEST_F(ButtonTest, FingerLeavingTheButtonShowsItReleasedAndDoesNotAct)
{
    h.touch(TouchPhase::Began, { 60, 60 });
    // The button goes on receiving the touch after the finger has left it. Its pressed look
    // follows the finger out and back in, and only the place of the lift decides whether it acts.
    h.touch(TouchPhase::Moved, { 300, 300 });
    EXPECT_FALSE(button->isPressed());
    h.touch(TouchPhase::Moved, { 60, 60 });
    EXPECT_TRUE(button->isPressed());
    h.touch(TouchPhase::Ended, { 300, 300 });
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(events, (std::vector<std::string> { "began", "moved outside", "moved", "ended outside" }));
}

TEST_F(ButtonTest, PressedLookUsesTheSecondColours)
{
    // The first colour is for the button at rest, the second for while it is pressed.
    button->setFillColor({ Color { 0, 0, 1, 1 }, Color { 1, 0, 0, 1 } });
    h.touch(TouchPhase::Began, { 60, 60 });
    EXPECT_EQ(std::get<Color>(button->background().fill()), (Color { 1, 0, 0, 1 }));
    // A cancelled touch restores the resting look without a release, even though the finger is
    // over the button.
    h.touch(TouchPhase::Cancelled, { 60, 60 });
    EXPECT_EQ(std::get<Color>(button->background().fill()), (Color { 0, 0, 1, 1 }));
    EXPECT_EQ(releases, 0);
}

TEST_F(ButtonTest, DisabledButtonLetsTouchesThrough)
{
    int behind = 0;
    auto back = newRect(&h.stage(), 0, 0, 320, 480);
    // The rectangle was added after the button and would otherwise lie on top, taking the touches
    // whether the button was enabled or not.
    back->toBack();
    back->addTouchListener([&](const TouchEvent&) { return ++behind > 0; });
    button->setEnabled(false);
    h.tap({ 60, 60 });
    // A tap is two events, began and ended, and the listener counts both.
    EXPECT_EQ(behind, 2);
    EXPECT_EQ(releases, 0);
}

TEST_F(ButtonTest, HandlerMayRemoveTheButton)
{
    button->setOnRelease([this](const ButtonEvent& e) {
        ++releases;
        // The stage's hold goes here and the fixture's on the next line, so the last outside
        // owners vanish while the button is still delivering the event. It must not touch freed
        // memory once the handler returns.
        e.target->removeSelf();
        button.reset();
    });
    h.tap({ 60, 60 });
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(h.stage().numChildren(), 0u);
}

// ---- Scroll view ----

namespace {

struct ScrollFixture : ::testing::Test {
    ScreenHarness h;
    std::shared_ptr<ScrollView> view;

    void SetUp() override
    {
        view = h.stage().insert(ScrollView::create({ .width = 200, .height = 200, .momentum = false }));
        view->setPosition(10, 10);
        // Content 1000 high in a view of 200 leaves a largest offset of 800. Its width equals the
        // view's, so there is nothing to scroll sideways.
        newRect(&view->content(), 0, 0, 200, 1000);
    }
};

using ScrollViewTest = ScrollFixture;

} // namespace

TEST_F(ScrollViewTest, DragMovesTheContentWithinItsExtent)
{
    h.drag({ 100, 150 }, { 100, 50 });
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, 100);
    EXPECT_DOUBLE_EQ(view->scrollOffset().x, 0);  // vertical only
    // The finger moves down 130 but only 100 had been scrolled, so the offset stops at 0.
    h.drag({ 100, 50 }, { 100, 180 });
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, 0);
    view->scrollToBottom();
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, 800);
    EXPECT_EQ(view->maxScrollOffset(), (Point { 0, 800 }));
    // A shorter extent lowers the limit to 300 - 200 = 100 and pulls the current offset of 800
    // back to it.
    view->setScrollSize(0, 300);
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, 100);
}

TEST_F(ScrollViewTest, ChildHandsItsTouchOverAndTheViewScrollsFromWhereItBegan)
{
    std::vector<std::string> keySaw;
    auto key = newRect(&view->content(), 20, 20, 60, 40);
    // The listener belongs to the rectangle, so it captures a plain pointer; a shared one would
    // make the rectangle keep itself alive.
    key->addTouchListener([&, k = key.get()](const TouchEvent& e) {
        keySaw.push_back(touchPhaseName(e.phase));
        // With the focus set, later moves of this touch go to the key, until the view takes the
        // touch over.
        if (e.phase == TouchPhase::Began)
            h.screen().setFocus(k, e.id);
        else if (e.phase == TouchPhase::Moved && std::abs(e.pos.y - e.start.y) > 8)
            view->takeFocus(e);
        return true;
    });
    h.touch(TouchPhase::Began, { 50, 50 });
    h.touch(TouchPhase::Moved, { 50, 45 });
    // Five units of travel is within the key's threshold of 8, so the view has not been given the
    // touch yet.
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, 0);
    h.touch(TouchPhase::Moved, { 50, 38 });  // past the threshold: handed over
    // The offset is measured from where the touch began, 50 - 38 = 12, so the content catches up
    // with the finger at the handover.
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, 12);
    h.touch(TouchPhase::Moved, { 50, 20 });
    h.touch(TouchPhase::Ended, { 50, 20 });
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, 30);
    // After the handover the key hears nothing more of this touch, not even its end.
    EXPECT_EQ(keySaw, (std::vector<std::string> { "began", "moved", "moved" }));
    EXPECT_TRUE(view->isAtRest());
    // The lift must release the focus as well, or the next touch with this id would still go to
    // the view.
    EXPECT_EQ(h.screen().focus(1), nullptr);
}

TEST_F(ScrollViewTest, FlingCarriesOnAfterTheFingerLiftsAndStops)
{
    // The new view lies over the fixture's at the stage's origin. Content of 5000 leaves the fling
    // far more room than the drag uses.
    view = h.stage().insert(ScrollView::create({ .width = 200, .height = 200 }));
    newRect(&view->content(), 0, 0, 200, 5000);
    h.drag({ 100, 180 }, { 100, 80 }, 100, 5);
    const double atLift = view->scrollOffset().y;
    // While the finger is down the content follows it exactly, 180 - 80 = 100; any movement beyond
    // that comes from the fling.
    EXPECT_DOUBLE_EQ(atLift, 100);
    EXPECT_FALSE(view->isAtRest());
    h.advance(100);
    EXPECT_GT(view->scrollOffset().y, atLift);
    h.advance(5000);
    EXPECT_TRUE(view->isAtRest());
    // A view at rest must not keep asking for frames.
    EXPECT_EQ(h.loop().pendingCount(), 0u);
    // A touch stops a fling at once.
    h.drag({ 100, 180 }, { 100, 80 }, 100, 5);
    h.advance(50);
    h.touch(TouchPhase::Began, { 100, 100 });
    const double stopped = view->scrollOffset().y;
    h.advance(200);
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, stopped);
}

TEST_F(ScrollViewTest, AnimatedScrollIsATransitionThatCancelAllStops)
{
    view->scrollTo({ 0, 400 }, 400);
    h.advance(400);
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, 400);
    view->scrollTo({ 0, 0 }, 400);
    h.advance(200);
    // Cancelling the screen's transitions also ends an animated scroll: the offset stays where it
    // was, between 400 and 0, and the view counts as at rest.
    h.screen().transitions().cancelAll();
    const double stopped = view->scrollOffset().y;
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, 400);
    h.advance(400);
    EXPECT_DOUBLE_EQ(view->scrollOffset().y, stopped);
    EXPECT_TRUE(view->isAtRest());
    EXPECT_EQ(h.loop().pendingCount(), 0u);
}

TEST_F(ScrollViewTest, ContentOutsideTheViewIsClippedFromTouches)
{
    int hits = 0;
    auto below = newRect(&view->content(), 0, 300, 50, 50);
    below->addTouchListener([&](const TouchEvent&) { return ++hits > 0; });
    // The rectangle lies at 10 + 300 = 310 on the screen, but the view ends at 210.
    h.tap({ 20, 320 });  // where it would be, but outside the view's frame
    EXPECT_EQ(hits, 0);
    // Scrolled by 200 the rectangle starts at 110, inside the view, so the same kind of tap now
    // reaches it with both of its events.
    view->scrollTo({ 0, 200 });
    h.tap({ 20, 120 });
    EXPECT_EQ(hits, 2);
}

// ---- Table view ----

namespace {

struct TableFixture : ::testing::Test {
    ScreenHarness h;
    std::shared_ptr<TableView> table;
    std::vector<std::string> events;
    std::vector<std::size_t> rendered;

    void SetUp() override
    {
        // At 40 per row, the height of 200 shows five whole rows.
        table = h.stage().insert(TableView::create({ .width = 300, .height = 200, .momentum = false }));
        table->setPosition(10, 100);
        table->setRowRenderer([this](const RowRenderEvent& e) {
            // Keeps a record of each call, so a test can tell a row drawn again from one that was
            // left alone.
            rendered.push_back(e.index);
            newText(&e.row, { .text = "row " + std::to_string(e.index), .x = 5, .y = 2 });
        });
        table->setRowListener([this](const RowEvent& e) {
            events.push_back(std::string(rowPhaseName(e.phase)) + " " + std::to_string(e.index));
        });
        for (int i = 0; i < 100; ++i)
            table->insertRow({ .height = 40, .colors = { Color::grey(1), Color::grey(0.8) } });
    }

    // The centre of a row on the screen, at the current scroll.
    Point rowPoint(std::size_t index, double dx = 0) const
    {
        // Row 2 of an unscrolled list gives x = 160 and y = 100 + 80 + 20 = 200. The scroll is
        // read at each call, so the same row gives another point after a scroll, and the point is
        // on the table only while the row is in view: rows 0 to 4 at the start.
        return { 10 + 150 + dx, 100 + table->rowTop(index) - table->scrollOffset().y + 20 };
    }
};

using TableViewTest = TableFixture;

struct SwipeCase {
    double dx, dy;
    const char* expected;  // "" for no row event
};

// Turns a case into a test name, which may hold letters, digits and underscores but no minus sign.
// The sign of dx therefore becomes a word: { -60, 5 } gives Left60Down5. dy has no such treatment
// and must not be negative, and no two cases may give the same name.
std::string describe(const SwipeCase& c)
{
    return std::string(c.dx < 0 ? "Left" : "Right") + std::to_string(static_cast<int>(std::abs(c.dx))) + "Down"
        + std::to_string(static_cast<int>(c.dy));
}

// GoogleTest finds this by argument type and uses it to show the case in messages, in place of the
// raw bytes of the struct.
void PrintTo(const SwipeCase& c, std::ostream* os)
{
    *os << describe(c) << " gives " << (*c.expected ? c.expected : "no row event");
}

// Takes the table set up by the fixture and adds the parameter, so each case starts with a fresh
// list and an empty event record.
class TableSwipe : public TableFixture, public ::testing::WithParamInterface<SwipeCase> {};

} // namespace

TEST_F(TableViewTest, OnlyRowsInViewAreDrawn)
{
    // Five rows fill the view and half a view below takes in three more; at the top of the list
    // there is nothing above.
    EXPECT_LE(table->renderedRowCount(), 8u);
    EXPECT_TRUE(table->renderedRow(0));
    EXPECT_FALSE(table->renderedRow(50));
    table->scrollToIndex(50);
    // Row 50 comes to the top of the view: 50 rows of 40.
    EXPECT_DOUBLE_EQ(table->scrollOffset().y, 2000);
    EXPECT_TRUE(table->renderedRow(50));
    EXPECT_FALSE(table->renderedRow(0));
    EXPECT_LE(table->renderedRowCount(), 11u);  // the view and half a view either side
    ASSERT_NE(h.findText("row 51"), nullptr);
    EXPECT_EQ(h.findText("row 1"), nullptr);
    // The last rows cannot come to the top: the list stops at its end.
    table->scrollToIndex(99);
    // Row 99 starts at 3960, but the offset may not pass 3800, where the last row meets the bottom
    // edge.
    EXPECT_DOUBLE_EQ(table->scrollOffset().y, 100 * 40 - 200);
}

TEST_F(TableViewTest, PressComesOnlyAfterTheTouchIsHeld110Ms)
{
    h.touch(TouchPhase::Began, rowPoint(2));
    h.advance(109);
    EXPECT_TRUE(events.empty());
    h.advance(1);
    EXPECT_EQ(events, (std::vector<std::string> { "press 2" }));
    // The row shows pressed until the finger lifts.
    auto* bg = dynamic_cast<Shape*>(table->renderedRow(2)->child(0));
    // An assertion that ends the test, because the pointer is used on the next line. The row's
    // first child is its background, drawn beneath what the renderer adds.
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(std::get<Color>(bg->fill()), Color::grey(0.8));
    h.touch(TouchPhase::Ended, rowPoint(2));
    // A touch that has been reported as a press ends with a release, never with a tap as well.
    EXPECT_EQ(events, (std::vector<std::string> { "press 2", "release 2" }));
    EXPECT_EQ(std::get<Color>(bg->fill()), Color::grey(1));
}

TEST_F(TableViewTest, QuickTouchIsATapWithoutPress)
{
    h.touch(TouchPhase::Began, rowPoint(3));
    h.advance(60);
    h.touch(TouchPhase::Ended, rowPoint(3));
    // Runs well past the 110 ms, so a press timer that outlived the lift would show up as a late
    // event.
    h.advance(500);
    EXPECT_EQ(events, (std::vector<std::string> { "tap 3" }));
}

TEST_F(TableViewTest, VerticalDragScrollsAndCancelsThePress)
{
    h.touch(TouchPhase::Began, rowPoint(4));
    h.advance(200);
    h.touch(TouchPhase::Moved, rowPoint(4) - Point { 0, 30 });
    h.touch(TouchPhase::Ended, rowPoint(4) - Point { 0, 30 });
    // Once the drag becomes a scroll the pressed row is told that its press is off, and the lift
    // brings no release.
    EXPECT_EQ(events, (std::vector<std::string> { "press 4", "cancelled 4" }));
    EXPECT_DOUBLE_EQ(table->scrollOffset().y, 30);
    events.clear();
    // This drag is too quick for a press, so there is nothing to cancel and no event at all. Its
    // 50 adds to the 30 already scrolled.
    h.drag(rowPoint(3), rowPoint(3) - Point { 0, 50 }, 50, 5);
    h.advance(500);
    EXPECT_TRUE(events.empty());
    EXPECT_DOUBLE_EQ(table->scrollOffset().y, 80);
}

TEST_P(TableSwipe, SwipeNeedsAMainlySidewaysMoveBeyondItsDistance)
{
    const SwipeCase& c = GetParam();
    h.drag(rowPoint(2), rowPoint(2) + Point { c.dx, c.dy }, 80, 4);
    // Leaves time for a late press or tap to arrive, which would spoil the comparison with the
    // single expected event.
    h.advance(500);
    // An empty expected text stands for no event. The message below may use events.front() because
    // it is evaluated only when the check fails, and then there is an event.
    if (*c.expected)
        EXPECT_EQ(events, (std::vector<std::string> { c.expected }));
    else
        EXPECT_TRUE(events.empty()) << events.front();
}

// The cases sit on both sides of the rules. 51 sideways is a swipe and 50 is not; 70 across with
// 40 down still counts as sideways, while 40 across with 60 down does not. A move of 30 is too
// short for a swipe yet too long for a tap, and 4 by 3 is still a tap.
INSTANTIATE_TEST_SUITE_P(TableViewTest, TableSwipe,
                         ::testing::Values(SwipeCase { 51, 0, "swipeRight 2" }, SwipeCase { -60, 5, "swipeLeft 2" },
                                           SwipeCase { 50, 0, "" }, SwipeCase { 30, 0, "" },
                                           SwipeCase { 70, 40, "swipeRight 2" }, SwipeCase { 40, 60, "" },
                                           SwipeCase { 4, 3, "tap 2" }),
                         [](const auto& info) { return describe(info.param); });

TEST_F(TableViewTest, TouchOnAMovingListStopsItAndSelectsNothing)
{
    // Placed over the fixture's table, this one keeps momentum on, so the drag leaves it moving.
    table = h.stage().insert(TableView::create({ .width = 300, .height = 200 }));
    table->setPosition(10, 100);
    table->setRowListener([this](const RowEvent& e) { events.push_back(rowPhaseName(e.phase)); });
    for (int i = 0; i < 100; ++i)
        table->insertRow();
    h.drag(rowPoint(3), rowPoint(3) - Point { 0, 100 }, 100, 5);
    h.advance(33);
    // Without this the test could pass for the wrong reason or fail without a clear one: a tap on
    // a list at rest does select a row.
    ASSERT_FALSE(table->isAtRest());
    h.tap(rowPoint(6));
    h.advance(500);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(table->isAtRest());
}

TEST_F(TableViewTest, ReloadDrawsTheRowsInViewAgainWithTheirNewColours)
{
    rendered.clear();
    table->setRowColors(1, { Color { 0, 0, 1, 1 }, Color { 0, 0, 0.5, 1 } });
    table->reloadData();
    // One render per row in view and no more, so neither the colour change nor the reload may draw
    // a row twice.
    EXPECT_EQ(rendered.size(), table->renderedRowCount());
    auto* bg = dynamic_cast<Shape*>(table->renderedRow(1)->child(0));
    EXPECT_EQ(std::get<Color>(bg->fill()), (Color { 0, 0, 1, 1 }));
}

TEST_F(TableViewTest, DeleteAllRowsEmptiesTheListAndItsScroll)
{
    // Scrolled to 800 first, so the return to offset 0 is a real change.
    table->scrollToIndex(20);
    table->deleteAllRows();
    EXPECT_EQ(table->rowCount(), 0u);
    EXPECT_EQ(table->renderedRowCount(), 0u);
    EXPECT_EQ(table->content().numChildren(), 0u);
    EXPECT_DOUBLE_EQ(table->scrollOffset().y, 0);
    h.tap({ 100, 150 });
    EXPECT_TRUE(events.empty());
    // An emptied list must still be usable: a new row is drawn at once, from index 0.
    table->insertRow();
    EXPECT_TRUE(table->renderedRow(0));
}

TEST_F(TableViewTest, RowListenerMayRemoveTheTable)
{
    table->setRowListener([this](const RowEvent& e) {
        events.push_back(rowPhaseName(e.phase));
        // Runs inside the press that the timer delivers, so the table leaves the stage in the
        // middle of its own callback.
        e.view->removeSelf();
    });
    std::weak_ptr<TableView> weak = table;
    // Taken now because rowPoint needs the table, which is gone by the time the finger lifts.
    const Point p = rowPoint(1);
    h.touch(TouchPhase::Began, p);
    h.advance(110);
    table.reset();
    // With the stage and the fixture both letting go, nothing else may own the table: no timer, no
    // touch focus and no listener.
    EXPECT_TRUE(weak.expired());
    h.touch(TouchPhase::Ended, p);
    h.advance(500);
    // The lift finds no table, so the press is never followed by a release.
    EXPECT_EQ(events, (std::vector<std::string> { "press" }));
}

TEST_F(TableViewTest, AnimatedScrollToARowDrawsTheRowsItPasses)
{
    rendered.clear();
    table->scrollToIndex(30, 300);
    h.advance(300);
    // Row 30 starts at 30 * 40 = 1200. Arriving there has to draw the rows around it, drop those
    // at the top and leave no frame pending.
    EXPECT_DOUBLE_EQ(table->scrollOffset().y, 1200);
    EXPECT_TRUE(table->renderedRow(30));
    EXPECT_FALSE(table->renderedRow(0));
    EXPECT_EQ(h.loop().pendingCount(), 0u);
}

// ---- Stepper ----

namespace {

struct StepperFixture : ::testing::Test {
    ScreenHarness h;
    std::shared_ptr<Stepper> stepper;
    std::vector<std::string> events;

    void SetUp() override
    {
        stepper = h.stage().insert(Stepper::create({ .value = 3, .minimum = 0, .maximum = 5, .width = 100, .height = 30 }));
        stepper->setPosition(100, 100);
        stepper->setOnPress([this](const StepperEvent& e) {
            // The value recorded is the one after the step.
            events.push_back(std::string(stepperPhaseName(e.phase)) + " " + std::to_string(e.value));
        });
    }
};

using StepperTest = StepperFixture;

} // namespace

TEST_F(StepperTest, HalvesStepDownAndUp)
{
    // The stepper spans 100 to 200 across, so 175 falls in its right half, which adds, and 125 in
    // its left half, which subtracts: 3, 4, 3, 2.
    h.tap({ 175, 115 });
    h.tap({ 125, 115 });
    h.tap({ 125, 115 });
    EXPECT_EQ(events, (std::vector<std::string> { "increment 4", "decrement 3", "decrement 2" }));
    EXPECT_EQ(stepper->value(), 2);
}

TEST_F(StepperTest, HoldingRepeatsUntilTheLimitThenSaysSoOnce)
{
    h.touch(TouchPhase::Began, { 175, 115 });
    h.advance(499);
    // The first step comes with the touch itself; for the next 499 ms holding adds nothing.
    EXPECT_EQ(events.size(), 1u);
    h.advance(1);
    h.advance(1000);
    h.touch(TouchPhase::Ended, { 175, 115 });
    // From 3 the hold reaches 5, then reports the limit a single time although the finger stays
    // down.
    EXPECT_EQ(events, (std::vector<std::string> { "increment 4", "increment 5", "maxLimit 5" }));
    // Reaching the limit and lifting the finger must leave no repeat timer running.
    EXPECT_EQ(h.loop().pendingCount(), 0u);
    stepper->setValue(-10);
    // Values set from code are held to the range too, so -10 becomes the minimum.
    EXPECT_EQ(stepper->value(), 0);
}
