#include "app/screenshell.h"

#include "app/appstate.h"
#include "device/platform.h"
#include "modules/keyboard.h"
#include "modules/infoarea.h"
#include "modules/lib.h"
#include "modules/salewindow.h"

double buttonsAcross = 5;
DisplayRef GroupsGroup;

namespace {
constexpr const char* kTag = "MAIN";
}

void setOrientationStuff()
{
    lib::enterFunction("setOrientationStuff", kTag);
    if (Globals.currentScreenWidth > Globals.currentScreenHeight) {
        Globals.nTopOfKeyboard = Globals.nTopOfKeyboard_Landscape;
        buttonsAcross = Globals.nButtonsAcross_Landscape;
    } else {
        Globals.nTopOfKeyboard = Globals.nTopOfKeyboard_Portrait;
        buttonsAcross = Globals.nButtonsAcross_Portrait;
    }
    lib::exitFunction("setOrientationStuff", kTag);
}

DisplayRef createMainScrollView()
{
    lib::enterFunction("createMainScrollView", kTag);
    GroupsGroup.reset();
    lib::exitFunction("createMainScrollView", kTag);
    return GroupsGroup;
}

DisplayRef doBackButton()
{
    lib::enterFunction("doBackButton", kTag);
    g_backButton.reset();
    DisplayRef button = kb::createBackButton();
    lib::exitFunction("doBackButton", kTag);
    return button;
}

void orderWindows()
{
    lib::enterFunction("orderWindows", kTag);
    salewindow::toFront();
    infoArea::update();
    lib::exitFunction("orderWindows", kTag);
}

void nativeUIHide()
{
    lib::enterFunction("nativeUIHide", kTag);
    if (dev::hasPlatform())
        onResizeByOrientation({ dev::platform().screenMetrics().orientation });
    lib::exitFunction("nativeUIHide", kTag);
}

void addPendingSalesButton()
{
    lib::enterFunction("addPendingSalesButton", kTag);
    pendingBanner.reset();
    if (Globals.PendingCommsQueue.Length() > 0)
        lib::print(Globals.PendingCommsQueue.Length(), "messages wait for the till");
    lib::exitFunction("addPendingSalesButton", kTag);
}

void refresh(bool full)
{
    lib::enterFunction("refresh", kTag, lib::Value(full));
    if (full) {
        setOrientationStuff();
        addPendingSalesButton();
        salewindow::DrawSaleWindow();
    } else {
        salewindow::ContentChanged();
    }
    infoArea::update();
    lib::exitFunction("refresh", kTag);
}

void orderDialogs(bool)
{
    lib::enterFunction("orderDialogs", kTag);
    lib::exitFunction("orderDialogs", kTag);
}

void onResize()
{
    lib::enterFunction("onResize", kTag);
    setOrientationStuff();
    const bool landscape = Globals.currentScreenWidth > Globals.currentScreenHeight;
    const double across = landscape ? Globals.nButtonsAcross_Landscape : Globals.nButtonsAcross_Portrait;
    if (across > 0)
        Globals.nButtonWidth = Globals.currentScreenWidth / across;
    addPendingSalesButton();
    salewindow::DrawSaleWindow();
    orderWindows();
    lib::exitFunction("onResize", kTag);
}

bool onResizeByOrientation(const dev::AppOrientationEvent& event)
{
    const std::string& type = event.type;
    if (type.empty() || type == "faceUp" || type == "faceDown" || type == Globals.currentOrientation)
        return false;
    lib::enterFunction("onResizeByOrientation", kTag, lib::Value(type));
    Globals.currentOrientation = type;
    if (dev::hasPlatform()
        && (type == "landscapeLeft" || type == "landscapeRight" || type == "portrait" || type == "portraitUpsideDown")) {
        const auto& screen = dev::platform().screenMetrics();
        Globals.currentScreenWidth = screen.actualContentWidth;
        Globals.currentScreenHeight = screen.actualContentHeight;
    }
    onResize();
    lib::exitFunction("onResizeByOrientation", kTag);
    return false;
}
