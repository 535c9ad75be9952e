/*
 * Builds the order screen's frame and rebuilds it when the size or orientation changes. An
 * orientation or window event stores the new width and height in Globals, then onResize makes the
 * menu bar, keyboard area, pending banner, back button and sale window anew from those values. The
 * parts live in shared globals, and an old object is destroyed before its replacement is made. As
 * the parts overlap, their stacking is settled after building, through orderWindows and
 * orderDialogs. A full refresh takes the same path, while a partial one updates just the info area
 * and the sale window.
 */
#include "app/screenshell.h"

#include "app/hardwarekeys.h"
#include "app/startup.h"
#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/lib/upcalls.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "core/text/receipttext.h"
#include "device/display.h"
#include "device/platform.h"
#include "device/scrollview.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"
#include "floorplan/floorplan.h"
#include "orderscreen/editMenu.h"
#include "orderscreen/infoarea.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "orderscreen/salewindow.h"
#include "orderscreen/screenobjects.h"

#include <cmath>
#include <string>


namespace {

constexpr const char* kTag = "MAIN";

bool isLandscape()
{
    // A square screen counts as portrait.
    return Globals.currentScreenWidth > Globals.currentScreenHeight;
}

void cancelAllTransitions()
{
    if (dev::hasPlatform())
        dev::platform().screen().transitions().cancelAll();
}

// The top of the menu bar: the bottom of the safe area less the bar's height.
double menuBarTop()
{
    const dev::Rect safe = lib::safeArea();
    return safe.y + safe.height - Globals.nToolbarButtonHeight;
}

tColour menuBarBackground()
{
    return Globals.newStyleButtons ? Globals.toolbarButtonBackgroundColour : Globals.colours.darkgray;
}

} // namespace

void setOrientationStuff()
{
    lib::ScopedTrace trace("setOrientationStuff", kTag);
    // Must run before createMainScrollView, which takes its position and height from
    // nTopOfKeyboard.
    if (isLandscape()) {
        Globals.nTopOfKeyboard = Globals.nTopOfKeyboard_Landscape;
        buttonsAcross = Globals.nButtonsAcross_Landscape;
    } else {
        Globals.nTopOfKeyboard = Globals.nTopOfKeyboard_Portrait;
        buttonsAcross = Globals.nButtonsAcross_Portrait;
    }
}

DisplayRef createMainScrollView()
{
    lib::ScopedTrace trace("createMainScrollView", kTag);
    // The old area goes first, so without a stage the caller gets the cleared reference back.
    lib::destroyAndClear(GroupsGroup);
    dev::Group* stage = lib::stage();
    if (!stage) {
        return GroupsGroup;
    }
    const dev::Rect visible = lib::visibleArea();
    const dev::Rect content = lib::contentArea();
    // Measured from the top of the virtual screen; the margin below it belongs to the area.
    const double margin = (visible.height - content.height) / 2;
    // With a visible height of 480, a content height of 440, a toolbar of 40 and the keyboard's
    // top at 150, the margin is 20 and the height 440 - 40 - 150 + 20 = 270.
    const double height = content.height - Globals.nToolbarButtonHeight - Globals.nTopOfKeyboard + margin;
    dev::ScrollViewOptions options;
    options.width = visible.width;
    // On a very low window the sum can fall below zero, which is no valid height.
    options.height = std::max(0.0, height);
    options.scrollVertical = true;
    options.scrollHorizontal = !Globals.bKeyboardFitsOnScreen;
    options.background = lib::toColor(Globals.newStyleButtons ? Globals.colours.newstyleKeyboardBackground
                                                              : Globals.colours.keyboardBackground);
    auto view = dev::ScrollView::create(options);
    view->setName("GroupsGroup");
    view->setPosition(visible.x, Globals.nTopOfKeyboard);
    dlgs::insertBelowDialogs(view);
    GroupsGroup = view;
    return GroupsGroup;
}

DisplayRef doBackButton()
{
    lib::ScopedTrace trace("doBackButton", kTag);
    // Destroys the button held in g_backButton but does not store the new one: the caller does
    // that, and also restores the visibility, since the new button starts hidden.
    lib::destroyAndClear(g_backButton);
    DisplayRef button = kb::createBackButton();
    if (button)
        button->setVisible(false);
    return button;
}

void orderWindows()
{
    lib::ScopedTrace trace("orderWindows", kTag);
    // Each call lifts its part above those before it, so the order of the calls is the stacking
    // from back to front, ending with the menu bar.
    if (GroupsGroup)
        dlgs::toFront(GroupsGroup);
    // The banner lies over the keyboard's foot; the keyboard must never hide it.
    if (pendingBanner)
        dlgs::toFront(pendingBanner);
    salewindow::toFront();
    infoArea::update();
    if (g_tOrderScreen.menuBarGroup)
        dlgs::toFront(g_tOrderScreen.menuBarGroup);
}

void orderDialogs(bool alertsOnly)
{
    dlgs::orderDialogs(alertsOnly);
}

void killDialogs()
{
    lib::ScopedTrace trace("killDialogs", kTag);
    // Each dialog leaves through its own dismissal, which hands back what it held.
    dlgs::killDialogs();
    // With no dialog left, nothing may still hold the keys or claim to show a list.
    Globals.bShowingGetList = false;
    Globals.bShowingAlert = false;
    resetKeyListeners();
}

void nativeUIHide()
{
    lib::ScopedTrace trace("nativeUIHide", kTag);
    lib::print(Globals.bHideNotificationBar ? "status bar hidden" : "status bar shown");
    if (Globals.platformName == "Android")
        lib::print("system UI immersive sticky");
    // Lays the screen out again only if the orientation differs from the stored one, as
    // onResizeByOrientation ignores a repeat.
    if (dev::hasPlatform())
        onResizeByOrientation({ dev::platform().screen().orientation() });
}

void addPendingSalesButton()
{
    lib::ScopedTrace trace("addPendingSalesButton", kTag);
    // Removed before the queue is looked at, so calling this with nothing waiting just takes the
    // banner away.
    lib::destroyAndClear(pendingBanner);
    const int waiting = Globals.PendingCommsQueue.Length();
    dev::Group* stage = lib::stage();
    if (waiting > 0 && stage) {
        const dev::Rect visible = lib::visibleArea();
        auto banner = dev::newGroup();
        // In front of the keyboard, behind the menu bar, its sidebars and the dialogs.
        std::size_t at = dlgs::frontIndexBelowDialogs();
        // Inserting at the menu bar's own index puts the banner directly behind it. If the bar is
        // not on the stage, the place just below the dialogs is used.
        if (g_tOrderScreen.menuBarGroup && g_tOrderScreen.menuBarGroup->parent() == stage)
            at = stage->indexOf(*g_tOrderScreen.menuBarGroup).value_or(at);
        stage->insert(at, banner);
        banner->setName("pendingBanner");
        banner->setPosition(visible.x, menuBarTop() - kPendingBannerHeight);
        auto strip = dev::newRect(banner.get(), 0, 0, visible.width, kPendingBannerHeight);
        strip->setFill(lib::toColor(menuBarBackground()));
        const double bw = Globals.nSidebarButtonWidth - 5;
        // The words say what waits; a longer list steps the size down rather than run
        // under the button, and wraps only when even the smallest size is too wide.
        const std::string words = comms::pendingBannerText();
        // Left margin 10, gap 5, the button, right margin 5. With a visible width of 320 and a
        // sidebar button of 85, bw is 80 and the words get 220.
        const double room = visible.width - 10 - 5 - bw - 5;
        std::shared_ptr<dev::Text> label;
        // Tries 11, 10, 9 and 8, measuring a new label each time. The first pass always makes one,
        // so label is set after the loop even if no size fits.
        for (double size = 11; size >= 8; --size) {
            if (label)
                lib::destroyAndClear(label);
            label = dev::newText(banner.get(), { .text = words, .font = { "system", size, false } });
            if (label->width() <= room)
                break;
        }
        // True only when the label of size 8 was still too wide; the same size is then used again
        // with a fixed width so that it wraps.
        if (label->width() > room) {
            lib::destroyAndClear(label);
            label = dev::newText(banner.get(), { .text = words, .width = room, .font = { "system", 8, false } });
        }
        label->setName("pendingText");
        label->setPosition(10, (kPendingBannerHeight - label->height()) / 2);

        const double bh = 20;
        auto button = dev::newGroup(banner.get());
        button->setName("pendingButton");
        button->setPosition(visible.width - 5 - bw, (kPendingBannerHeight - bh) / 2);
        auto face = dev::newRoundedRect(button.get(), 0, 0, bw, bh, 5);
        face->setFill(lib::toColor(Globals.colours.varnoyBlue));
        auto caption = dev::newText(button.get(), { .text = language::get(383), .width = bw,
                                                    .font = { "system", 10, true }, .align = dev::TextAlign::Center });
        caption->setPosition(0, (bh - caption->height()) / 2);
        // The touch listener does the work. The tap listener only consumes the tap, so that it
        // does not count as one that no control took.
        button->addTouchListener([](const dev::TouchEvent& event) { return MA::activatePendingButtonTouch(event); });
        button->addTapListener([](const dev::TapEvent&) { return true; });
        pendingBanner = banner;
    }
}

void refresh(bool partial)
{
    lib::ScopedTrace trace("refresh", kTag, lib::Value(partial));
    // A partial refresh changes contents only and leaves the layout, the floor plan and the
    // pending banner alone.
    if (partial) {
        infoArea::update();
        salewindow::ContentChanged();
        return;
    }
    if (floorplan::floorPlan)
        floorplan::HideFloorPlan();
    onResize();
    infoArea::update();
    addPendingSalesButton();
    salewindow::ContentChanged();
}

std::string getReceiptHeader()
{
    lib::ScopedTrace trace("getReceiptHeader", kTag);
    std::string header;
    for (const char* record : { "1", "2", "3", "4" }) {
        // A missing record adds nothing, not even an empty line: with only "1" and "3" present the
        // header has those two lines, in that order.
        auto line = g_tLogo.find(record);
        if (line != g_tLogo.end())
            header += lib::centerPrintText(lib::fixBrokenSectionTags(line->second)) + "\n";
    }
    return header;
}

void onResize()
{
    lib::ScopedTrace trace("onResize", kTag);
    // Done first, so that no running animation still moves an object that is about to be
    // destroyed.
    cancelAllTransitions();
    MA::hideMenus();
    menubar::destroyMenuBar();
    g_tToolBars.clear();
    g_tOrderScreen.menuBarGroup = menubar::createMenuBar();
    setOrientationStuff();

    // A menu file without menus still gets a bar of the full width.
    const std::size_t menus = menubar::customMenu.size();
    // Rounded down so that the buttons together never exceed the screen: 3 menus on a width of
    // 1000 get 333 each.
    Globals.nToolbarButtonWidth = std::floor(Globals.currentScreenWidth / static_cast<double>(menus > 0 ? menus : 1));
    const double across = isLandscape() ? Globals.nButtonsAcross_Landscape : Globals.nButtonsAcross_Portrait;
    // A count of 0 keeps the previous button width instead of dividing by zero. The width has to
    // be set before the keyboard is rebuilt below.
    if (across > 0)
        Globals.nButtonWidth = Globals.currentScreenWidth / across;

    createMainScrollView();
    kb::RebuildKeyboard();
    addPendingSalesButton();
    // Read before doBackButton destroys the old button, as its replacement comes back hidden.
    const bool backVisible = g_backButton && g_backButton->isVisible();
    g_backButton = doBackButton();
    if (g_backButton)
        g_backButton->setVisible(backVisible);
    salewindow::DrawSaleWindow();
    // Stacking waits until the parts exist; the dialogs are ordered later still, so that they end
    // up above the rebuilt screen.
    orderWindows();
    if (g_tOrderScreen.menuBarGroup)
        dlgs::toFront(g_tOrderScreen.menuBarGroup);
    if (floorplan::floorPlan)
        floorplan::onResize();
    orderDialogs();
    if (Globals.isEditorShowing) {
        // The editor is taken down at once but started again from the event loop, after this
        // rebuild has finished. Without a platform there is no loop, and it stays closed.
        editMenu::destroyEditor();
        if (dev::hasPlatform())
            dev::loop().setTimeout(100, [] { editMenu::init(); });
    }
    if (dev::hasPlatform())
        dev::platform().screen().releaseAllFocus();
}

bool onResizeByOrientation(const dev::OrientationEvent& event)
{
    const std::string type = dev::orientationName(event.orientation);
    // Lying flat does not tell which way the screen is turned, so the last real orientation
    // stands. A repeated one is skipped to spare a full rebuild.
    if (type == "faceUp" || type == "faceDown" || type == Globals.currentOrientation)
        return false;
    lib::ScopedTrace trace("onResizeByOrientation", kTag, lib::Value(type));
    Globals.currentOrientation = type;
    const dev::Rect visible = lib::visibleArea();
    // onResize works from these stored sizes, so they must be set before it is called.
    Globals.currentScreenWidth = visible.width;
    Globals.currentScreenHeight = visible.height;
    onResize();
    return false;
}

void onResizeByWindow(const dev::ResizeEvent& event)
{
    const dev::Rect& visible = event.visibleArea;
    // An unchanged size, such as one the orientation event has already stored, needs no second
    // rebuild.
    if (visible.width == Globals.currentScreenWidth && visible.height == Globals.currentScreenHeight)
        return;
    // A turn arrives as an orientation event first; what is left is a new size.
    if ((visible.width > visible.height) != isLandscape())
        return;
    lib::ScopedTrace trace("onResizeByWindow", kTag);
    Globals.currentScreenWidth = visible.width;
    Globals.currentScreenHeight = visible.height;
    onResize();
}

void ResetSidebars()
{
    lib::ScopedTrace trace("ResetSidebars", kTag);
    // The same destroy, clear and create steps as in onResize, without touching the keyboard or
    // the sale window.
    menubar::destroyMenuBar();
    g_tToolBars.clear();
    g_tOrderScreen.menuBarGroup = menubar::createMenuBar();
}

void ResetConfigMenus()
{
    lib::ScopedTrace trace("ResetConfigMenus", kTag);
    unrequire("configMenus");
    configMenus::load();
    // The option list and the meta menu are filled in after the load, as they belong to the menus
    // just loaded.
    configMenus::updateEFTOptionList(app::eftOptionList());
    configMenus::updateMetaMenu(Globals.eftPluginToUse);
}

bool orderToolBarShowing()
{
    // A toolbar that has not been created counts as not showing.
    return g_tOrderScreen.orderToolBar && g_tOrderScreen.orderToolBar->isVisible();
}

void showGroupKeys()
{
    // Does nothing while there is no keyboard area, for instance when it was built without a
    // stage.
    if (GroupsGroup)
        GroupsGroup->setVisible(true);
}
