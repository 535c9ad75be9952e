/*
 * Defines operations that the sale engine calls on its neighbours. The table send and the comms
 * operations here do no more than trace and log, while signOnButtonAction and doSetAtShift act on
 * the shared sale and on Globals. Both first check that no dialog, comms or payment chain is under
 * way.
 */
#include "app/neighbours.h"

#include "app/clerks.h"
#include "app/sale.h"
#include "app/saledialogs.h"
#include "modules/keyboard.h"
#include "modules/language.h"
#include "modules/communications.h"
#include "modules/dialogs.h"
#include "modules/globaldata.h"
#include "modules/infoarea.h"
#include "modules/journal.h"
#include "modules/language.h"
#include "modules/lib.h"
#include "modules/salewindow.h"

namespace {
constexpr const char* kTag = "MAIN";
}

void DoTableSendFromButton()
{
    lib::enterFunction("DoTableSendFromButton", kTag);
    lib::exitFunction("DoTableSendFromButton", kTag);
}

bool orderToolBarShowing()
{
    return false;
}

void showGroupKeys()
{
    lib::enterFunction("showGroupKeys", kTag);
    lib::exitFunction("showGroupKeys", kTag);
}

namespace comms {

void PrintBill(const std::string& tableNumber, bool isCheck)
{
    lib::enterFunction("PrintBill", "COMMS");
    lib::print("bill of", tableNumber, isCheck ? "(check)" : "(table)", "not printed: bill printing is not in this build");
    lib::exitFunction("PrintBill", "COMMS");
}

void sendPendingEftPayments(std::function<void()> followUp)
{
    lib::enterFunction("sendPendingEftPayments", "COMMS");
    lib::print(Globals.PendingCommsQueue.Length(), "waiting messages not sent: the pending queue is not in this build");
    (void)followUp;
    lib::exitFunction("sendPendingEftPayments", "COMMS");
}

void unlockTableAfterPayment(std::function<void()> followUp)
{
    lib::enterFunction("unlockTableAfterPayment", "COMMS");
    lib::print("payment lock on", lib::argText(comms::lockTableForPaymentParam.lockedTable), "not released: table locks are not in this build");
    (void)followUp;
    lib::exitFunction("unlockTableAfterPayment", "COMMS");
}

} // namespace comms

namespace MA {

void signOnButtonAction()
{
    lib::enterFunction("signOnButtonAction", "MENUACTIONS");
    if (Globals.nDialogsOnScreen > 0 || Globals.inComms || Globals.inBackgroundComms || Globals.inPrinterComms
        || Globals.bDoingPayChain) {
        // Refused without a message. Dropping the callback keeps it from running after some later,
        // unrelated sign-on.
        Globals.SignOnCallBack = nullptr;
    } else if (g_tCurrentSale.nNumOfLines > 0 || g_tOldCheckItems.nNumOfLines > 0) {
        // Lines in the current sale or in the old check items block a change of clerk, and here
        // the user is told so.
        Globals.SignOnCallBack = nullptr;
        lib::showAlert({ .title = std::nullopt, .msg = language::get(19), .buttons = std::nullopt, .handler = {} });
    } else {
        saledlg::NumberDialog dialog;
        dialog.title = language::get(1);
        dialog.isPassword = true;
        // Runs when the dialog answers, after this method may have returned, so it captures
        // nothing. An answer that is not a number is passed on as -1.
        dialog.details.functionToCall = [](const lib::Value& code, const lib::Value&, const lib::Value&, const lib::Value&) {
            SignOnClerk(code.isNumber() ? code.asNumber() : -1);
        };
        saledlg::showNumber(dialog);
    }
    lib::exitFunction("signOnButtonAction", "MENUACTIONS");
}

void doSetAtShift(std::optional<int> shift)
{
    lib::enterFunction("doSetAtShift", "MENUACTIONS");
    if (Globals.nDialogsOnScreen > 0 || AreWeInComms() || Globals.bDoingPayChain) {
        lib::exitFunction("doSetAtShift", "MENUACTIONS");
        return;
    }
    auto& sale = g_tCurrentSale;
    const int s = shift.value_or(0);
    // Choosing the active shift again switches it off: with shift 3 active, 3 gives 1, while 2
    // gives 2. No shift counts as 0 and also gives 1.
    if (s == 0 || s == sale.nCurrentAtShift) {
        // Shift 4 is turned down at price levels above 3 unless price 1 may stand in for a missing
        // price. At level 4 the sale drops to shift 1 and an alert is shown.
        sale.nCurrentAtShift = 1;
    } else if (s == 4 && sale.nPriceLevel > 3 && !Globals.usePrice1WhenNoPrice) {
        sale.nCurrentAtShift = 1;
        lib::showAlert({ .title = std::nullopt, .msg = language::get(426), .buttons = std::nullopt, .handler = {} });
    } else {
        sale.nCurrentAtShift = s;
    }
    // The keys are redrawn last, once the new shift is stored, and only when there is a current
    // screen.
    if (Globals.nCurrentScreen)
        kb::showKeyBoardLevel(*Globals.nCurrentScreen);
    lib::exitFunction("doSetAtShift", "MENUACTIONS");
}

} // namespace MA
