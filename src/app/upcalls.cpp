/*
 * Fills the slot table through which lower floors reach operations of the floors above without
 * including their headers. Most slots forward their arguments unchanged; a few adapt them, fixing
 * an argument the slot lacks or reshaping the answer. The lambdas stored in the slots capture
 * nothing, so they hold no state and can be bound before the modules they call are loaded. startUp
 * runs this first, ahead of the module resets and loads.
 */
#include "app/upcalls.h"

#include "app/moduleresets.h"
#include "app/screenshell.h"
#include "app/startup.h"
#include "comms/communications.h"
#include "core/lib/libtrace.h"
#include "core/lib/upcalls.h"
#include "core/settings/appstate.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "orderscreen/editMenu.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "sale/eftreceipts.h"
#include "sale/schedule.h"

namespace app {

void bindUpcalls()
{
    lib::ScopedTrace trace("bindUpcalls", "MAIN");
    // A reference to the shared table: a copy here would leave the lower floors' slots unbound.
    auto& s = up::slots();
    s.refresh = [](bool partial) { ::refresh(partial); };
    s.orderWindows = [] { ::orderWindows(); };
    s.addPendingSalesButton = [] { ::addPendingSalesButton(); };
    s.orderToolBarShowing = [] { return ::orderToolBarShowing(); };
    s.showGroupKeys = [] { ::showGroupKeys(); };
    s.unrequire = [](const std::string& moduleName) { ::unrequire(moduleName); };
    // The slot carries only the flag, so the reason is fixed here; setActivityIndicator ignores
    // it.
    s.setActivityIndicator = [](bool on) { ::setActivityIndicator(on, "upload"); };
    // Kept apart from the slot above because the two requests are tracked separately: when an
    // upload ends while the link still waits, the indicator stays on.
    s.linkWaiting = [](bool waiting) { ::showLinkWait(waiting); };

    s.RebuildKeyboard = [] { kb::RebuildKeyboard(); };
    s.showKeyBoardLevel = [](int level) { kb::showKeyBoardLevel(level); };
    s.setAllUnpressed = [] { MA::setAllUnpressed(); };
    s.hideMenus = [] { MA::hideMenus(); };
    s.openTableButtonAction = [] { MA::openTableButtonAction(); };
    s.DoTableSendFromButton = [] { ::DoTableSendFromButton(); };
    s.signOnButtonAction = [] { MA::signOnButtonAction(); };
    s.resetAtShift = [] { MA::resetAtShift(); };
    s.DoBillPrint = [](const std::string& tableNumber, bool mustExist, bool isCheck) {
        ::DoBillPrint(tableNumber, mustExist, isCheck);
    };
    s.floorplanIsShowing = [] { return floorplan::IsShowing(); };
    s.ShowFloorPlan = [] { floorplan::ShowFloorPlan(); };
    s.performNavButtonAction = [](std::string_view name) { ::performNavButtonAction(name); };
    s.showMenuEditor = [] { editMenu::init(); };
    s.propertyLookup = [](const std::string& tableNumber, const std::string& key) {
        return floorplan::propertyLookup(tableNumber, key);
    };
    // Turns the parser's result round: text that parses gives nullopt, meaning no fault, and text
    // that does not gives the parser's error. The parsed menus are dropped.
    s.menuFileFault = [](const std::string& text) -> std::optional<std::string> {
        auto menus = menubar::menusFromText(text);
        return menus ? std::nullopt : std::optional<std::string>(menus.error());
    };

    s.scheduleTimer = [] { ::scheduleTimer(); };
    s.handleEftReceiptQueue = [] { ::handleEftReceiptQueue(); };

    s.Alert = [](const returnDetails& details, const std::string& title, const std::string& message,
                 const std::vector<std::string>& buttons) { dlgs::Alert(details, title, message, buttons); };
    s.showPluginSettings = [] { configMenus::showPluginSettings(); };

    // The form must be named, as DoPrinting takes its data for hexadecimal by default and this is
    // plain receipt text.
    s.DoPrintingText = [](const std::string& text) { comms::DoPrinting(text, comms::tPrintForm::Text); };
    s.PrintOnAmbrel = [](const std::string& receiptText, const std::string& printerDevice) {
        return comms::PrintOnAmbrel(receiptText, printerDevice);
    };
    s.getOpenTablesList = [](std::function<void(const XmlNodePtr& reply)> then) {
        comms::getOpenTablesList(std::move(then));
    };
    s.unlockTable = [](const std::string& number, std::optional<std::string> kind, std::function<void()> followUp) {
        comms::unlockTable(number, std::move(kind), std::move(followUp));
    };
    s.getReceiptData = [](const std::string& tableNumber, bool isCheck,
                          std::function<void(const std::optional<std::string>& receiptData)> then) {
        // Only the data is passed up: after a failure szReceiptData is absent, so the caller gets
        // nullopt without the error text. As this wrapper is itself a callback, the request goes
        // ahead even when then is empty, hence the check before calling it.
        comms::getReceiptData(tableNumber, isCheck, "", [then = std::move(then)](const comms::tReceiptDataResult& answer) {
            if (then)
                then(answer.szReceiptData);
        });
    };
    s.nativeUIHide = [] { ::nativeUIHide(); };
    s.setOrientationStuff = [] { ::setOrientationStuff(); };
    s.ResetSidebars = [] { ::ResetSidebars(); };
    s.ResetConfigMenus = [] { ::ResetConfigMenus(); };
    s.getReceiptHeader = [] { return ::getReceiptHeader(); };
    // Has to be done before this returns, because startUp calls modulestate::resetAll straight
    // afterwards.
    bindModuleResets();
}

} // namespace app
