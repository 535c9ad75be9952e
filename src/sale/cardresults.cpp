// Card results: the booking of an authorised card payment on the till (or in the
// pending-message queue while the link is busy), the refusal of a result handled before,
// the release of the table after a decline or an error, and the end of a recovery.
#include "sale/cardresults.h"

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
#include "eft/localEFT.h"
#include "sale/cardlink.h"
#include "sale/finalise.h"
#include "sale/sale.h"
#include "sale/salestate.h"

#include <cmath>
#include <memory>

namespace {

constexpr const char* kTag = "MAIN";

std::int64_t minorUnits(double amount)
{
    return static_cast<std::int64_t>(std::llround(amount));
}

void alert(const std::optional<std::string>& title, const std::string& message)
{
    lib::showAlert({ .title = title, .msg = message, .buttons = std::nullopt, .handler = {} });
}

void cleanUpLater()
{
    dev::loop().setTimeout(Globals.receiveTimerInterval, doCleanUpOldStates);
}

unsigned long& recoveryGeneration()
{
    static unsigned long g = 0;
    return g;
}

// A recovery that found no usable result: the payment record goes, and so does the lock.
void endRecoveryUnanswered()
{
    alert(std::nullopt, language::get(432));
    g_tCurrentSale.finaliseSaleData = {};
    cardresults::endRecovery();
    cardlink::link().unlockTableAfterPayment(nullptr);
}

// True when the message is in the queue file: only then may the sale state go, since the
// queue in memory dies with the process.
bool queuedOnDisk(const std::string& message)
{
    const Queue<std::string> saved = Globals.LoadQueue(kPendingQueueFile);
    if (saved.Length() <= 0)
        return false;
    for (const auto list = saved.GetList(); const auto& [position, entry] : *list)
        if (comms::samePayment(entry, message))
            return true;
    return false;
}

// The reference of the last card result whose booking was made safe (recorded to be settled
// from the till, or queued). It outlives the sale state, which goes at that moment, so that a
// terminal asked again after a restart is not taken to report a new payment.
constexpr const char* kHandledCardResultFile = "cardresult.json";

void keepHandledReference(const std::optional<std::string>& reference)
{
    if (!reference || reference->empty())
        return;
    if (!lib::saveJsonFile(dev::Json { { "reference", *reference } }, kHandledCardResultFile))
        lib::print("the handled card reference is known in memory only:", *reference);
}

std::optional<std::string> handledReference()
{
    if (!lib::doesFileExist(kHandledCardResultFile))
        return std::nullopt;
    const auto data = lib::readJsonFile(kHandledCardResultFile);
    if (!data || !data->is_object() || !data->contains("reference") || !(*data)["reference"].is_string())
        return std::nullopt;
    return (*data)["reference"].get<std::string>();
}

// True when a booking with this card reference waits in the queue or is recorded as under way.
bool bookingHeld(const std::string& reference)
{
    const std::string tag = "<REFERENCE>" + reference + "</REFERENCE>";
    if (const auto& open = comms::paymentInFlight(); open && open->message.find(tag) != std::string::npos)
        return true;
    for (const auto list = Globals.PendingCommsQueue.GetList(); const auto& [position, entry] : *list)
        if (entry.find(tag) != std::string::npos)
            return true;
    return false;
}

// Sends the queued booking once the link is free, and ends the payment when the till has
// taken every queued message.
void sendQueuedBookingWhenIdle(const tFinaliseSaleData& payment, std::shared_ptr<bool> stateRemoved)
{
    if (AreWeInComms()) {
        dev::loop().setTimeout(cardresults::kBusyRetryMs,
                               [payment, stateRemoved] { sendQueuedBookingWhenIdle(payment, stateRemoved); });
        return;
    }
    cardlink::link().sendPendingEftPayments([payment, stateRemoved] {
        if (!*stateRemoved) {
            *stateRemoved = true;
            doCleanUpOldStates();
        }
        finaliseHandler(payment, std::nullopt);
    });
}

// The first finalise key that takes cards, or none.
std::optional<int> firstCardKey()
{
    for (int key = 1; key <= 4; ++key)
        if (finaliseKeyIsEFT(key))
            return key;
    return std::nullopt;
}

// The payment an authorised result books. Without a record of its own (the sale and every
// numbered state lost it) it is the last card sale's table with the first card key; the
// money was taken, so it is booked where the bridge says the card sale was.
std::optional<tFinaliseSaleData> paymentToBook(const tFinaliseSaleData& payment)
{
    tFinaliseSaleData p = payment;
    const std::string& lastTable = eft::last.szTableNumber;
    if (!p.tableNumber && !lastTable.empty() && lastTable != "0") {
        p.tableNumber = lastTable;
        p.isCheck = eft::last.bTableIsCheck;
        p.serialNumber = eft::last.serialNumber;
    }
    if (!p.keyNumber)
        p.keyNumber = firstCardKey();
    if (!p.tableNumber || !p.keyNumber)
        return std::nullopt;
    return p;
}

void bookAuthorised(const eft::tEftResult& result, const tFinaliseSaleData& record,
                    const std::optional<std::string>& reference)
{
    const auto toBook = paymentToBook(record);
    if (!toBook) {
        // Nothing names the table: the sale state stays for the resume check, and the clerk
        // is told to book the amount on the till by hand.
        const std::string amount = numberToPrice(lib::fromMinorUnits(minorUnits(result.Total)));
        journal::addEntry("EFT RESULT NOT BOOKED", "info", lib::Value(0), lib::Value(result.Total));
        alert(language::get(65), "The card payment of " + amount
                                     + " was taken, but no table or check is known for it. Book it on the till.");
        Globals.bDoingPayChain = false;
        return;
    }
    const tFinaliseSaleData& payment = *toBook;
    const std::int64_t amount = result.Total == 0 ? payment.number.value_or(0) : minorUnits(result.Total);
    const int key = payment.keyNumber.value_or(0);
    journal::addEntry(finaliseKeyName(key), "CheckPayment", lib::Value(1), lib::Value(static_cast<double>(amount)));
    journal::addEntry(language::get(4), "EFT", lib::Value(1), lib::Value(static_cast<double>(payment.change.value_or(0))));
    const std::optional<std::int64_t> cashback = minorUnits(result.CashBack);
    const std::optional<std::int64_t> gratuity = minorUnits(result.Gratuity);
    const std::optional<std::int64_t> refundable =
        eft::last.RefundableAmount ? std::optional<std::int64_t>(minorUnits(*eft::last.RefundableAmount)) : std::nullopt;

    if (AreWeInComms()) {
        const std::string message =
            comms::GenerateCheckPaymentXML(amount, key, cashback, gratuity, eft::last.bTableIsCheck,
                                           eft::last.serialNumber, eft::last.szTableNumber, reference, refundable);
        comms::queuePendingMessage(message);
        Globals.DoingSplitEftPayments = true;
        auto stateRemoved = std::make_shared<bool>(false);
        if (queuedOnDisk(message)) {
            // The booking is safe on disk: the sale state goes at once, so that no restart
            // takes this payment for one interrupted before its result.
            *stateRemoved = true;
            keepHandledReference(reference);
            doCleanUpOldStates();
        } else {
            lib::print("card booking queued in memory only: the sale state is kept until the till takes it");
        }
        if (payment.bDoingRecovery.value_or(false)) {
            cardresults::endRecovery();
            cardlink::link().CleanUpSentSale();
        }
        dev::loop().setTimeout(cardresults::kBusyRetryMs,
                               [payment, stateRemoved] { sendQueuedBookingWhenIdle(payment, stateRemoved); });
        return;
    }

    comms::retrycount = 0;
    // The sale state goes only once the till has the booking: a kill before that finds it
    // again and asks the terminal for the result.
    cardlink::link().CheckEFTPayment(
        key, amount, cashback, gratuity,
        [payment] {
            doCleanUpOldStates();
            finaliseHandler(payment, std::nullopt);
        },
        payment.isCheck, payment.tableNumber, payment.serialNumber, reference, refundable);
    // Once the booking is recorded on disk (to be settled from the till's figures) or queued
    // there, the result has been handled: the sale state goes, and a restart settles the
    // booking rather than asking the card terminal again.
    if (comms::paymentInFlight() || queuedOnDisk(comms::LastEFTPayment)) {
        keepHandledReference(reference);
        doCleanUpOldStates();
    }
    if (payment.bDoingRecovery.value_or(false)) {
        cardresults::endRecovery();
        cardlink::link().CleanUpSentSale();
    }
    up::refresh();
    Globals.bDoingPayChain = false;
}

} // namespace

namespace cardresults {

void startRecovery()
{
    lib::ScopedTrace trace("startRecovery", kTag);
    g_tCurrentSale.finaliseSaleData.bDoingRecovery = true;
    const unsigned long generation = ++recoveryGeneration();
    dev::loop().setTimeout(kRecoveryTimeoutMs, [generation] {
        if (generation != recoveryGeneration() || !inRecovery())
            return;
        lib::print("recovery: the terminal gave no result in time");
        journal::addEntry("EFT RECOVERY TIMED OUT", "info", lib::Value(0), lib::Value(0));
        // The query has been given up: it no longer holds the link.
        SetCommState({ .inEFTComms = false });
        endRecoveryUnanswered();
    });
    eft::DoQueryReceipt();
}

void endRecovery()
{
    lib::ScopedTrace trace("endRecovery", kTag);
    ++recoveryGeneration();
    g_tCurrentSale.finaliseSaleData.bDoingRecovery = std::nullopt;
}

bool inRecovery()
{
    lib::ScopedTrace trace("inRecovery", kTag);
    return g_tCurrentSale.finaliseSaleData.bDoingRecovery.value_or(false);
}

} // namespace cardresults

void followupUnlock()
{
    lib::ScopedTrace trace("followupUnlock", kTag);
    cardlink::link().unlockTableAfterPayment(nullptr);
    Globals.bDoingPayChain = false;
    up::refresh();
}

void doCleanUpOldStates()
{
    lib::ScopedTrace trace("doCleanUpOldStates", kTag);
    salestate::cleanUpOldStates();
}

void processEFTResult(const eft::tEftResult& result)
{
    lib::ScopedTrace trace("processEFTResult", kTag, lib::Value(result.Result));
    // Every card result marks the resume in progress as answered.
    Globals.resumedEFT = true;
    up::nativeUIHide();
    salechanges::announce(tSaleChangeKind::Info);

    if (!g_tCurrentSale.finaliseSaleData.tableNumber)
        salestate::restoreMostRecentState();
    const tFinaliseSaleData payment = g_tCurrentSale.finaliseSaleData;
    const bool recovery = payment.bDoingRecovery.value_or(false);

    std::optional<std::string> reference;
    const bool hasPaymentRef = !result.PaymentRef.empty() && result.PaymentRef != "0";
    if (eft::useLastTransactionId() || hasPaymentRef) {
        const std::string ref = hasPaymentRef ? result.PaymentRef : result.TransactionId;
        if (ref.empty() || ref == "0") {
            if (recovery) {
                cleanUpLater();
                endRecoveryUnanswered();
                return;
            }
        } else if ((eft::last.szUniqueTransactionRef && ref == *eft::last.szUniqueTransactionRef) || ref == handledReference()) {
            if (recovery) {
                cleanUpLater();
                endRecoveryUnanswered();
                return;
            }
            // The terminal answered with the transaction handled before, so this payment's
            // own outcome is still unknown: its state stays for the resume check to ask again.
            journal::addEntry("EFT DUPLICATE RESULT", "info", lib::Value(0), lib::Value(ref));
            alert(std::nullopt, language::get(434));
            cardlink::link().unlockTableAfterPayment(nullptr);
            return;
        } else if (recovery && bookingHeld(ref)) {
            // The booking of this result is recorded or queued already: the result was
            // handled before the restart, and the booking is settled from the till's figures.
            journal::addEntry("EFT RESULT ALREADY BOOKED", "info", lib::Value(0), lib::Value(ref));
            cleanUpLater();
            g_tCurrentSale.finaliseSaleData = {};
            cardresults::endRecovery();
            cardlink::link().CleanUpSentSale();
            return;
        } else {
            reference = ref;
            eft::last.szUniqueTransactionRef = ref;
            eft::last.TransactionId = result.TransactionId;
            eft::last.PaymentRef = result.PaymentRef;
            eft::last.RefundableAmount = result.RefundableAmount;
        }
    }

    if (result.Result == 1) {
        bookAuthorised(result, payment, reference);
        return;
    }
    cleanUpLater();
    // A declined or failed recovery has no payment left to finish.
    if (recovery) {
        g_tCurrentSale.finaliseSaleData = {};
        cardresults::endRecovery();
    }
    alert(language::get(65), result.DisplayMessage);
    dev::loop().setTimeout(Globals.receiveTimerInterval, followupUnlock);
}
