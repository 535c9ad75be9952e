// The price-shift toolbar of an open level, the separate back button and the back action.
#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "device/button.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/screenobjects.h"
#include "sale/sale.h"

#include <array>
#include <cstdio>

// The entries of the toolbar last built. Destroying the toolbar leaves them here, and each
// button's touch listener works on its own copy, so replacing the list does not disturb a button.
std::vector<kb::tToolbarEntry> tToolBarOptions;

namespace kb {

namespace {

constexpr const char* kTag = "KEYBOARD";

// Levels count from 1, except that a lone group is level 0. With three groups, level 3 gives
// groups[2] while 0 and 4 give none; with one group, level 1 gives none.
std::optional<tProductGroup> groupOfLevel(int level)
{
    if (!g_tGroups)
        return std::nullopt;
    const tGroupList groups = g_tGroups->groups();
    if (groups.size() == 1)
        return level == 0 ? std::optional(groups.front()) : std::nullopt;
    if (level >= 1 && static_cast<std::size_t>(level) <= groups.size())
        return groups[static_cast<std::size_t>(level) - 1];
    return std::nullopt;
}

// A key's product number; none when it is missing, not a number or 0.
std::optional<long long> numberOf(const tGroupKey& key)
{
    // An empty optional compares unequal to 0, so a missing number passes through as none.
    const auto number = key.number();
    return number == 0 ? std::nullopt : number;
}

// Stripping first keeps the padding at two spaces a side whatever the label brought along; the
// button's name is stripped again later.
std::string padded(const std::string& label)
{
    return "  " + lib::strip(label) + "  ";
}

void applyToolbarColours(menubar::tSideBarButton& b, const tToolbarEntry& e, bool pressed)
{
    if (b.background) {
        b.background->setFill(pressed ? e.fillColor.pressed : e.fillColor.normal);
        if (e.strokeColor)
            b.background->setStroke(pressed ? e.strokeColor->pressed : e.strokeColor->normal, e.strokeWidth);
    }
    if (b.txtObj)
        b.txtObj->setColor(pressed ? e.labelColor.pressed : e.labelColor.normal);
}

} // namespace

// Without a level the list is empty; with one it holds at least the back entry, which has to come
// last because the layout gives the last button its own place and width.
std::vector<tToolbarEntry> toolbarEntries(std::optional<int> level)
{
    std::vector<tToolbarEntry> entries;
    if (!level)
        return entries;
    std::array<std::optional<std::string>, 5> shiftLabels;  // by shift 2 to 4
    // With the shifts hidden the labels stay empty, which leaves only the back button.
    if (!Globals.bHideMenuGroupShifts) {
        if (const auto group = groupOfLevel(*level)) {
            for (std::size_t i = 0; i < group->numChildren(); ++i) {
                const tGroupKey child = group->child(i);
                const auto number = numberOf(child);
                if (!number || child.kind() != tGroupKeyKind::Product)
                    continue;
                const tPLU* plu = findPLU(*number);
                if (!plu) {
                    lib::print("Product plu " + std::to_string(*number) + " does not exist");
                    continue;
                }
                const std::optional<double> qty[] = { plu->Qty2, plu->Qty3, plu->Qty4 };
                for (int s = 2; s <= 4; ++s) {
                    const auto& q = qty[s - 2];
                    // The first product in the group with a quantity for a shift names that shift,
                    // and later products only fill gaps. If the first has Qty2 of 0 and the second
                    // has 6, the label for shift 2 comes from the second.
                    if (!q || *q == 0 || shiftLabels[static_cast<std::size_t>(s)])
                        continue;
                    std::string label = GetPluAltText(static_cast<int>(*number), s).value_or("");
                    // Without an alternative text the quantity itself is shown with two decimals,
                    // so 0.5 becomes "@0.50".
                    if (label.empty()) {
                        char buffer[64];
                        std::snprintf(buffer, sizeof buffer, "@%2.2f", *q);
                        label = buffer;
                    }
                    shiftLabels[static_cast<std::size_t>(s)] = label;
                }
            }
        }
    }
    const bool modern = Globals.newStyleButtons;
    const auto& c = Globals.colours;
    tToolbarEntry style;
    style.labelColor = { { 1, 1, 1, 1 }, { 0, 0, 0, 1 } };
    if (modern) {
        style.fillColor = { lib::toColor(c.newstyleButtonBackground), lib::toColor(c.newstyleButtonBackgroundTouched) };
        style.strokeColor = dev::ColorPair { lib::toColor(c.newstyleDialogDarkBg), lib::toColor(c.newstyleDialogDarkBg) };
        style.strokeWidth = 2;
    } else {
        style.fillColor = { lib::toColor(c.topInfoBarBackground), { 0, 0, 0, 1 } };
    }
    // Shifts without a label leave no gap: with labels for 2 and 4 only, their buttons stand side
    // by side.
    for (int s = 2; s <= 4; ++s) {
        const auto& label = shiftLabels[static_cast<std::size_t>(s)];
        if (!label)
            continue;
        tToolbarEntry e = style;
        e.label = padded(*label);
        // The tag ends up on the button that the release event names as its target, which lets one
        // handler serve every shift.
        e.tag = s;
        e.onRelease = [](const dev::TouchEvent& event) { MA::atShiftButtonTouch(event); };
        entries.push_back(std::move(e));
    }
    tToolbarEntry back = style;
    back.label = padded(language::get(188));
    back.onRelease = [](const dev::TouchEvent&) {
        if (Globals.nDialogsOnScreen > 0)
            return;
        PressBackButton();
    };
    if (modern)
        back.icon = "BackButtonIcon";
    entries.push_back(std::move(back));
    return entries;
}

// The old toolbar goes first in every case, so a call without a level just removes it.
void createFloatingMenuToolbar(std::optional<int> level)
{
    lib::ScopedTrace trace("createFloatingMenuToolbar", kTag);
    destroyFloatingMenuToolbar();
    if (level) {
        tToolBarOptions = toolbarEntries(level);
        const dev::Rect safe = lib::safeArea();
        // The row's lower edge lies one bar height above the bottom of the safe area: with that
        // bottom at 800 and H of 50, the buttons span 700 to 750.
        const double H = Globals.nToolbarButtonHeight;
        // The back button at the right end stands in the sidebars' column and is no wider
        // than it: where a bar button is wider (landscape), an open sidebar would otherwise
        // leave a strip of it showing beside its lower buttons.
        MenuToolbar = createHorizontalFloatingButtons(tToolBarOptions, safe.x, safe.y + safe.height - H, safe.width, H,
                                                      Globals.nToolbarButtonWidth, Globals.nSidebarButtonWidth);
        dlgs::insertBelowDialogs(MenuToolbar);
    }
}

DisplayRef createHorizontalFloatingButtons(const std::vector<tToolbarEntry>& entries, double left, double bottom,
                                           double totalWidth, double buttonHeight, double buttonWidth,
                                           std::optional<double> lastButtonWidth)
{
    auto group = dev::newGroup();
    group->setName("MenuToolbar");
    const std::size_t k = entries.size();
    // Leaving here also keeps the width calculation below from dividing by zero.
    if (k == 0)
        return group;
    const double radius = Globals.pluButtonsRoundedCorners ? 8 : 0;
    double buttonsWidth = buttonWidth;
    // Buttons shrink evenly when the full width cannot hold them: four of 100 in a width of 320
    // become 80 each.
    if (totalWidth / static_cast<double>(k) < buttonsWidth) {
        buttonsWidth = totalWidth / static_cast<double>(k);
        lib::print("Squashed Toolbar");
    }
    for (std::size_t i = 1; i <= k; ++i) {
        const tToolbarEntry& entry = entries[i - 1];
        auto button = menubar::tSideBarButton::create();
        button->name = lib::strip(entry.label);
        button->tag = entry.tag;
        // All but the last button are packed from the left, and the last is aligned to the right
        // end. With three buttons of 80 in 320 from 0, the right edges are 80, 160 and 320,
        // leaving a gap before the last.
        const double right = i < k ? left + static_cast<double>(i) * buttonsWidth : left + totalWidth;
        const double bw = i == k && lastButtonWidth && *lastButtonWidth > 0 ? std::min(*lastButtonWidth, buttonsWidth)
                                                                             : buttonsWidth;
        button->setPosition(right - bw, bottom - buttonHeight);
        std::shared_ptr<dev::Rectangle> background;
        if (radius > 0)
            background = dev::newRoundedRect(button.get(), 0, 0, bw, buttonHeight, radius);
        else
            background = dev::newRect(button.get(), 0, 0, bw, buttonHeight);
        button->background = background;
        auto label = dev::Text::create(entry.label, { "system", Globals.toolbarButtonFontSize, true }, bw, 0,
                                       dev::TextAlign::Center);
        double labelTop = (buttonHeight - label->height()) / 2;
        // The label moves down by three quarters of the icon's height and the icon stands on its
        // top edge. For a button of 60, a label of 20 and an icon of 24, the label's top goes from
        // 20 to 38 and the icon spans 14 to 38.
        if (entry.icon) {
            auto icon = menubar::loadButtonIcon(button.get(), *entry.icon);
            icon->setTint(entry.labelColor.normal);
            labelTop += 0.75 * icon->height();
            icon->setAnchor(0.5, 1);
            icon->setPosition(bw / 2, labelTop);
            button->icon = icon;
        }
        label->setPosition(0, labelTop);
        button->insert(label);
        button->txtObj = label;
        button->pressedColour = entry.labelColor.pressed;
        button->unpressedColour = entry.labelColor.normal;
        applyToolbarColours(*button, entry, false);

        // The listener outlives this call, so it keeps a copy of the entry. It holds the button
        // weakly, since a strong pointer stored in the button's own listener would keep the button
        // alive for good.
        const tToolbarEntry copy = entry;
        std::weak_ptr<menubar::tSideBarButton> weak = button;
        button->addTouchListener([copy, weak](const dev::TouchEvent& event) {
            auto self = weak.lock();
            if (!self)
                return true;
            auto& screen = dev::platform().screen();
            const bool inside = self->contentBounds().contains(event.pos);
            switch (event.phase) {
            case dev::TouchPhase::Began:
                // Focus keeps this touch coming here after the finger slides off, so both Ended
                // and Cancelled must release it.
                screen.setFocus(self.get(), event.id);
                applyToolbarColours(*self, copy, true);
                break;
            case dev::TouchPhase::Moved:
                // Sliding off shows the button as unpressed, and sliding back on shows it pressed
                // again.
                applyToolbarColours(*self, copy, inside);
                break;
            case dev::TouchPhase::Ended:
                // Focus and colours are settled before the handler runs, because the handler may
                // take the toolbar away; self keeps the button alive until the listener returns.
                screen.releaseFocus(event.id);
                applyToolbarColours(*self, copy, false);
                // Lifting the finger outside the button drops the press without running the
                // action.
                if (inside && copy.onRelease) {
                    dev::TouchEvent released = event;
                    released.target = self.get();
                    copy.onRelease(released);
                }
                break;
            case dev::TouchPhase::Cancelled:
                screen.releaseFocus(event.id);
                applyToolbarColours(*self, copy, false);
                break;
            }
            return true;
        });
        button->addTapListener([](const dev::TapEvent&) { return true; });
        group->insert(button);
    }
    return group;
}

void destroyFloatingMenuToolbar()
{
    lib::destroyAndClear(MenuToolbar);
}

// The button is returned and not stored here, while PressBackButton hides whichever one
// g_backButton holds. Without a stage the result is null.
DisplayRef createBackButton()
{
    lib::ScopedTrace trace("createBackButton", kTag);
    dev::Group* stage = lib::stage();
    if (!stage) {
        return nullptr;
    }
    dev::ButtonOptions o;
    o.label = language::get(188);
    o.width = Globals.nButtonWidth;
    o.height = Globals.nButtonHeight;
    o.cornerRadius = Globals.pluButtonsRoundedCorners ? 8 : 0;
    o.font = { "system", Globals.toolbarButtonFontSize, true };
    o.labelColor = { { 1, 1, 1, 1 }, { 0, 0, 0, 1 } };
    // The fill is the same in both states, so a press shows only in the label and the border.
    o.fillColor = { dev::Color::grey(0.2), dev::Color::grey(0.2) };
    o.strokeColor = dev::ColorPair { dev::Color::grey(0.4), dev::Color::grey(0.2) };
    o.strokeWidth = 2;
    auto button = dev::Button::create(o);
    button->setName("backButton");
    const dev::Rect safe = lib::safeArea();
    // Flush with the right of the safe area and 5 above a toolbar's height from its bottom: with
    // the bottom at 800, a toolbar height of 50 and a button height of 60, it spans 685 to 745.
    button->setPosition(safe.right() - o.width, safe.bottom() - (Globals.nToolbarButtonHeight + 5) - o.height);
    button->setOnRelease([](const dev::ButtonEvent&) {
        if (Globals.nDialogsOnScreen > 0)
            return;
        PressBackButton();
    });
    dlgs::insertBelowDialogs(button);
    return button;
}

// Both back buttons end here. An open dialog blocks the whole action; otherwise the shift returns
// to 1 even when no level is open, and the rest is done only for an open level.
void PressBackButton()
{
    if (Globals.nDialogsOnScreen > 0)
        return;
    lib::ScopedTrace trace("PressBackButton", kTag);
    // Read before unshowKeyboard runs, so the steps after it do not depend on what that call does
    // to nCurrentScreen.
    const bool levelWasOpen = Globals.nCurrentScreen.has_value();
    if (levelWasOpen)
        unshowKeyboard(false);
    g_tCurrentSale.nCurrentAtShift = 1;
    if (levelWasOpen) {
        if (g_backButton)
            g_backButton->setVisible(false);
        if (GroupsGroup)
            GroupsGroup->setVisible(true);
        up::orderWindows();
    }
}

} // namespace kb
