/*
 * Builds the indicator from a veil, a tile and a spinner, and animates it by alpha alone, so the
 * bars themselves stay where they are. build names every bar and turn looks the bars up by those
 * names, so no pointers need keeping between steps. stepAt turns a time into the step both of them
 * take.
 */
#include "device/busyindicator.h"

#include "device/shapes.h"

#include <string>

namespace dev::busy {

namespace {

constexpr double kTile = 84;
constexpr double kInner = 12;  // from the centre to a bar's inner end
constexpr double kBarLength = 14;
constexpr double kBarWidth = 5;

// The brightest bar is the step's; the ones behind it fade, as a trail.
double barAlpha(int bar, int step)
{
    // Adding kBars keeps the remainder from going negative for steps from 0 to kBars - 1. At step
    // 0, bar 11 is 1 behind (alpha about 0.93) and bar 1 is 11 behind (0.25).
    const int behind = (step - bar + kBars) % kBars;
    return 1.0 - 0.75 * behind / (kBars - 1);
}

std::string barName(int bar)
{
    return "busy-bar-" + std::to_string(bar);
}

} // namespace

int stepAt(Ms now)
{
    // kStepMs is 83 after integer division, so a full turn takes 996 ms.
    return static_cast<int>((now / kStepMs) % kBars);
}

std::shared_ptr<Group> build(const Rect& visible, Point centre, int step)
{
    auto indicator = Group::create();
    indicator->setName("busy-indicator");

    auto veil = Rectangle::create(visible.width, visible.height);
    veil->setName("busy-veil");
    veil->setAnchor(0, 0);
    veil->setPosition(visible.x, visible.y);
    veil->setFill(Color::grey(0, 0.45));
    // While the terminal waits nothing beneath may be touched.
    veil->addTouchListener([](const TouchEvent&) { return true; });
    // Taps are dispatched apart from touches, so the veil needs a listener for each.
    veil->addTapListener([](const TapEvent&) { return true; });
    indicator->insert(veil);

    auto tile = RoundedRect::create(kTile, kTile, 14);
    tile->setName("busy-tile");
    tile->setAnchor(0.5, 0.5);
    tile->setPosition(centre.x, centre.y);
    tile->setFill(Color::grey(0.12));
    indicator->insert(tile);

    auto spinner = Group::create();
    spinner->setName("busy-spinner");
    spinner->setPosition(centre.x, centre.y);
    for (int bar = 0; bar < kBars; ++bar) {
        auto arm = Group::create();
        // Each bar has its own group turned about the spinner's centre, so all bars share one
        // placement: bar 3 is turned by 90 degrees.
        arm->setRotation(360.0 * bar / kBars);
        auto shape = RoundedRect::create(kBarWidth, kBarLength, kBarWidth / 2);
        shape->setName(barName(bar));
        // The anchor is the bottom edge's middle, so the bar reaches from 12 to 26 units off the
        // centre.
        shape->setAnchor(0.5, 1);
        shape->setPosition(0, -kInner);
        shape->setFill(Color::grey(1));
        arm->insert(shape);
        spinner->insert(arm);
    }
    indicator->insert(spinner);
    turn(*indicator, step);
    return indicator;
}

void turn(Group& indicator, int step)
{
    for (int bar = 0; bar < kBars; ++bar)
        if (DisplayObject* shape = indicator.findByName(barName(bar)))
            shape->setAlpha(barAlpha(bar, step));
}

} // namespace dev::busy
