// The main menu bar, the sidebars and the button object they are made of.
#include "orderscreen/newMenuBar.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/programming/programming.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/screenobjects.h"

#include <algorithm>
#include <cctype>
#include <cmath>

// One sidebar is appended per menu of customMenu, in the same order and even when it holds no
// button, so entry i here belongs to customMenu[i]. setOrderMenu relies on that pairing.
std::vector<DisplayRef> g_tToolBars;

namespace menubar {

namespace {

constexpr const char* kTag = "MENUBAR2";
constexpr const char* kFallbackIcon = "InfoButtonIcon.png";
constexpr const char* kSettingsFile = "GlobalSettings.xml";

// currentStyle fills this by position, so a change in the order of the fields must be made there
// too.
struct Style {
    dev::Color background;
    dev::Color border;
    double borderWidth;
    dev::Color unpressed;
    dev::Color pressed;
};

// The tint of icons loaded without a button: the unpressed colour of the last style used.
dev::Color g_lastUnpressed { 1, 1, 1, 1 };
// Until createSideBarButton has run once, loadButtonIcon takes its tint from
// Globals.unPressedColour instead.
bool g_lastUnpressedSet = false;
// A write of the menu file that fails is shown to the user once a run.
bool g_writeFailureShown = false;

// Read from Globals at each call. A button copies its two text and icon colours when it is made,
// so a later change of settings reaches only buttons built afterwards.
Style currentStyle()
{
    const auto& g = Globals;
    if (g.newStyleButtons)
        return { lib::toColor(g.toolbarButtonBackgroundColour), lib::toColor(g.toolbarButtonBorderColour), 0,
                 lib::toColor(g.unPressedColour), lib::toColor(g.pressedColour) };
    return { lib::toColor(g.colours.darkgray), lib::toColor(g.toolbarButtonBorderColour), 2,
             lib::toColor(g.colours.varnoyBlue), lib::toColor(g.colours.white) };
}

double barTop()
{
    // The bar and the sidebars both measure from this line, which is what makes them meet. With a
    // safe area at y 20, 700 high, and buttons 60 high, it is 660.
    const dev::Rect safe = lib::safeArea();
    return safe.y + safe.height - Globals.nToolbarButtonHeight;
}

bool isIndex(int index)
{
    // Menu orders count from 1, so callers subtract 1 before indexing the catalogue. The lower
    // bound is tested first, so a negative number never reaches the unsigned cast, where it would
    // become huge.
    return index >= 1 && static_cast<std::size_t>(index) <= kCatalogueSize;
}

void reportWriteFailure(const std::string& error)
{
    // After the first alert, later failures in the same run pass silently until resetState clears
    // the flag.
    if (g_writeFailureShown)
        return;
    g_writeFailureShown = true;
    lib::showAlert({ .title = language::get(65),
                     .msg = "The menu layout could not be saved (" + Globals.customMenuFile + "): " + error,
                     .buttons = std::vector<std::string> { "OK" },
                     .handler = {} });
}

// The show flags and the legacy mark as the first menu file wants them; the settings file is
// written only when what it would hold has changed.
void switchFromLegacySidebar()
{
    auto& g = Globals;
    // The list holds addresses, so the loop sets the members of Globals themselves and not copies
    // of them.
    for (bool* flag : { &g.showCancelButton, &g.showFinalSendButton, &g.showCashButton, &g.showOpenTableButton,
                        &g.showTableSendButton, &g.showPrintBillButton, &g.showAddItemButton, &g.showSubItemButton,
                        &g.showLineCorrectButton, &g.showToggleButton, &g.showMultiplyButton, &g.showSetSeatButton,
                        &g.showTextMessageButton, &g.showPresetMessageButton, &g.showCategoryShiftButton,
                        &g.showDiscountPercentButton, &g.showDiscountAmountButton, &g.showCurrentSeatButton })
        *flag = true;
    g.legacySideBars = true;
    // Compared after the flags are set, so the text describes the new state. A settings file that
    // cannot be read counts as changed and is written.
    auto onDisk = dev::files().read(dev::Folder::Documents, kSettingsFile);
    // A failed write is printed; the flags hold for this run and are written at the next save.
    if (!onDisk || *onDisk != g.SettingsFileText())
        (void)g.WriteGlobalSettingsToDisk();
}

// Decides what customMenu holds before anything is built: the menu file if it loads, otherwise the
// defaults, which are then saved as the new file.
void chooseMenus()
{
    if (checkMenuFile()) {
        Globals.legacySideBars = false;
        // A file that exists but is rejected falls through to the defaults below, where
        // switchFromLegacySidebar turns legacySideBars back on.
        if (loadMenuFile()) {
            // A key the settings made usable since the file was written must be reachable.
            if (joinUsableFinaliseKeys(customMenu, removedFinaliseKeys))
                if (dev::Status st = saveMenuFile(); !st)
                    reportWriteFailure(st.error());
            return;
        }
    }
    // Cleared before the save, because the removed keys are stored with the menus and the old list
    // does not belong to fresh defaults.
    removedFinaliseKeys.clear();
    customMenu = customFromLegacy();
    // A failed save does not stop the start: customMenu is already filled and the bar is built
    // from memory.
    if (dev::Status st = saveMenuFile(); !st)
        reportWriteFailure(st.error());
    switchFromLegacySidebar();
}

bool isSafeIconName(const std::string& name)
{
    // The empty test comes first because front() on an empty string is undefined.
    if (name.empty() || name.front() == '.')
        return false;
    // Slashes, backslashes and colons are not in the accepted set, so a name with a path in it is
    // refused. The parameter is unsigned char because isalnum is undefined for negative values.
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ' ';
    }) && name.find("..") == std::string::npos;
}

void swallowTaps(dev::DisplayObject& object)
{
    object.addTapListener([](const dev::TapEvent&) { return true; });
}

std::shared_ptr<tSideBarButton> makeButtonAt(tButtonDef definition, double x)
{
    // createSideBarButton puts the button at the right edge of the safe area; only x is replaced
    // here, while y stays as the definition gave it.
    auto button = createSideBarButton(definition);
    button->setX(x);
    return button;
}

} // namespace

// Only drops references and values; it detaches nothing from the screen. Taking down a bar that is
// still shown is the work of destroyMenuBar.
void resetState()
{
    g_lastUnpressed = { 1, 1, 1, 1 };
    g_lastUnpressedSet = false;
    g_writeFailureShown = false;
    defaultMenu.clear();
    customMenu.clear();
    g_tToolBars.clear();
}

// ---- the button object ----

std::shared_ptr<tSideBarButton> tSideBarButton::create()
{
    return std::shared_ptr<tSideBarButton>(new tSideBarButton());
}

void tSideBarButton::toggle(std::optional<bool> state)
{
    if (!m_canToggle)
        return;
    // With an argument the call can be repeated without effect: toggle(true) twice leaves it true,
    // while toggle() twice returns to the start. Visibility is set even when the state is
    // unchanged, which createSideBarButton uses to apply the initial state.
    toggledState = state ? *state : !toggledState;
    if (icon)
        icon->setVisible(!toggledState);
    if (altIcon)
        altIcon->setVisible(toggledState);
}

void tSideBarButton::setPressed()
{
    if (icon)
        icon->setTint(pressedColour);
    if (txtObj)
        txtObj->setColor(pressedColour);
    pressed = true;
}

void tSideBarButton::setUnPressed()
{
    pressed = false;
    if (icon)
        icon->setTint(unpressedColour);
    if (txtObj)
        txtObj->setColor(unpressedColour);
}

double slotWidth(double safeWidth, std::size_t menus)
{
    // One or two menus get a third of the width each rather than stretching across the bar. The
    // same branch keeps an empty menu list from dividing by zero.
    const double divisor = menus <= 2 ? 3.0 : static_cast<double>(menus);
    // Rounds to the nearest whole number: 1024 wide gives 341 for two menus (341.33) and 171 for
    // six (170.67).
    return std::floor(safeWidth / divisor + 0.5);
}

std::string resolveIconName(const std::optional<std::string>& name)
{
    std::string n = name.value_or("");
    if (!name || n.empty()) {
        lib::print("WARNING: button icon without a name; " + std::string(kFallbackIcon) + " instead");
        n = kFallbackIcon;
    }
    // An .svg ending is swapped for .png: "Cash.svg" becomes "Cash" and then "Cash.png", the same
    // file that plain "Cash" leads to.
    if (lib::endswith(n, ".svg"))
        n.resize(n.size() - 4);
    std::string file = lib::endswith(n, ".png") ? n : n + ".png";
    // Only our own icons: a name cannot reach outside the folder, and one we do not ship
    // shows the fallback.
    const bool known = isSafeIconName(file) && dev::hasPlatform()
        && dev::files().exists(dev::Folder::Resources, "appicons/" + file);
    if (!known) {
        // The fallback is returned without a check that it exists, and this test keeps the warning
        // from telling the reader to use the fallback instead of itself.
        if (file != kFallbackIcon)
            lib::print("WARNING: no icon " + file + " in our set; " + std::string(kFallbackIcon) + " instead");
        file = kFallbackIcon;
    }
    return "appicons/" + file;
}

std::shared_ptr<dev::Image> loadButtonIcon(dev::Group* group, const std::optional<std::string>& name)
{
    auto image = dev::Image::create(resolveIconName(name));
    const double h = Globals.nSideBarButtonIconHeight;
    // Keeps the proportions: a 60 by 40 picture at height 20 becomes 30 wide. A picture that
    // reports no height is made square, which avoids a division by zero.
    const double w = image->naturalHeight() > 0 ? image->naturalWidth() * h / image->naturalHeight() : h;
    image->setSize(w, h);
    image->setPosition(Globals.nSidebarButtonIconXOffset, Globals.nSidebarButtonIconYOffset);
    image->setTint(g_lastUnpressedSet ? g_lastUnpressed : lib::toColor(Globals.unPressedColour));
    // Without a group the image has no parent yet, and the caller must insert it.
    if (group)
        group->insert(image);
    return image;
}

void ResizeSquareIcon(dev::DisplayObject* object, std::optional<double> width, std::optional<double> height)
{
    if (!object || !width || !height || object->width() <= 0 || object->height() <= 0)
        return;
    // One factor serves both directions, so proportions are kept. It is taken from the smaller
    // target side, which suits square objects: 20 by 20 into 50 by 30 gives 1.5, so 30 by 30.
    const double factor = *width < *height ? *width / object->width() : *height / object->height();
    if (auto* image = dynamic_cast<dev::Image*>(object))
        image->setSize(image->width() * factor, image->height() * factor);
    else
        object->setScale(object->xScale() * factor, object->yScale() * factor);
}

std::shared_ptr<tSideBarButton> createSideBarButton(const tButtonDef& def)
{
    lib::ScopedTrace trace("createSideBarButton", kTag);
    const double w = def.width.value_or(Globals.nToolbarButtonWidth);
    const double h = def.height.value_or(Globals.nToolbarButtonHeight);
    const double f = def.fontsize.value_or(Globals.toolbarButtonFontSize);
    const Style style = currentStyle();
    // Building a button also writes to shared state: this border width, and the tint below. The
    // tint must be stored before the icons load, since loadButtonIcon reads it.
    Globals.nToolbarButtonBorderWidth = style.borderWidth;
    g_lastUnpressed = style.unpressed;
    g_lastUnpressedSet = true;

    const dev::Rect safe = lib::safeArea();
    auto button = tSideBarButton::create();
    button->setPosition(std::floor(safe.x + safe.width - w), def.y);
    button->setName(def.name);
    button->name = def.name;
    button->tag = def.tag;
    button->isFloorplan = def.isFloorplan;
    button->pressed = false;
    button->pressedColour = style.pressed;
    button->unpressedColour = style.unpressed;

    // Made before the icons and the label so that it lies beneath them. Children are placed in the
    // button's own coordinates, from 0 to w and 0 to h.
    auto background = dev::newRect(button.get(), 0, 0, w, h);
    background->setFill(style.background);
    background->setStroke(style.border, style.borderWidth);
    button->background = background;

    // This also decides whether the button reacts to touch, so a definition without an image is
    // inert even if it has a handler or an action.
    const bool hasImage = !def.image.empty() && def.name != "BLANK";
    const bool icons = Globals.nToolbarButtonIcons;
    if (hasImage && icons) {
        auto placeIcon = [&](const std::string& image) {
            auto icon = loadButtonIcon(button.get(), image);
            if (Globals.scaleIcons)
                ResizeSquareIcon(icon.get(), 0.5 * w, 0.5 * h);
            icon->setAnchor(0.5, 0.5);
            // The centre sits at three eighths of the height, for example at 30 of 80, which
            // leaves the lower part to the label.
            icon->setPosition(0.5 * w, 0.375 * h);
            return icon;
        };
        button->icon = placeIcon(def.image);
        button->toggledState = def.toggledState;
        if (def.altImage) {
            button->altIcon = placeIcon(*def.altImage);
            button->altIcon->setVisible(false);
            // Must be set before the call to toggle, which returns at once while it is false.
            button->m_canToggle = true;
            button->toggle(button->toggledState);
        }
    }
    // Tests the image and not the icon setting, so buttons shown as text only still work.
    if (hasImage) {
        if (def.handler) {
            button->addTouchListener(def.handler);
        } else {
            button->addTouchListener([](const dev::TouchEvent& e) { return MA::sidebarButtonTouch(e); });
        }
    } else {
        button->addTouchListener([](const dev::TouchEvent&) { return true; });
    }
    swallowTaps(*button);

    std::string label = def.text == "(Blank!)" ? std::string() : def.text;
    // An unset or empty fixed character leaves the definition's own text in place.
    if (def.fixcharacter) {
        if (auto fixed = fixedCharacter(static_cast<std::size_t>(*def.fixcharacter)); fixed && !fixed->empty())
            label = *fixed;
    }
    const double wrap = std::floor(0.95 * w);
    dev::Font font { "system", icons ? f : std::floor(f), false };
    auto text = dev::Text::create(label, font, wrap, 0, dev::TextAlign::Center);
    // No more of a label than the button's height is ever laid out, however long the text.
    text->setMaxHeight(h);
    text->setColor(style.unpressed);
    if (icons && button->icon) {
        // A label that wraps under a small icon shrinks until it is no taller than 0.6 of it.
        const double limit = 0.6 * button->icon->height();
        if (text->height() > limit) {
            // One too long to fit even at the smallest size the steps reach takes that size
            // at once, rather than being laid out again at every step down to it.
            dev::Font smallest = font;
            // Takes the same 0.95 steps as the shrinking loop further down, so the size tried here
            // is exactly the last one that loop could reach.
            while (smallest.size > 1)
                smallest.size *= 0.95;
            text->setFont(smallest);
            // If the smallest size fits, the full size is restored so that the loop below can stop
            // at the largest step that fits, for example 12, 11.4, 10.83.
            if (text->height() <= limit)
                text->setFont(font);
            else
                font = smallest;
        }
        while (text->height() > limit && font.size > 1) {
            font.size *= 0.95;
            text->setFont(font);
        }
    }
    // With icons the bottom of the label is fixed at 0.925 of the height, so longer labels grow
    // upwards: at height 80 a label 16 high starts at 58. Without icons it is centred.
    if (icons)
        text->setPosition(0.5 * w - wrap / 2, 0.925 * h - text->height());
    else
        text->setPosition(0.5 * w - wrap / 2, 0.5 * h - text->height() / 2);
    button->insert(text);
    button->txtObj = text;

    if (def.ID)
        button->ID = def.ID;
    if (def.action)
        button->action = def.action;
    // Comes last because it colours the icon and the label, which must both exist by now.
    button->setUnPressed();
    return button;
}

// ---- the bar ----

DisplayRef createMenuBar()
{
    lib::ScopedTrace trace("createMenuBar", kTag);
    // An earlier bar is taken down first, so a second call replaces it. This happens before the
    // stage test, so a call without a stage still removes the old bar.
    if (g_tOrderScreen.menuBarGroup)
        destroyMenuBar();
    g_tToolBars.clear();
    dev::Group* stage = lib::stage();
    if (!stage) {
        return nullptr;
    }
    auto bar = dev::newGroup();
    dlgs::insertBelowDialogs(bar);
    bar->setName("menuBarGroup");
    g_tOrderScreen.menuBarGroup = bar;
    // Both builders below read customMenu, so it must be settled first. setOrderMenu in turn needs
    // the finished sidebars.
    chooseMenus();
    createMainMenuBar(*bar);
    createSideBars();
    for (const auto& sidebar : g_tToolBars)
        sidebar->setVisible(false);
    setOrderMenu();
    // The receipt buttons show the setting as it stands; nothing is written for it.
    dev::loop().setTimeout(1, [] { MA::showReceiptState(); });
    return bar;
}

void createMainMenuBar(dev::Group& group)
{
    lib::ScopedTrace trace("createMainMenuBar", kTag);
    const dev::Rect safe = lib::safeArea();
    const dev::Rect visible = lib::visibleArea();
    const double H = Globals.nToolbarButtonHeight;
    const double top = barTop();
    const double f = Globals.nToolbarButtonIcons ? Globals.toolbarButtonFontSize
                                                 : std::floor(1.5 * Globals.toolbarButtonFontSize);
    const std::size_t n = customMenu.size();
    const double W = slotWidth(safe.width, n);
    // Stored as the default width for buttons whose definition gives none.
    Globals.nToolbarButtonWidth = W;
    std::vector<tButtonDef> catalogue;
    for (std::size_t i = 1; i <= n; ++i) {
        const tMenuDef& menu = customMenu[i - 1];
        // Menu 1 ends at the right edge and the rest run leftwards: with a safe area from 0 to
        // 1000 and five slots of 200, x is 800, 600 and so on down to 0.
        const double x = safe.x + safe.width - W * static_cast<double>(i);
        tButtonDef def;
        // A menu with a single entry can put that catalogue button straight on the bar, keeping
        // its own action, handler and ID. The catalogue is built only when the first such menu
        // turns up.
        if (menu.order.size() == 1 && Globals.bCondenseSingleButtonToolbar) {
            if (catalogue.empty())
                catalogue = getAllButtons();
            const int index = menu.order.front();
            if (isIndex(index)) {
                def = catalogue[static_cast<std::size_t>(index) - 1];
            } else {
                // An index that names nothing keeps its slot, as an empty tile.
                def.name = "BLANK";
            }
            def.width = W - 1;
        } else {
            def.name = menu.name;
            def.label = menu.label;
            def.text = menu.text;
            def.image = menu.image;
            def.handler = MA::thisToolbarButtonTouch;
            // The menu number, which is one more than the index of its sidebar in g_tToolBars.
            def.ID = static_cast<int>(i);
            def.width = W;
        }
        def.height = H;
        def.fontsize = f;
        def.y = top;
        group.insert(makeButtonAt(def, x));
    }
    // Made higher than the buttons by the difference between the visible and the safe height, so
    // the colour runs on past the lower edge of the safe area.
    auto background = dev::Rectangle::create(visible.width, H + std::abs(visible.height - safe.height));
    background->setPosition(visible.x, top);
    background->setFill(currentStyle().background);
    background->setName("menuBarBackground");
    // Index 0 puts it behind the buttons, which were inserted first.
    group.insert(std::size_t { 0 }, background);
}

void createSideBars()
{
    lib::ScopedTrace trace("createSideBars", kTag);
    const std::vector<tButtonDef> catalogue = getAllButtons();
    const dev::Rect safe = lib::safeArea();
    const double H = Globals.nToolbarButtonHeight;
    const double top = barTop();
    // Becomes the length of the longest order list, hidden and unknown entries included. Starting
    // at 1 keeps the division below from meeting zero when there are no menus or only empty ones.
    std::size_t k = 1;
    for (const tMenuDef& m : customMenu)
        k = std::max(k, m.order.size());
    double h = H;
    const double room = safe.height - H - Globals.topBarHeight;
    // One height serves every sidebar, so the longest decides: 12 entries of 60 need 720, and with
    // room for 600 they shrink to 50 each.
    if (H * static_cast<double>(k) > room)
        h = room / static_cast<double>(k);
    for (const tMenuDef& menu : customMenu) {
        auto sidebar = dev::newGroup();
        dlgs::insertBelowDialogs(sidebar);
        sidebar->setName("sidebar " + menu.name);
        int slot = 1;
        // Walks from the last entry upwards, slot 1 standing on the bar. An unknown index leaves a
        // gap, whereas a hidden button takes no slot: for 3, 99, 5 the buttons land in slots 3 and
        // 1, with slot 2 empty.
        for (auto it = menu.order.rbegin(); it != menu.order.rend(); ++it) {
            if (!isIndex(*it)) {
                ++slot;
                continue;
            }
            tButtonDef def = catalogue[static_cast<std::size_t>(*it) - 1];
            if (!def.showButton)
                continue;
            def.width = Globals.nSidebarButtonWidth;
            def.height = h;
            def.y = top - h * slot;
            sidebar->insert(createSideBarButton(def));
            ++slot;
        }
        g_tToolBars.push_back(sidebar);
    }
}

void setOrderMenu()
{
    // Reset first, so that without a flagged menu there is no order sidebar. If several menus
    // carry the flag, the last one wins.
    g_tOrderScreen.orderToolBar.reset();
    for (std::size_t i = 0; i < customMenu.size() && i < g_tToolBars.size(); ++i)
        if (customMenu[i].openBigSaleWindow)
            g_tOrderScreen.orderToolBar = g_tToolBars[i];
}

void destroyMenuBar()
{
    lib::ScopedTrace trace("destroyMenuBar", kTag);
    // The cast gives null when there is no bar, so the call is harmless then and still clears the
    // sidebars.
    if (auto* bar = dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get())) {
        while (bar->numChildren() > 0) {
            // The reference keeps the child alive until its listeners are gone and it has left the
            // group. The count is read afresh each round, since every removal shortens the list.
            DisplayRef child = bar->childPtr(bar->numChildren() - 1);
            child->removeAllListeners();
            child->removeSelf();
        }
        bar->removeSelf();
    }
    g_tOrderScreen.menuBarGroup.reset();
    for (auto it = g_tToolBars.rbegin(); it != g_tToolBars.rend(); ++it) {
        auto* sidebar = dynamic_cast<dev::Group*>(it->get());
        if (!sidebar)
            continue;
        while (sidebar->numChildren() > 0) {
            DisplayRef child = sidebar->childPtr(sidebar->numChildren() - 1);
            child->removeAllListeners();
            child->removeSelf();
        }
        sidebar->removeSelf();
    }
    g_tToolBars.clear();
    // This is a second reference to one of the sidebars and must be dropped too, or it would still
    // point at one that has been taken down.
    g_tOrderScreen.orderToolBar.reset();
}

} // namespace menubar
