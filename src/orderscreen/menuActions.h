#pragma once
// `MA`: what happens when a menu button is touched. Every action first passes the gate
// `buttonChecks` (a dialog on screen, an exchange with the till or a payment chain refuses
// it silently); a touch reaches an action through `sidebarButtonTouch` (buttons that carry
// an action) or is the button's own listener (the "listener" entries of the catalogue).
// The menu bar's buttons open and close their sidebars through `setCurrentSidebar`.
//
// Listeners take the touch event whose target is the button; the sale window and the sale
// engine pass a bare event of phase Ended without a target.
#include "device/events.h"
#include "orderscreen/newMenuBar.h"

#include <optional>
#include <string>
#include <vector>

namespace MA {

// Which exchanges refuse an action, besides a dialog and a payment chain.
struct tScope {
    bool sale = false;
    bool comms = false;
    bool printing = false;
};
inline constexpr tScope kAllScopes { true, true, true };

void load();
// The module's state back as at the start of the run; its objects went with the screen.
void resetState();

// ---- the frame ----

// True when the action must be refused; also ends a pending double tap on the sale window.
bool buttonChecks(const tScope& scope = {}, const char* caller = "");
void setAllUnpressed();
void hideMenus();
// The buttons of that name: on the main bar (only while single-button menus are condensed),
// then in every sidebar in order.
std::vector<menubar::tSideBarButton*> findButtons(const std::optional<std::string>& name);
// Opens sidebar `menu` (from 1), or closes it when it is open.
void setCurrentSidebar(int menu);
bool sidebarButtonTouch(const dev::TouchEvent& event);
bool thisToolbarButtonTouch(const dev::TouchEvent& event);
// Shows (true) or hides the button's icons.
void toggleAlpha(menubar::tSideBarButton& button, bool show);

// ---- clerk and terminal ----

void signOnButtonAction();
void signOffButtonAction();
void configButtonAction(menubar::tSideBarButton& button);
void syncButtonAction(menubar::tSideBarButton& button);
bool receiptButtonTouch(const dev::TouchEvent& event);
// Flips receipt printing, relabels the receipt buttons and writes the settings file.
void toggleReceipt();
// Brings every receipt button's label and icon in line with the setting; writes nothing.
void showReceiptState();
void infoButtonAction();

// ---- finalise keys, sale and table actions ----

bool cashButtonTouch(const dev::TouchEvent& event);
// The payment decision for one press of finalise key 1 to 4.
void doPaymentButton(int key);
// Sets inComms and sends the sale without payment from a one-shot timer.
void sendSaleSoonForTable();
bool finalsendButtonTouch(const dev::TouchEvent& event);
void cancelButtonAction();
void openTableButtonAction();
bool tablesendButtonTouch(const dev::TouchEvent& event);
bool printButtonTouch(const dev::TouchEvent& event);

// ---- line actions ----

bool multiplyButtonTouch(const dev::TouchEvent& event);
void SetQty(double qty);
bool addItemButtonTouch(const dev::TouchEvent& event);
bool subItemButtonTouch(const dev::TouchEvent& event);
bool toggleButtonTouch(const dev::TouchEvent& event, bool backwards = false);
bool lineCorrectButtonTouch(const dev::TouchEvent& event, bool force = false);
bool atShiftButtonTouch(const dev::TouchEvent& event);
void doSetAtShift(std::optional<int> shift);
// The at-shift used up by a sale request: back to shift 1 whatever runs at the time.
void resetAtShift();
bool setSeatButtonTouch(const dev::TouchEvent& event);
void discountAmountAction();
bool discountPercentButtonTouch(const dev::TouchEvent& event);
bool categoryShiftButtonTouch(const dev::TouchEvent& event);
bool presetMessageButtonTouch(const dev::TouchEvent& event);
void textMessageButtonAction();
void currentSeatButtonAction();
// The seat dialogs' answer: the selected line's seat (forLine) or the seat of the lines
// to come; 0 clears it.
void SetSeat(double seat, bool forLine);
void PLUNumberButtonAction();
bool scanBarcodeButtonAction(const dev::TouchEvent& event);

// ---- pending payments and the receipt store ----

bool printReceiptFromStoreTouch(const dev::TouchEvent& event);
bool activatePendingButtonTouch(const dev::TouchEvent& event);

// The action lock: a finalise key acts on at most one release within the interval.
extern bool bActionButtonLock;
// True when the lock was taken; a missing interval or one above 1000 ms holds it 100 ms.
bool setActionButtonLock(std::optional<dev::Ms> interval = std::nullopt);
void unsetActionButtonLock();
// The lock's timer forgotten without a cancel: it belongs to a loop that may be gone.
void resetActionButtonLockTimer();

// A bare released touch, as the sale window's swipes and the sale engine pass it.
dev::TouchEvent releasedTouch();

} // namespace MA

// The order screen's table send: the sale goes to the table chosen by number or on the
// floor plan.
void DoTableSendFromButton();
