// A stand-in for the movable plan view while it is built elsewhere: the view and its
// background, always shown in the reset view; touches on it are taken and do nothing.
#include "floorplan/planview.h"

#include "core/globaldata.h"
#include "core/lib.h"
#include "core/libdisplay.h"
#include "device/display.h"

namespace floorplan {

namespace {
// Creates the group that holds the plan's background and finds it again for later calls. Only weak
// references are kept here, so the caller of makeFloorPlanView must hold on to the group, and
// floorPlanView gives null once it has gone or been removed. Recalling a scale and resetting the
// level both end in resetFloorPlanScale, which changes nothing unless the view and its background
// are still there.
constexpr const char* kTag = "FLOORPLAN";
constexpr double kResetScale = 0.4;
constexpr double kBackgroundMargin = 16;

std::weak_ptr<dev::Group> g_view;
std::weak_ptr<dev::Rectangle> g_background;
} // namespace

std::shared_ptr<dev::Group> makeFloorPlanView(double extentWidth, double extentHeight)
{
    lib::ScopedTrace trace("makeFloorPlanView", kTag);
    auto view = dev::newGroup();
    auto bg = dev::Rectangle::create(extentWidth + kBackgroundMargin, extentHeight + kBackgroundMargin);
    bg->setAnchor(0, 0);
    bg->setPosition(0, 0);
    bg->setName("bg");
    view->insert(bg);
    g_view = view;
    g_background = bg;
    return view;
}

dev::Group* floorPlanView()
{
    auto view = g_view.lock();
    return view && !view->isRemoved() ? view.get() : nullptr;
}

void destroyFloorPlanView()
{
    lib::ScopedTrace trace("destroyFloorPlanView", kTag);
    g_view.reset();
    g_background.reset();
}

bool touch(dev::DisplayObject&, const dev::TouchEvent& event)
{
    return event.phase == dev::TouchPhase::Began;
}

void storeFloorPlanScale(int) {}

void recallFloorPlanScale()
{
    resetFloorPlanScale();
}

void resetFloorPlanScale()
{
    lib::ScopedTrace trace("resetFloorPlanScale", kTag);
    dev::Group* view = floorPlanView();
    auto bg = g_background.lock();
    if (!view || !bg)
        return;
    const dev::Rect content = lib::contentArea();
    view->setRotation(0);
    view->setScale(kResetScale);
    // The background starts at the group's origin, so half its scaled size is taken off the middle
    // of the content area: with content 320 wide from x 0 and a background 500 wide, x is 160 -
    // 100 = 60.
    view->setPosition(content.x + content.width / 2 - kResetScale * bg->width() / 2,
                      content.y + content.height / 2 - kResetScale * bg->height() / 2);
}

void resetFloorPlanLevel()
{
    resetFloorPlanScale();
}

} // namespace floorplan
