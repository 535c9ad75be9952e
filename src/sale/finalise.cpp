#include "sale/finalise.h"

#include "comms/communications.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/sale/money.h"
#include "core/sale/salechanges.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/saledialogs.h"
#include "eft/localEFT.h"
#include "sale/salestate.h"

#include <cmath>
#include <memory>

namespace {

constexpr const char* kTag = "FINALISE";
// How long a payment's end waits for a busy link before it looks again.
constexpr dev::Ms kSplitPaymentRetryMs = 300;

template <typename T>
T byKey(int key, T k1, T k2, T k3, T k4, T none)
{
    switch (key) {
    case 1: return k1;
    case 2: return k2;
    case 3: return k3;
    case 4: return k4;
    default: return none;
    }
}

void alert(const std::string& title, const std::string& message)
{
    lib::showAlert({ .title = title, .msg = message, .buttons = std::nullopt, .handler = {} });
}

void doStockAfterPayment()
{
    if (!Globals.updateStockAfterSend || Globals.nProtocolInUse < 2.8)
        return;
    if (AreWeInComms()) {
        if (Globals.pendingStockUpdateAfterPaymentTimer)
            return;
        Globals.pendingStockUpdateAfterPaymentTimer = dev::loop().setTimeout(1000, [] {
            Globals.pendingStockUpdateAfterPaymentTimer = {};
            doStockAfterPayment();
        });
        return;
    }
    if (Globals.pendingStockUpdateAfterPaymentTimer) {
        dev::loop().cancel(Globals.pendingStockUpdateAfterPaymentTimer);
        Globals.pendingStockUpdateAfterPaymentTimer = {};
    }
    comms::GetOutOfStockFromTill();
}

void doAutoBill(const tFinaliseSaleData& payment, std::function<void()> followUp)
{
    if (AreWeInComms()) {
        dev::loop().setTimeout(100, [payment, followUp] { doAutoBill(payment, followUp); });
        return;
    }
    comms::PrintBill(payment.tableNumber.value_or("0"), payment.isCheck.value_or(false));
    if (followUp)
        dev::loop().setTimeout(500, followUp);
}

bool usesTableLock()
{
    lib::ScopedTrace trace("usesTableLock", kTag);
    return Globals.nProtocolInUse >= Globals.nLockingVersion && g_tCurrentSale.nTableNumber != "0"
           && !g_tCurrentSale.nTableNumber.empty();
}

// The card sale's start, once the table is locked (or at once without a lock). The sale
// state is saved first, so that a payment interrupted by a kill or a restart can be found
// again and its outcome fetched from the terminal.
void afterlockCallback(std::int64_t amount)
{
    lib::ScopedTrace trace("afterlockCallback", kTag, lib::Value(static_cast<double>(amount)));
    // Without a saved state a kill during the payment would lose the charge: the payment
    // ends as a card error (the alert, the table's unlock) and the sale stays as it was.
    if (const dev::Status saved = salestate::saveSaleState(); !saved) {
        eft::doErrorEvent("The card payment was not started: " + saved.error());
        return;
    }
    eft::DoEFTSale(eft::saleRequest(static_cast<double>(amount)));
}

// The cash payment of the open table or check. The till answers with the change, or with
// the balance left after a part payment; the follow-up runs once, on its acceptance. The
// record handed to finaliseHandler is the sale's as it stands when the payment is sent,
// so the lock's finding that the number is a check is kept.
void payTableInCash(const tFinaliseSaleData& record, int keyNumber)
{
    lib::ScopedTrace trace("payTableInCash", kTag);
    const std::int64_t tender = record.number.value_or(0);
    const std::int64_t change = record.change.value_or(0);
    journal::addEntry(finaliseKeyName(keyNumber), "CheckPayment", lib::Value(1), lib::Value(static_cast<double>(tender)));
    journal::addEntry(language::get(4), "Change", lib::Value(1), lib::Value(static_cast<double>(change)));
    auto pay = [tender, change, keyNumber] {
        const tFinaliseSaleData sent = g_tCurrentSale.finaliseSaleData;
        comms::CheckPayment(tender, change, keyNumber, std::nullopt, std::nullopt,
                            [sent](const std::optional<std::string>& changeText) { finaliseHandler(sent, changeText); });
    };
    if (!usesTableLock()) {
        pay();
        return;
    }
    Globals.bDoingPayChain = true;
    g_tCurrentSale.finaliseSaleData.tableLocked = true;
    comms::lockTableForPayment(g_tCurrentSale.nTableNumber, [pay] {
        Globals.bDoingPayChain = false;
        pay();
    }, g_tCurrentSale.bTableIsCheck);
}

void payTableOrCheck(std::int64_t tender, int keyNumber, bool noChange)
{
    lib::ScopedTrace trace("payTableOrCheck", kTag, lib::Value(static_cast<double>(tender)));
    if (comms::paymentInFlight()) {
        // The till has not said what became of the last payment: that is settled first,
        // from its figures, and the clerk then pays what is still owed.
        comms::settleLeftOverPayment(nullptr);
        return;
    }
    const tOldCheckItems& old = g_tOldCheckItems;
    const std::int64_t due = lib::toMinorUnits(old.nTotalPrice + old.nTaxAmount + old.nServiceCharge);
    const bool card = finaliseKeyIsEFT(keyNumber);
    std::int64_t amount = tender;
    std::int64_t change = 0;
    if (card && amount > due)
        amount = due;
    else if (!card && amount > due)
        change = amount - due;

    tFinaliseSaleData record;
    record.number = amount;
    record.change = change;
    record.keyNumber = keyNumber;
    record.tableNumber = g_tCurrentSale.nTableNumber;
    record.isCheck = g_tCurrentSale.bTableIsCheck;
    record.serialNumber = g_tCurrentSale.serialNumber;
    record.bDoNotShowChange = noChange;
    record.tableLocked = false;
    g_tCurrentSale.finaliseSaleData = record;

    if (!card) {
        payTableInCash(record, keyNumber);
        return;
    }
    g_tCurrentSale.finaliseSaleData.bDoNotShowChange = true;
    Globals.bDoingPayChain = true;
    auto start = [amount] { afterlockCallback(amount); };
    if (usesTableLock()) {
        g_tCurrentSale.finaliseSaleData.tableLocked = true;
        comms::lockTableForPayment(g_tCurrentSale.nTableNumber, start, g_tCurrentSale.bTableIsCheck);
    } else {
        Globals.lastEftBill = std::string();
        start();
    }
}

} // namespace

std::string finaliseKeyName(int key)
{
    return byKey<std::string>(key, Globals.finaliseKey1Name, Globals.finaliseKey2Name, Globals.finaliseKey3Name,
                              Globals.finaliseKey4Name, std::string());
}

bool finaliseKeyIsEFT(int key)
{
    return byKey(key, Globals.finaliseKey1IsEFT, Globals.finaliseKey2IsEFT, Globals.finaliseKey3IsEFT,
                 Globals.finaliseKey4IsEFT, false);
}

bool finaliseKeyPromptsForTender(int key)
{
    return byKey(key, Globals.finaliseKey1PromptForTender, Globals.finaliseKey2PromptForTender,
                 Globals.finaliseKey3PromptForTender, Globals.finaliseKey4PromptForTender, false);
}

int finaliseKeyTotaliser(int key)
{
    return static_cast<int>(byKey(key, Globals.finaliseKey1Totaliser, Globals.finaliseKey2Totaliser,
                                  Globals.finaliseKey3Totaliser, Globals.finaliseKey4Totaliser, 0.0));
}

int finaliseKeyOutTotaliser(int key)
{
    return static_cast<int>(byKey(key, Globals.finaliseKey1OutTotaliser, Globals.finaliseKey2OutTotaliser,
                                  Globals.finaliseKey3OutTotaliser, Globals.finaliseKey4OutTotaliser, 0.0));
}

void finaliseSale(const lib::Value& tenderValue, bool isTablePayment, int keyNumber, bool noChange)
{
    lib::ScopedTrace trace("finaliseSale", kTag, tenderValue);
    if (tenderValue.isNumber() && tenderValue.asNumber() == -1) {
        return;
    }
    const std::int64_t tender = tenderValue.isNumber() ? static_cast<std::int64_t>(std::llround(tenderValue.asNumber()))
                                                       : fullSaleTotal();
    if (isTablePayment) {
        payTableOrCheck(tender, keyNumber, noChange);
        return;
    }
    // A card key never books a payment on a sale without a table: no card was charged.
    if (finaliseKeyIsEFT(keyNumber)) {
        lib::showAlert({ .title = std::nullopt, .msg = language::get(385), .buttons = std::nullopt, .handler = {} });
        return;
    }
    const std::int64_t total = lib::toMinorUnits(g_tCurrentSale.nTotalPrice);
    if (total <= tender) {
        const std::int64_t change = tender - total;
        journal::addEntry(finaliseKeyName(keyNumber), "Payment", lib::Value(1), lib::Value(static_cast<double>(tender)));
        journal::addEntry(language::get(4), "Change", lib::Value(1), lib::Value(static_cast<double>(change)));
        tFinaliseSaleData record;
        record.number = tender;
        record.change = change;
        record.keyNumber = keyNumber;
        record.bDoNotShowChange = noChange;
        comms::SendSaleToTill(tender, change, keyNumber, [record] { finaliseHandler(record, std::nullopt); });
    } else {
        saledlg::NumberDialog dialog;
        dialog.title = language::get(5);
        dialog.allowedNil = true;
        dialog.details.Arg1 = false;
        dialog.details.Arg2 = keyNumber;
        dialog.details.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value& a2, const lib::Value&) {
            finaliseSale(r, a1.truthy(), static_cast<int>(a2.asNumber()));
        };
        saledlg::showNumber(dialog);
    }
}

bool finaliseHandler(const tFinaliseSaleData& payment, const std::optional<std::string>& changeText)
{
    lib::ScopedTrace trace("finaliseHandler", kTag);
    if (Globals.DoingSplitEftPayments) {
        // A queued card booking must reach the till before this payment ends. A send is
        // never started over another exchange (they share the one receive state): while the
        // link is busy the handler looks again shortly. The queue's completion runs inside
        // the send, so the handler runs again from a timer, after the send has finished.
        if (AreWeInComms()) {
            dev::loop().setTimeout(kSplitPaymentRetryMs, [payment, changeText] { finaliseHandler(payment, changeText); });
            return true;
        }
        if (Globals.PendingCommsQueue.Length() > 0) {
            comms::sendPendingEftPayments([payment, changeText] {
                dev::loop().setTimeout(1, [payment, changeText] { finaliseHandler(payment, changeText); });
            });
            return true;
        }
        Globals.DoingSplitEftPayments = false;
    }
    Globals.bDoingPayChain = false;

    const int dp = Globals.currencyDP;
    if (g_tOldCheckItems.nTotalPrice > 0) {
        alert(language::get(68), g_szCurrency + lib::fixedText(g_tOldCheckItems.nTotalPrice, dp));
    } else if (!payment.bDoNotShowChange.value_or(false)) {
        const std::string shown = changeText ? *changeText
                                             : lib::fixedText(lib::fromMinorUnits(payment.change.value_or(0)), dp);
        alert(language::get(4), g_szCurrency + shown);
    }

    const bool autoBill = Globals.autoFullBill && payment.tableNumber && *payment.tableNumber != "0"
                          && !payment.tableNumber->empty();
    if (comms::lockTableForPaymentParam.lockedTable) {
        if (autoBill) {
            comms::unlockTableAfterPayment([payment] {
                dev::loop().setTimeout(100, [payment] { doAutoBill(payment, doStockAfterPayment); });
            });
        } else {
            comms::unlockTableAfterPayment(doStockAfterPayment);
        }
    } else if (autoBill) {
        doAutoBill(payment, doStockAfterPayment);
    } else {
        dev::loop().setTimeout(100, doStockAfterPayment);
    }
    return true;
}

void redrawSalesWindows()
{
    lib::ScopedTrace trace("redrawSalesWindows", kTag);
    up::setAllUnpressed();
    up::hideMenus();
    salechanges::announce(tSaleChangeKind::Lines);
    up::refresh();
}
