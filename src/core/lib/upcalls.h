#pragma once
// The few calls that run up the floors, or up the order of the folders inside a floor. A
// lower floor (or folder) never includes a higher one; where the terminal's behaviour makes
// it call up, it calls one of these slots, which start-up binds to the higher operation
// (app::bindUpcalls). Until then a slot does nothing (and answers false), so every floor
// also works on its own. Views are not here: they redraw on the announcements of
// salechanges.
#include "core/lib/dialogtypes.h"
#include "core/xml/xmlSimple.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace up {

struct tSlots {
    // ---- the shell (app) ----
    // The till link brings the whole screen up to date after a sent sale, a sync and the
    // till's questions; the sale engine after a cancel and a finished payment; the order
    // screen after its own actions.
    std::function<void(bool partial)> refresh;
    // The order screen's windows back in their stacking order after the keyboard area or
    // the toolbar was built again.
    std::function<void()> orderWindows;
    // The banner of messages waiting for the till, built again by the price schedule's tick
    // and by the order screen's line actions.
    std::function<void()> addPendingSalesButton;
    // The sale engine's cancel asks whether the large sale window's sidebar was showing, and
    // shows the group keys again when it was.
    std::function<bool()> orderToolBarShowing;
    std::function<void()> showGroupKeys;
    // An upload to the till shows the busy indicator while it sends.
    std::function<void(bool on)> setActivityIndicator;
    // A sync drops the configuration screens so they are built again from new settings.
    std::function<void(const std::string& moduleName)> unrequire;
    // The till link starts or stops waiting for the till's reply on an exchange that holds
    // the screen (a sale, a payment, an answer to the till's question): the shell shows
    // its busy indicator meanwhile.
    std::function<void(bool waiting)> linkWaiting;

    // ---- the order screen ----
    // New stock from the till marks the product keys again.
    std::function<void()> RebuildKeyboard;
    // The sale engine opens a level of product keys again after a cancel.
    std::function<void(int level)> showKeyBoardLevel;
    // The sale engine's redraw after a payment releases the menu buttons and closes the
    // sidebars.
    std::function<void()> setAllUnpressed;
    std::function<void()> hideMenus;
    // A clerk whose sign-on opens the floor plan, and a set menu finished on a table send.
    std::function<void()> openTableButtonAction;
    std::function<void()> DoTableSendFromButton;
    // A line asked for before anyone signed on starts the order screen's sign-on; the
    // price shift waiting is used up by the line and released through the order screen.
    std::function<void()> signOnButtonAction;
    std::function<void()> resetAtShift;
    // The sale engine's full bill of the open table goes through the floor plan's print.
    std::function<void(const std::string& tableNumber, bool mustExist, bool isCheck)> DoBillPrint;
    // The automatic sign-off waits while the floor plan is on screen, and the order screen's
    // info strip leaves a link change for the next redraw meanwhile.
    std::function<bool()> floorplanIsShowing;
    // The order screen's table actions choose the table on the floor plan, or at its number
    // prompt when there is no plan to show.
    std::function<void()> ShowFloorPlan;
    std::function<void(std::string_view name)> performNavButtonAction;
    // The main configuration screen's button opens the order screen's menu editor.
    std::function<void()> showMenuEditor;
    // The till link's opening of a table takes the table's covers from the floor plan's
    // last check list.
    std::function<lib::Value(const std::string& tableNumber, const std::string& key)> propertyLookup;
    // A settings import checks the menu file the till sent as a start would read it, before
    // it replaces the terminal's own: why it would be refused, or nothing.
    std::function<std::optional<std::string>(const std::string& text)> menuFileFault;

    // ---- the sale engine ----
    // The first good sync starts the price schedule's tick.
    std::function<void()> scheduleTimer;
    // The till link prints the card receipts waiting once its queue of messages is sent.
    std::function<void()> handleEftReceiptQueue;
    // A card receipt filed without its bill gets the shell's receipt header of the till's
    // logo lines in front.
    std::function<std::string()> getReceiptHeader;

    // ---- the dialogs ----
    // lib.showAlert, which the foundation offers to every floor, shows a dialog.
    std::function<void(const returnDetails& details, const std::string& title, const std::string& message,
                       const std::vector<std::string>& buttons)>
        Alert;
    // The default settings screen of the chosen card plug-in.
    std::function<void()> showPluginSettings;

    // ---- the till link (above the dialogs and the card bridge) ----
    // The reprint of a stored card receipt prints its text on the local printer or on a
    // printer of the till.
    std::function<void(const std::string& text)> DoPrintingText;
    std::function<bool(const std::string& receiptText, const std::string& printerDevice)> PrintOnAmbrel;
    // The reset of busy tables lists the till's open tables and unlocks the chosen one.
    std::function<void(std::function<void(const XmlNodePtr& reply)> then)> getOpenTablesList;
    std::function<void(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp)>
        unlockTable;
    // A card plug-in that takes the bill gets the bill of the last card sale's table or
    // check, as the till's receipt data (hexadecimal text); none when it could not be had.
    std::function<void(const std::string& tableNumber, bool isCheck,
                       std::function<void(const std::optional<std::string>& receiptData)> then)>
        getReceiptData;

    // ---- the settings screens (dialogs) ----
    // Every touch on a settings screen's OK hides the system bars again, which an editor's
    // keyboard may have brought back.
    std::function<void()> nativeUIHide;
    // OK of the last settings screen rebuilds what the changed settings shape: the product
    // keyboard (the orientation's keyboard top and keys across first, the whole screen
    // after, through refresh) and the menu bar with its sidebars.
    std::function<void()> setOrientationStuff;
    std::function<void()> ResetSidebars;
    // 100 ms after every OK the screens' tables are built again from the saved settings;
    // the shell does it because it keeps the plug-in list they are handed.
    std::function<void()> ResetConfigMenus;
};

// The slots; app::bindUpcalls fills them.
tSlots& slots();

void refresh(bool partial = false);
void orderWindows();
void addPendingSalesButton();
bool orderToolBarShowing();
void showGroupKeys();
void unrequire(const std::string& moduleName);
void setActivityIndicator(bool on);
void linkWaiting(bool waiting);
void RebuildKeyboard();
void showKeyBoardLevel(int level);
void setAllUnpressed();
void hideMenus();
void openTableButtonAction();
void DoTableSendFromButton();
void signOnButtonAction();
void resetAtShift();
void DoBillPrint(const std::string& tableNumber, bool mustExist, bool isCheck);
bool floorplanIsShowing();
void ShowFloorPlan();
void performNavButtonAction(std::string_view name);
void showMenuEditor();
// -1 (the table is not listed) while the slot is not bound.
lib::Value propertyLookup(const std::string& tableNumber, const std::string& key);
// Nothing (no fault found) while the slot is not bound.
std::optional<std::string> menuFileFault(const std::string& text);
void scheduleTimer();
void handleEftReceiptQueue();
void Alert(const returnDetails& details, const std::string& title, const std::string& message,
           const std::vector<std::string>& buttons);
void showPluginSettings();
void DoPrintingText(const std::string& text);
// False (nothing was sent) while the slot is not bound.
bool PrintOnAmbrel(const std::string& receiptText, const std::string& printerDevice);
void getOpenTablesList(std::function<void(const XmlNodePtr& reply)> then);
void unlockTable(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp);
// Answers at once with none while the slot is not bound.
void getReceiptData(const std::string& tableNumber, bool isCheck,
                    std::function<void(const std::optional<std::string>& receiptData)> then);
void nativeUIHide();
void setOrientationStuff();
void ResetSidebars();
void ResetConfigMenus();
// "" while the slot is not bound.
std::string getReceiptHeader();

} // namespace up
