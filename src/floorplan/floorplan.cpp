#include "floorplan/floorplan.h"
#include "floorplan/checklist.h"
#include "floorplan/planstate.h"
#include "floorplan/planview.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/settings/globaldata.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"

#include <algorithm>

namespace floorplan {

DisplayRef floorPlan;

namespace {

constexpr const char* kTag = "FLOORPLAN";
constexpr dev::Ms kRetryStep = 100;
constexpr dev::Ms kRefreshAfterShow = 1000;
constexpr dev::Ms kQuickRefreshAfterShow = 100;
constexpr double kViewStartSize = 100;
constexpr double kClassicOutline = 2;

// A hide put off by the shared wait is still to come; the plan is on its way out.
bool g_hidePending = false;
// The level the plan is fixed to is not in the layout: the plan is not held to it. The
// setting itself is left as the clerk set it, so writing the settings does not lose it.
bool g_fixedLevelIgnored = false;

void setMultitouch(bool on)
{
    if (dev::hasPlatform())
        dev::platform().screen().setMultitouch(on);
}

// The scene in front of the order screen, with every dialog that was shown over it still
// in front of the scene.
void sceneToFront()
{
    auto& scene = plan().floorPlanScene;
    if (!scene)
        return;
    scene->toFront();
    for (const auto& dialog : Globals.currentDialogs)
        if (dialog && dialog->parent() == scene->parent())
            dialog->toFront();
}

// The hide itself: the scene goes, and a plan that was counted as a dialog gives its count
// back.
void hideNow()
{
    lib::ScopedTrace trace("hideNow", kTag);
    auto& state = plan();
    g_hidePending = false;
    nStatusWaitRetries = 0;
    if (state.floorPlanScene)
        state.floorPlanScene->setVisible(false);
    // Dots left by the simulator, or by fingers the screen stops reporting once multi-touch
    // is off, would otherwise stay over the order screen.
    clearFloorPlanDots();
    setMultitouch(false);
    if (state.counted) {
        state.counted = false;
        Globals.nDialogsOnScreen = std::max(0, Globals.nDialogsOnScreen - 1);
    }
}

void swallowEverything(dev::DisplayObject& object)
{
    object.addTouchListener([](const dev::TouchEvent&) { return true; });
    object.addTapListener([](const dev::TapEvent&) { return true; });
}

void buildSceneBackground(dev::Group& scene)
{
    auto& state = plan();
    const dev::Rect content = lib::contentArea();
    state.sceneBackground = dev::Rectangle::create(content.width, content.height);
    state.sceneBackground->setAnchor(0.5, 0.5);
    state.sceneBackground->setPosition(content.x + content.width / 2, content.y + content.height / 2);
    state.sceneBackground->setFill(modernStyle() ? lib::toColor(Globals.colours.newstyleDialogDarkBg)
                                                 : dev::Color { 0.65, 0.65, 0.65, 1 });
    state.sceneBackground->setName("bg");
    swallowEverything(*state.sceneBackground);
    scene.insert(state.sceneBackground);
}

// The view's background, as the look paints it.
void paintViewBackground(dev::Group& view)
{
    for (const auto& child : view.children()) {
        auto* bg = dynamic_cast<dev::Rectangle*>(child.get());
        if (!bg)
            continue;
        if (modernStyle()) {
            bg->setFill(lib::toColor(Globals.colours.newstyleDialogBg));
            bg->setStroke(dev::Stroke {});
        } else {
            bg->setFill(dev::Color { 1, 1, 1, 1 });
            bg->setStroke(dev::Color { 0.2, 0.2, 0.2, 1 }, kClassicOutline);
        }
        return;
    }
}

int highestLevelWithTables()
{
    if (!g_tTables)
        return 0;
    int highest = 0;
    for (int level = 1; level <= g_tTables->numberOfLevels(); ++level)
        if (!g_tTables->level(level).empty())
            highest = level;
    return highest;
}

void buildClassicLabels(dev::Group& scene)
{
    auto& state = plan();
    const dev::Rect safe = lib::safeArea();
    const dev::Rect content = lib::contentArea();
    state.levelText = dev::Text::create(levelLabel(), dev::Font { .family = "system", .size = 14 },
                                        content.width * 2 / 3, 0, dev::TextAlign::Center);
    state.levelText->setAnchor(0.5, 0.5);
    state.levelText->setPosition(content.x + content.width / 2, safe.y + 30);
    state.levelText->setColor({ 0, 0, 0, 1 });
    state.levelText->setName("levelText");
    scene.insert(state.levelText);
    // One line, right-aligned 5 points inside the edge and centred 10 points below the top:
    // a box of 100 points would break the time onto a second line that meets the top edge.
    state.lastUpdateText = dev::Text::create(lastUpdateLabel(), dev::Font { .family = "system", .size = 8 }, 0, 0,
                                             dev::TextAlign::Right);
    state.lastUpdateText->setAnchor(1, 0.5);
    state.lastUpdateText->setPosition(safe.x + safe.width - 5, safe.y + 10);
    state.lastUpdateText->setColor({ 0, 0, 0, 1 });
    state.lastUpdateText->setName("lastUpdateText");
    scene.insert(state.lastUpdateText);
}

// Takes the whole plan off the screen and forgets its parts.
void removeScene()
{
    auto& state = plan();
    destroyFloorPlanView();
    lib::destroyAndClear(state.floorPlanScene);
    state.sceneBackground.reset();
    state.floorPlanNavBar.reset();
    state.layoutGroups.clear();
    state.levelText.reset();
    state.lastUpdateText.reset();
    state.tableInfoBox.reset();
    state.prevSelectedTable.reset();
    floorPlan.reset();
}

} // namespace

tPlanState& plan()
{
    static tPlanState state;
    return state;
}

bool modernStyle()
{
    return plan().style == PlanStyle::Modern;
}

bool levelFixed()
{
    return Globals.fixFloorplanToLevel && !g_fixedLevelIgnored;
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    resetModel();
    // A plan of an earlier screen is only forgotten: its objects went with that screen.
    destroyFloorPlanView();
    plan() = tPlanState {};
    g_hidePending = false;
    g_fixedLevelIgnored = false;
}

void resetState()
{
    load();
    floorPlan.reset();
}

bool IsShowing()
{
    const auto& scene = plan().floorPlanScene;
    return scene && !scene->isRemoved() && scene->isVisible();
}

void showCurrentLevel()
{
    lib::ScopedTrace trace("showCurrentLevel", kTag, lib::Value(Globals.floorPlanLevel));
    auto& state = plan();
    for (auto& [level, layout] : state.layoutGroups)
        if (layout.group)
            layout.group->setVisible(level == Globals.floorPlanLevel);
    if (state.levelText)
        state.levelText->setText(levelLabel());
}

void createFloorPlan()
{
    lib::ScopedTrace trace("createFloorPlan", kTag);
    auto& state = plan();
    state.emptyColour = Globals.colours.tableZhushEmptyTableColor;
    if (state.floorPlanScene)
        destroyAll();

    auto scene = dev::newGroup(lib::stage());
    scene->setName("floorPlanScene");
    state.floorPlanScene = scene;
    buildSceneBackground(*scene);
    scene->insert(modernStyle() ? createFloorPlanNavFunctionButtonsZhush() : createFloorPlanNavFunctionButtons());

    Globals.maxfloorPlanLevel = highestLevelWithTables();
    // The levels are built first, so the view's background can be made to span them all.
    dev::Rect extent { 0, 0, kViewStartSize, kViewStartSize };
    for (int level = 1; level <= Globals.maxfloorPlanLevel; ++level) {
        tLevelLayout layout = buildTableLayout(dev::newGroup(), level);
        if (!layout.tables.empty()) {
            const dev::Rect b = layout.group->localBounds();
            const double right = std::max(extent.x + extent.width, b.x + b.width);
            const double bottom = std::max(extent.y + extent.height, b.y + b.height);
            extent.x = std::min(extent.x, b.x);
            extent.y = std::min(extent.y, b.y);
            extent.width = right - extent.x;
            extent.height = bottom - extent.y;
        }
        state.layoutGroups[level] = std::move(layout);
    }
    auto view = makeFloorPlanView(extent.width, extent.height);
    view->setName("floorPlanView");
    paintViewBackground(*view);
    for (auto& [level, layout] : state.layoutGroups) {
        layout.group->setName("level" + std::to_string(level));
        layout.group->setVisible(level == 1);
        view->insert(layout.group);
    }
    scene->insert(1, view);

    if (Globals.fixFloorplanToLevel) {
        const double fixed = Globals.floorplanFixedLevel;
        g_fixedLevelIgnored = fixed > Globals.maxfloorPlanLevel || fixed < 1;
        if (g_fixedLevelIgnored)
            lib::print("WARNING: floorplan is fixed to something silly, ignoring that");
        else
            Globals.floorPlanLevel = static_cast<int>(fixed);
    }
    std::weak_ptr<dev::Group> weakView = view;
    view->addTouchListener([weakView](const dev::TouchEvent& event) {
        auto v = weakView.lock();
        return v && touch(*v, event);
    });
    if (!modernStyle())
        buildClassicLabels(*scene);
    showCurrentLevel();
    recallFloorPlanScale();
    if (state.floorPlanNavBar)
        state.floorPlanNavBar->toFront();
}

DisplayRef NewFloorPlan()
{
    lib::ScopedTrace trace("NewFloorPlan", kTag);
    plan().style = Globals.bEnableModernUI ? PlanStyle::Modern : PlanStyle::Classic;
    createFloorPlan();
    colorAllTables(false);
    plan().floorPlanScene->setVisible(false);
    Globals.rebuildFloorplan = false;
    return plan().floorPlanScene;
}

void ShowFloorPlan()
{
    lib::ScopedTrace trace("ShowFloorPlan", kTag);
    auto& state = plan();
    if (Globals.rebuildFloorplan && floorPlan) {
        floorPlan.reset();
        destroyAll();
    }
    if (!floorPlan || !state.floorPlanScene)
        floorPlan = NewFloorPlan();
    // A show while a hide is put off keeps the plan.
    g_hidePending = false;
    if (IsShowing())
        return;
    sceneToFront();
    state.floorPlanScene->setVisible(true);
    setMultitouch(true);
    if (!state.counted) {
        state.counted = true;
        Globals.nDialogsOnScreen += 1;
    }
    bTableStatusCurrent = false;
    if (Globals.autoSyncFloorplan)
        dev::loop().setTimeout(Globals.waitForFloorplan ? kQuickRefreshAfterShow : kRefreshAfterShow,
                               [] { UpdateTableStatus(); });
}

void HideFloorPlan()
{
    lib::ScopedTrace trace("HideFloorPlan", kTag);
    auto& state = plan();
    if (!IsShowing())
        return;
    if (waitForStatusRefresh()) {
        g_hidePending = true;
        std::weak_ptr<dev::Group> scene = state.floorPlanScene;
        dev::loop().setTimeout(kRetryStep, [scene] {
            // The plan may have been removed, rebuilt or shown again meanwhile.
            auto waited = scene.lock();
            if (g_hidePending && waited && waited == plan().floorPlanScene)
                HideFloorPlan();
        });
        return;
    }
    hideNow();
}

void onResize()
{
    lib::ScopedTrace trace("onResize", kTag);
    if (IsShowing() && !g_hidePending) {
        destroyAll();
        floorPlan = NewFloorPlan();
        ShowFloorPlan();
        sceneToFront();
        Globals.rebuildFloorplan = false;
        return;
    }
    HideFloorPlan();
    Globals.rebuildFloorplan = true;
}

void destroyAll()
{
    lib::ScopedTrace trace("destroyAll", kTag);
    if (!plan().floorPlanScene) {
        floorPlan.reset();
        return;
    }
    // The plan goes now: a running refresh is told to stop instead of being waited for.
    if (statusRefreshRunning())
        comms::Abort();
    if (IsShowing() || plan().counted)
        hideNow();
    g_hidePending = false;
    removeScene();
}

void DrawTablesAfterSyncFinished()
{
    lib::ScopedTrace trace("DrawTablesAfterSyncFinished", kTag);
    if (waitForStatusRefresh()) {
        dev::loop().setTimeout(kRetryStep, [] { DrawTablesAfterSyncFinished(); });
        return;
    }
    if (!IsShowing())
        return;
    colorAllTables(false);
    sceneToFront();
}

} // namespace floorplan
