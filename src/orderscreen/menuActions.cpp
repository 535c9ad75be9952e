// The menu action frame and the clerk and terminal actions.
#include "orderscreen/menuActions.h"
#include "orderscreen/press.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"
#include "orderscreen/infoarea.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/salewindow.h"
#include "orderscreen/screenobjects.h"
#include "sale/clerks.h"
#include "sale/sale.h"

#include <optional>

namespace MA {

namespace {

// Turns touches on the menu bar and its sidebars into sidebar changes and into the sign-on,
// sign-off, settings, sync and receipt actions. The release of a bar button leads through
// thisToolbarButtonTouch to setCurrentSidebar, while the release of a sidebar button runs the
// action stored in that button. buttonChecks decides whether a touch may go on, and an action
// further in can ask it again with a wider scope. The functions share their state through Globals,
// where nCurrentSideBar follows the visible sidebar, and through the colours and access code
// counters below.
constexpr const char* kTag = "MENUACTIONS ";

// The press feedback's colours, set by setAllUnpressed for the look in use.
dev::Color g_pressedColour { 86 / 255.0, 183 / 255.0, 230 / 255.0, 1 };
dev::Color g_unpressedColour { 1, 1, 1, 1 };

// Guessing the settings' access code is slowed down: after this many wrong codes in a row
// the prompt stays shut for a while, timed on the event loop's clock.
constexpr int kAccessCodeTries = 5;
constexpr dev::Ms kAccessCodeBackOff = 60000;
// An escaped prompt leaves this count alone; the right code, or the start of a waiting time, sets
// it back to 0.
int g_wrongAccessCodes = 0;
// Empty until a waiting time has been set. A time that has passed no longer refuses, and the next
// prompt clears it.
std::optional<dev::Ms> g_accessCodeShutUntil;

// One line in either list is enough, so lines held in g_tOldCheckItems block an action even while
// the current sale has none.
bool saleIsBusy()
{
    return g_tCurrentSale.nNumOfLines + g_tOldCheckItems.nNumOfLines > 0;
}

// The icons and the text object are each optional, so a button with only a label is coloured just
// as well. A null button is accepted because callers pass on the result of buttonOf unchecked.
void pressFeedback(menubar::tSideBarButton* button, bool pressed)
{
    if (!button)
        return;
    const dev::Color& c = pressed ? g_pressedColour : g_unpressedColour;
    button->pressed = pressed;
    if (button->icon)
        button->icon->setTint(c);
    if (button->altIcon)
        button->altIcon->setTint(c);
    if (button->txtObj)
        button->txtObj->setColor(c);
}

// Menus count from 1 and g_tToolBars from 0, so menu 1 is element 0. The lower bound is tested
// before the cast, since a negative number would turn into a huge index. 0, a number past the end
// and an entry that is no group all give null.
dev::Group* sidebar(int menu)
{
    if (menu < 1 || static_cast<std::size_t>(menu) > g_tToolBars.size())
        return nullptr;
    return dynamic_cast<dev::Group*>(g_tToolBars[static_cast<std::size_t>(menu) - 1].get());
}

void hideAllSidebars()
{
    for (const auto& s : g_tToolBars)
        if (s)
            s->setVisible(false);
}

bool orderSidebarShowing()
{
    return g_tOrderScreen.orderToolBar && g_tOrderScreen.orderToolBar->isVisible();
}

} // namespace

// Unlike load, this also restores the starting colours and forgets the lock's timer, so nothing
// refers to an earlier screen or event loop.
void resetState()
{
    g_pressedColour = { 86 / 255.0, 183 / 255.0, 230 / 255.0, 1 };
    g_unpressedColour = { 1, 1, 1, 1 };
    g_wrongAccessCodes = 0;
    g_accessCodeShutUntil.reset();
    bActionButtonLock = false;
    resetActionButtonLockTimer();
}

// Null for a bare event without a target and for a target of another type; callers have to test
// the result.
menubar::tSideBarButton* buttonOf(const dev::TouchEvent& event)
{
    return dynamic_cast<menubar::tSideBarButton*>(event.target);
}

// Focus is taken and given back under the touch's own id, so both calls must get events of the
// same touch. The bare event of releasedTouch has no target and passes through without effect.
void focusTouch(const dev::TouchEvent& event, bool take)
{
    if (!dev::hasPlatform() || !event.target)
        return;
    if (take)
        dev::platform().screen().setFocus(event.target, event.id);
    else
        dev::platform().screen().releaseFocus(event.id);
}

// Gives true for the Ended phase alone. A cancelled touch also gives back the focus and draws the
// button released, but returns false, so the caller does not act on it. A bare Ended event returns
// true without needing a button.
bool releasedPress(const dev::TouchEvent& event)
{
    auto* button = buttonOf(event);
    if (event.phase == dev::TouchPhase::Began) {
        focusTouch(event, true);
        if (button)
            button->setPressed();
        return false;
    }
    if (event.phase != dev::TouchPhase::Ended && event.phase != dev::TouchPhase::Cancelled)
        return false;
    focusTouch(event, false);
    if (button)
        button->setUnPressed();
    return event.phase == dev::TouchPhase::Ended;
}

void alertText(int text)
{
    lib::ScopedTrace trace("alertText", kTag);
    // An action that ends in an alert has ended: its sidebar closes, so none is left lying
    // over the product keys once the alert is answered. The Order sidebar stays, for the
    // line it works on; the keyboard is hidden while it is open.
    if (!orderSidebarShowing())
        hideMenus();
    lib::showAlert({ .title = std::nullopt, .msg = language::get(text), .buttons = std::nullopt, .handler = {} });
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    g_wrongAccessCodes = 0;
    g_accessCodeShutUntil.reset();
    // A lock whose timer died with an earlier event loop would hold the finalise keys.
    bActionButtonLock = false;
}

dev::TouchEvent releasedTouch()
{
    dev::TouchEvent e;
    e.phase = dev::TouchPhase::Ended;
    e.target = nullptr;
    return e;
}

// The reasons are tried in order and the first that applies is logged. A dialog or a payment chain
// refuses under every scope, even the empty default one; the other flags count only when the scope
// asks for them. With inComms set, for example, the default scope lets the action pass and
// kAllScopes refuses it. The touch time is cleared even when the action is refused.
bool buttonChecks(const tScope& scope, const char* caller)
{
    Globals.timeOfLastTouch = 0;
    const char* reason = nullptr;
    if (Globals.nDialogsOnScreen > 0)
        reason = "a dialog is on screen";
    else if ((scope.sale || scope.comms || scope.printing) && Globals.inComms)
        reason = "an exchange with the till runs";
    else if (scope.comms && Globals.inBackgroundComms)
        reason = "a background exchange runs";
    else if (scope.printing && Globals.inPrinterComms)
        reason = "a print job runs";
    else if (Globals.bDoingPayChain)
        reason = "a payment chain runs";
    if (reason)
        lib::print(std::string(caller) + " refused: " + reason);
    return reason != nullptr;
}

// The colours are read from the settings at each call, so a changed look takes effect from the
// next call on. They are set before the buttons are redrawn, and also when there is no menu bar
// yet.
void setAllUnpressed()
{
    if (Globals.bEnableModernUI) {
        g_pressedColour = lib::toColor(Globals.pressedColour);
        g_unpressedColour = lib::toColor(Globals.unPressedColour);
    } else {
        g_pressedColour = lib::toColor(Globals.colours.white);
        g_unpressedColour = lib::toColor(Globals.colours.varnoyBlue);
    }
    if (auto* bar = dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get())) {
        for (const auto& child : bar->children())
            if (auto* button = dynamic_cast<menubar::tSideBarButton*>(child.get()))
                button->setUnPressed();
    }
}

// A value of 0 in nCurrentSideBar stands for no open sidebar, so it has to be set together with
// the hiding.
void hideMenus()
{
    setAllUnpressed();
    hideAllSidebars();
    Globals.nCurrentSideBar = 0;
}

// The pointers do not own the buttons; the groups do, so use the result before a bar is rebuilt. A
// name can match several buttons, as the catalogue has two called Send To Table, and no name at
// all gives an empty list.
std::vector<menubar::tSideBarButton*> findButtons(const std::optional<std::string>& name)
{
    std::vector<menubar::tSideBarButton*> found;
    if (!name)
        return found;
    auto collect = [&](const DisplayRef& group) {
        if (auto* g = dynamic_cast<dev::Group*>(group.get()))
            for (const auto& child : g->children())
                if (auto* b = dynamic_cast<menubar::tSideBarButton*>(child.get()); b && b->name == *name)
                    found.push_back(b);
    };
    if (Globals.bCondenseSingleButtonToolbar)
        collect(g_tOrderScreen.menuBarGroup);
    for (const auto& s : g_tToolBars)
        collect(s);
    return found;
}

// Leaving the Order sidebar and entering it are handled apart, because the keyboard or the product
// groups give way to that sidebar. Both only note that a redraw is due, so the sale window is
// drawn once at the end. A number without a sidebar closes whatever is open.
void setCurrentSidebar(int menu)
{
    if (buttonChecks(kAllScopes, "setCurrentSidebar"))
        return;
    lib::ScopedTrace trace("setCurrentSidebar", kTag, lib::Value(menu));
    setAllUnpressed();
    bool redraw = false;
    // This must be asked before the sidebars are hidden below, as afterwards the Order sidebar
    // would never be found showing.
    if (orderSidebarShowing()) {
        if (Globals.nCurrentScreen)
            kb::showKeyBoardLevel(*Globals.nCurrentScreen);
        else if (GroupsGroup)
            GroupsGroup->setVisible(true);
        redraw = true;
    }
    dev::Group* chosen = sidebar(menu);
    if (chosen && chosen->isVisible()) {
        hideAllSidebars();
        Globals.nCurrentSideBar = 0;
    } else {
        hideAllSidebars();
        Globals.nCurrentSideBar = chosen ? menu : 0;
        if (chosen) {
            chosen->setVisible(true);
            dlgs::toFront(g_tToolBars[static_cast<std::size_t>(menu) - 1]);
            if (auto* bar = dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get()))
                if (auto* button = dynamic_cast<menubar::tSideBarButton*>(bar->child(static_cast<std::size_t>(menu))))
                    button->setPressed();
        }
    }
    // Visibility is read again after the switch above: true here means that the Order sidebar has
    // just been opened, not that it was open before.
    if (chosen && chosen == g_tOrderScreen.orderToolBar.get() && chosen->isVisible()) {
        if (GroupsGroup)
            GroupsGroup->setVisible(false);
        if (Globals.nCurrentScreen)
            kb::unshowKeyboard(true);
        redraw = true;
    }
    if (redraw)
        salewindow::DrawSaleWindow();
    // The sale window may have been drawn since the sidebar was first raised, so raising it is
    // repeated as the last step.
    if (chosen)
        dlgs::toFront(g_tToolBars[static_cast<std::size_t>(menu) - 1]);
}

bool sidebarButtonTouch(const dev::TouchEvent& event)
{
    auto* button = buttonOf(event);
    // A floorplan button skips the gate, so it still works while a dialog is on screen. The others
    // face only the empty scope here, and their actions ask for more where they need it.
    if (!(button && button->isFloorplan) && buttonChecks({}, "sidebarButtonTouch"))
        return true;
    if (event.phase == dev::TouchPhase::Began) {
        focusTouch(event, true);
        pressFeedback(button, true);
    } else if (event.phase == dev::TouchPhase::Ended || event.phase == dev::TouchPhase::Cancelled) {
        focusTouch(event, false);
        pressFeedback(button, false);
        if (button && button->action) {
            // The action may rebuild the bar; the button lives until it returns.
            auto keep = std::static_pointer_cast<menubar::tSideBarButton>(button->shared_from_this());
            // The call goes through a copy, so the function object stays whole even if the action
            // replaces the button's own one while it runs.
            auto action = button->action;
            action(*keep);
        }
    }
    return true;
}

bool thisToolbarButtonTouch(const dev::TouchEvent& event)
{
    if (buttonChecks({}, "thisToolbarButtonTouch"))
        return true;
    auto* button = buttonOf(event);
    if (event.phase == dev::TouchPhase::Began) {
        focusTouch(event, true);
    } else if (event.phase == dev::TouchPhase::Ended || event.phase == dev::TouchPhase::Cancelled) {
        focusTouch(event, false);
        // The button's ID is the sidebar number. setCurrentSidebar checks again with all scopes,
        // so a touch that passed here can still be refused during an exchange.
        if (button && button->ID)
            setCurrentSidebar(*button->ID);
    }
    return true;
}

void toggleAlpha(menubar::tSideBarButton& button, bool show)
{
    for (std::size_t i : { std::size_t { 1 }, std::size_t { 2 } })
        if (auto* child = button.child(i))
            child->setAlpha(show ? 1 : 0);
}

// ---- clerk and terminal ----

void signOnButtonAction()
{
    if (buttonChecks(kAllScopes, "signOnButtonAction")) {
        // The callback is dropped on refusal, as it is for a busy sale below, so that it cannot
        // fire after some later sign-on.
        Globals.SignOnCallBack = nullptr;
        return;
    }
    lib::ScopedTrace trace("signOnButtonAction", kTag);
    if (saleIsBusy()) {
        alertText(19);
        Globals.SignOnCallBack = nullptr;
    } else {
        dlgs::tGetNumberParams p;
        p.returnDetails.functionToCall = [](const lib::Value& code, const lib::Value&, const lib::Value&, const lib::Value&) {
            SignOnClerk(code.isNumber() ? code.asNumber() : 0);
        };
        p.titleString = language::get(1);
        p.isPassword = true;
        dlgs::GetNumber(p);
    }
}

void signOffButtonAction()
{
    // Only a dialog refuses here, so a clerk can sign off while an exchange runs. The touch time
    // is cleared by hand because buttonChecks is not called.
    if (Globals.nDialogsOnScreen > 0)
        return;
    lib::ScopedTrace trace("signOffButtonAction", kTag);
    Globals.timeOfLastTouch = 0;
    // An open table blocks the sign-off even when the sale has no lines yet.
    if (saleIsBusy() || g_tCurrentSale.hasTable())
        alertText(19);
    else
        Globals.nCurrentClerk = 0;
    infoArea::update();
    setAllUnpressed();
    hideMenus();
}

void configButtonAction(menubar::tSideBarButton&)
{
    if (buttonChecks(kAllScopes, "configButtonAction"))
        return;
    lib::ScopedTrace trace("configButtonAction", kTag);
    // Captured by value in the prompt's answer below, which may run after this function has
    // returned. The settings menus are built at the first opening and used again later.
    auto open = [] {
        if (!configMenus::mainConfig)
            configMenus::load();
        dlgs::ConfigScreen(configMenus::mainConfig);
    };
    const dev::Ms now = dev::loop().now();
    if (saleIsBusy()) {
        // A configPassword of 0 means that no code is set: both the waiting time and the prompt
        // are passed over and the settings open at once.
        alertText(19);
    } else if (Globals.configPassword != 0 && g_accessCodeShutUntil && now < *g_accessCodeShutUntil) {
        // Adding 999 before dividing rounds up to whole seconds: 59001 ms left reads as 60 and 1
        // ms as 1, so the message does not announce 0 seconds.
        const dev::Ms seconds = (*g_accessCodeShutUntil - now + 999) / 1000;
        lib::print("settings access code refused for " + std::to_string(seconds) + " s after wrong codes");
        std::string message = language::get(625);
        if (auto at = message.find("%d"); at != std::string::npos)
            message.replace(at, 2, std::to_string(seconds));
        lib::showAlert({ .title = std::nullopt, .msg = message, .buttons = std::nullopt, .handler = {} });
    } else if (Globals.configPassword != 0) {
        g_accessCodeShutUntil.reset();
        dlgs::tGetNumberParams p;
        p.returnDetails.functionToCall = [open](const lib::Value& code, const lib::Value&, const lib::Value&, const lib::Value&) {
            // An escaped prompt is no guess; what was typed is never traced.
            if (code.isNumber() && code.asNumber() == -1)
                return;
            if (code.isNumber() && code.asNumber() == Globals.configPassword) {
                g_wrongAccessCodes = 0;
                open();
                return;
            }
            // An answer that is not a number counts as a wrong code too. The fifth one in a row
            // sets the count back to 0 and starts the 60 s wait, after which five new tries are
            // allowed.
            ++g_wrongAccessCodes;
            lib::print("wrong settings access code, " + std::to_string(g_wrongAccessCodes) + " in a row");
            if (g_wrongAccessCodes >= kAccessCodeTries) {
                g_wrongAccessCodes = 0;
                g_accessCodeShutUntil = dev::loop().now() + kAccessCodeBackOff;
                lib::print("settings access code refused for " + std::to_string(kAccessCodeBackOff / 1000) + " s");
            }
        };
        p.titleString = language::get(6);
        p.isPassword = true;
        dlgs::GetNumber(p);
    } else {
        open();
    }
}

void syncButtonAction(menubar::tSideBarButton&)
{
    if (buttonChecks(kAllScopes, "syncButtonAction"))
        return;
    lib::ScopedTrace trace("syncButtonAction", kTag);
    if (saleIsBusy()) {
        alertText(19);
    } else {
        if (Globals.nCurrentScreen) {
            kb::unshowKeyboard(true);
            if (GroupsGroup) {
                GroupsGroup->setVisible(true);
                dlgs::toFront(GroupsGroup);
            }
        }
        hideMenus();
        // The sync starts from a timer so that this handler returns first and the closed menus can
        // be drawn before the exchange begins.
        dev::loop().setTimeout(50, [] { SyncWithTill(false); });
    }
}

bool receiptButtonTouch(const dev::TouchEvent& event)
{
    if (buttonChecks({}, "receiptButtonTouch"))
        return true;
    auto* button = buttonOf(event);
    if (event.phase == dev::TouchPhase::Began) {
        pressFeedback(button, true);
        focusTouch(event, true);
    } else if (event.phase == dev::TouchPhase::Ended) {
        pressFeedback(button, false);
        focusTouch(event, false);
        toggleReceipt();
    }
    return true;
}

void showReceiptState()
{
    const bool on = Globals.bPrintReceipt;
    for (auto* button : findButtons(std::string("Receipt On"))) {
        if (button->txtObj)
            button->txtObj->setText(language::get(on ? 42 : 41));
        // The value is inverted because the alternative image of this catalogue entry is the
        // picture for receipts switched off.
        if (Globals.nToolbarButtonIcons)
            button->toggle(!on);
    }
}

void toggleReceipt()
{
    lib::ScopedTrace trace("toggleReceipt", kTag);
    Globals.bPrintReceipt = !Globals.bPrintReceipt;
    showReceiptState();
    // A failed write is printed; the choice holds for this run.
    (void)Globals.WriteGlobalSettingsToDisk();
}

void infoButtonAction()
{
    lib::ScopedTrace trace("infoButtonAction", kTag);
    dlgs::ShowInfoWindow(lib::Value("Info"));
    setAllUnpressed();
    hideMenus();
}

// ---- the receipt store ----

bool printReceiptFromStoreTouch(const dev::TouchEvent& event)
{
    if (buttonChecks({ .sale = false, .comms = true, .printing = true }, "printReceiptFromStoreTouch"))
        return true;
    if (!releasedPress(event))
        return true;
    lib::ScopedTrace trace("printReceiptFromStoreTouch", kTag);
    // Asked in addition to the flags read by buttonChecks. It comes after releasedPress, so the
    // button is already drawn released when the request is dropped.
    if (AreWeInComms()) {
        lib::print("printReceiptFromStoreTouch: an exchange runs");
        return true;
    }
    // The list opens after the button has been drawn released.
    dev::loop().setTimeout(20, [] { dlgs::ReprintReceiptDialog(); });
    return true;
}

} // namespace MA
