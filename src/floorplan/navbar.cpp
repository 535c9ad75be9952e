// The plan's navigation buttons: a column at the right edge in the classic look; in the
// modern look a top bar with the level buttons around the level label and a row of five
// along the bottom.
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/text/language.h"
#include "device/button.h"
#include "device/platform.h"
#include "orderscreen/newMenuBar.h"

#include <algorithm>

namespace floorplan {

namespace {

// The button count must match the list in getFloorplanButtons, because navButtonHeight divides the
// missing room by it.
constexpr const char* kTag = "FLOORPLAN";
constexpr int kButtonCount = 7;
constexpr double kGapShare = 0.0625;
constexpr double kPortraitSpare = 6;
constexpr double kLabelFont = 14;
constexpr double kLastUpdateFont = 10;

bool isLevelButton(const std::string& name)
{
    return name == "level-down" || name == "level-up";
}

// Works on a copy of the definition, so the caller's list stays as it was. Only size, font and y
// are set here: the modern row sets x afterwards, while the classic column keeps the x that
// createSideBarButton gave.
std::shared_ptr<menubar::tSideBarButton> makeNavButton(const menubar::tButtonDef& def, double width, double height,
                                                       double top)
{
    menubar::tButtonDef d = def;
    d.width = width;
    d.height = height;
    d.fontsize = Globals.floorPlanButtonFontSize;
    d.y = top;
    auto button = menubar::createSideBarButton(d);
    button->isFloorplan = true;
    return button;
}

void removeNavBar()
{
    auto& state = plan();
    lib::destroyAndClear(state.floorPlanNavBar);
}

// A level button of the modern top bar: a plain widget button holding its chevron.
std::shared_ptr<dev::Button> levelButton(dev::Group& bar, const std::string& name, const char* icon, double side,
                                         dev::Point centre)
{
    // Both fill colours are the same, so the button's own fill shows no press. The press is shown
    // by the chevron's tint, changed in the callback below.
    const dev::Color fill = lib::toColor(Globals.colours.tableZhushToolUpDownColor);
    auto button = dev::Button::create({ .label = "",
                                        .width = side,
                                        .height = side,
                                        .cornerRadius = std::max(1.0, side / 8),
                                        .fillColor = { fill, fill } });
    button->setName(name);
    button->setAnchor(0.5, 0.5);
    button->setPosition(centre.x, centre.y);
    auto chevron = dev::Image::create(icon);
    // The chevron is scaled so that its longer side is half the button, keeping its proportions:
    // with side 40 an icon of 64 by 32 gets factor 0.3125 and becomes 20 by 10. An icon that
    // reports no size would divide by zero, so it gets a 20 by 20 square instead.
    const double longer = std::max(chevron->naturalWidth(), chevron->naturalHeight());
    const double factor = longer > 0 ? side * 0.5 / longer : 0;
    chevron->setSize(longer > 0 ? chevron->naturalWidth() * factor : side * 0.5,
                     longer > 0 ? chevron->naturalHeight() * factor : side * 0.5);
    chevron->setAnchor(0.5, 0.5);
    chevron->setPosition(side / 2, side / 2);
    chevron->setTint(dev::Color { 1, 1, 1, 1 });
    button->insert(chevron);
    // The handler holds the chevron weakly, so it does not keep the image alive; once the image is
    // gone a press changes no tint, but the action still runs.
    std::weak_ptr<dev::Image> weakIcon = chevron;
    button->setOnEvent([name, weakIcon](const dev::ButtonEvent& event) {
        handleNavButtonEvent(name, event.phase, [weakIcon](bool pressed) {
            if (auto icon = weakIcon.lock())
                icon->setTint(pressed ? lib::scaled(Globals.colours.white, 0.5) : dev::Color { 1, 1, 1, 1 });
        });
    });
    bar.insert(button);
    return button;
}

} // namespace

// The order matters twice. The classic column places the first entry at the bottom and works
// upwards, and the modern row places it at the left.
std::vector<menubar::tButtonDef> getFloorplanButtons()
{
    lib::ScopedTrace trace("getFloorplanButtons", kTag);
    const menubar::ButtonAction act = [](menubar::tSideBarButton& button) { performNavButtonAction(button.name); };
    const std::pair<const char*, const char*> defs[] = {
        { "cancel", "fp-cancel" }, { "sync", "fp-sync" },       { "reset", "fp-reset" }, { "level-down", "chevrondown" },
        { "level-up", "chevronup" }, { "number", "fp-numbers" }, { "open", "fp-open" },
    };
    std::vector<menubar::tButtonDef> out;
    // The texts are numbered downwards along the list, from 407 for "cancel" to 401 for "open".
    // Inserting or moving an entry therefore shifts the texts of those after it, unless their
    // numbers are changed too.
    int text = 407;
    for (const auto& [name, image] : defs) {
        menubar::tButtonDef def;
        def.name = name;
        def.text = language::get(text--);
        def.image = image;
        def.action = act;
        out.push_back(std::move(def));
    }
    return out;
}

// Keeps the configured height when seven buttons with their gaps fit, and otherwise takes an equal
// share of the shortfall from each. With height 80 the need is 80 * 1.0625 * 7 = 595; in a room of
// 525 each button loses 70 / 7 = 10 and becomes 70 high. The reckoning uses seven even where fewer
// buttons are placed.
double navButtonHeight()
{
    lib::ScopedTrace trace("navButtonHeight", kTag);
    const dev::Rect safe = lib::safeArea();
    double h = Globals.floorPlanButtonHeight;
    const double needed = (h + h * kGapShare) * kButtonCount;
    const bool wide = lib::contentArea().width > lib::contentArea().height;
    const double room = safe.height - Globals.topBarHeight - (wide ? 0 : kPortraitSpare);
    if (needed > room)
        h -= (needed - room) / kButtonCount;
    return h;
}

std::string levelLabel()
{
    lib::ScopedTrace trace("levelLabel", kTag);
    // The number is joined straight onto the text, so any space between them has to come from the
    // language entry.
    return language::get(86) + std::to_string(Globals.floorPlanLevel);
}

std::shared_ptr<dev::Group> createFloorPlanNavFunctionButtons()
{
    lib::ScopedTrace trace("createFloorPlanNavFunctionButtons", kTag);
    const auto defs = getFloorplanButtons();
    const double h = navButtonHeight();
    // The old bar goes before the new one is stored; otherwise the state would lose its reference
    // to a group that was never destroyed.
    removeNavBar();
    auto bar = dev::newGroup();
    bar->setName("floorPlanNavBar");
    const dev::Rect safe = lib::safeArea();
    // Positions run from the bottom up: with a safe area from 0 to 600 and height 70, the tops are
    // 530, 460, 390 and so on.
    double top = safe.y + safe.height - h;
    for (const auto& def : defs) {
        // A skipped level button does not move the position on, so the buttons after it close up
        // without a hole.
        if (levelFixed() && isLevelButton(def.name))
            continue;
        bar->insert(makeNavButton(def, Globals.floorPlanButtonSize, h, top));
        top -= h;
    }
    plan().floorPlanNavBar = bar;
    return bar;
}

std::shared_ptr<dev::Group> createFloorPlanNavFunctionButtonsZhush()
{
    lib::ScopedTrace trace("createFloorPlanNavFunctionButtonsZhush", kTag);
    auto& state = plan();
    auto defs = getFloorplanButtons();
    const dev::Rect safe = lib::safeArea();
    const dev::Rect content = lib::contentArea();
    // A fifth of the safe width each, so the five buttons left after the level buttons are taken
    // out fill the row exactly.
    const double w = 0.2 * safe.width;
    const double h = navButtonHeight();
    removeNavBar();
    lib::destroyAndClear(state.levelText);
    auto bar = dev::newGroup();
    bar->setName("floorPlanNavBar");
    // The level buttons leave the row because the top bar makes its own through levelButton.
    std::erase_if(defs, [](const menubar::tButtonDef& d) { return isLevelButton(d.name); });

    // The top bar with the level label between the two level buttons.
    const double s = std::min(w, h) / 2;
    // The strip is s high and s narrower than the safe area. With a safe width of 400 and h at 70,
    // w is 80, s is 35 and the strip is 365 wide, starting 8.75 below the top bar's height.
    const double centreX = content.x + content.width / 2;
    const double barTop = safe.y + Globals.topBarHeight + s * 0.25;
    auto topBar = dev::Rectangle::create(safe.width - s, s);
    topBar->setAnchor(0.5, 0);
    topBar->setPosition(centreX, barTop);
    topBar->setFill(lib::toColor(Globals.colours.newstyleDialogBg));
    topBar->setName("topBar");
    bar->insert(topBar);
    const double labelY = barTop + s / 2;
    state.levelText = dev::Text::create(levelLabel(), dev::Font { .family = "system", .size = kLabelFont }, 0, 0,
                                        dev::TextAlign::Center);
    state.levelText->setAnchor(0.5, 0.5);
    state.levelText->setPosition(centreX, labelY);
    state.levelText->setColor({ 1, 1, 1, 1 });
    state.levelText->setName("levelText");
    bar->insert(state.levelText);
    const double barLeft = centreX - (safe.width - s) / 2;
    const double barRight = centreX + (safe.width - s) / 2;
    // Each centre lies half a side in from the strip's end, so the square buttons sit flush with
    // its ends and fill its height.
    levelButton(*bar, "level-down", "appicons/chevrondown.png", s, { barLeft + s / 2, labelY });
    levelButton(*bar, "level-up", "appicons/chevronup.png", s, { barRight - s / 2, labelY });

    // The row of five along the bottom.
    const double top = safe.y + safe.height - h;
    double x = safe.x;
    for (const auto& def : defs) {
        auto button = makeNavButton(def, w, h, top);
        button->setX(x);
        bar->insert(button);
        x += w;
    }

    state.lastUpdateText = dev::Text::create(lastUpdateLabel(), dev::Font { .family = "system", .size = kLastUpdateFont },
                                             safe.width - 10, 0, dev::TextAlign::Center);
    // Anchored at its bottom centre on the row's top edge, so the text stands directly above the
    // buttons whatever its height.
    state.lastUpdateText->setAnchor(0.5, 1);
    state.lastUpdateText->setPosition(centreX, top);
    state.lastUpdateText->setColor({ 1, 1, 1, 1 });
    state.lastUpdateText->setName("lastUpdateText");
    bar->insert(state.lastUpdateText);
    state.floorPlanNavBar = bar;
    return bar;
}

} // namespace floorplan

// The return value is true only when the action was run, which happens on the Ended phase. The
// caller supplies the pressed look as a callback, and it may be empty.
bool handleNavButtonEvent(std::string_view name, dev::TouchPhase phase, const std::function<void(bool pressed)>& look)
{
    lib::ScopedTrace trace("handleNavButtonEvent", "FLOORPLAN");
    // The limit is one rather than zero because the plan holds a share of this counter itself
    // while it is counted; a second dialog blocks the buttons.
    if (Globals.nDialogsOnScreen > 1) {
        lib::print("ignoring keypress due to dialog");
        return false;
    }
    if (dev::hasPlatform())
        dev::platform().screen().releaseAllFocus();
    if (phase == dev::TouchPhase::Ended) {
        // The normal look is restored before the action, so it does not depend on what the action
        // does to the button.
        if (look)
            look(false);
        performNavButtonAction(name);
        return true;
    }
    if (look)
        look(true);
    return false;
}
