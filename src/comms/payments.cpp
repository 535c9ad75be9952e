// Payments on open tables and checks (CHECKPAYMENT), cash and card, and the pending-message
// queue that carries card bookings and unlocks the till could not take at the time.
#include "comms/communications.h"
#include "comms/sale.h"

#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/lib.h"
#include "core/money.h"
#include "core/programming.h"
#include "core/salerecords.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"

#include <array>

namespace comms {

tLastPayment lastPayment;
std::string LastEFTPayment;
int retrycount = 0;
std::function<void()> sentAllPaymentsCallback;

namespace {

constexpr const char* kTag = "COMMS";

std::string wholeText(double value)
{
    return lib::numberText(value);
}

// The paying key's drawer totaliser and name; keys outside 1 to 4 have neither.
double keyDrawer(int key)
{
    const std::array<double, 4> drawers = { Globals.finaliseKey1Totaliser, Globals.finaliseKey2Totaliser,
                                            Globals.finaliseKey3Totaliser, Globals.finaliseKey4Totaliser };
    return key >= 1 && key <= 4 ? drawers[static_cast<std::size_t>(key - 1)] : 0;
}

std::string keyName(int key)
{
    const std::array<const std::string*, 4> names = { &Globals.finaliseKey1Name, &Globals.finaliseKey2Name,
                                                      &Globals.finaliseKey3Name, &Globals.finaliseKey4Name };
    return key >= 1 && key <= 4 ? *names[static_cast<std::size_t>(key - 1)] : std::string();
}

std::string paymentHeader()
{
    const tClerk* clerk = findClerk(Globals.nCurrentClerk);
    return "<HEADER><CONSEC>" + wholeText(Globals.nConsecutiveNumber) + "</CONSEC><MCID>" + esc(Globals.szMachineName)
           + "</MCID><CASHIER number=\"" + wholeText(Globals.nCurrentClerk) + "\">" + esc(clerk ? clerk->Name : "")
           + "</CASHIER></HEADER>";
}

// A payment exchange that could not run: the link is free again and the pay chain ends.
void endPaymentNotRun(const char* what)
{
    lib::print(what, "not sent: payments on tables are being built");
    followUpSlot = nullptr;
    Globals.bDoingPayChain = false;
    SetCommState({ .inComms = false });
}

} // namespace

std::string GenerateCheckPaymentXML(std::int64_t amount, int keyNumber, std::optional<std::int64_t> cashback,
                                    std::optional<std::int64_t> gratuity, std::optional<bool> isCheck,
                                    std::optional<std::string> serialNumber, std::optional<std::string> tableNumber,
                                    std::optional<std::string> reference, std::optional<std::int64_t> refundableAmount)
{
    lib::ScopedTrace trace("GenerateCheckPaymentXML", kTag);
    const bool check = isCheck.value_or(g_tCurrentSale.bTableIsCheck);
    const std::string table = tableNumber.value_or(g_tCurrentSale.nTableNumber);
    std::string m = "<CHECKPAYMENT>";
    if (Globals.nProtocolInUse >= Globals.nLockingVersion)
        m += "<IGNORESOCKETLOCK/>";
    m += paymentHeader();
    if (serialNumber && !serialNumber->empty())
        m += "<SERIALNUMBER>" + esc(*serialNumber) + "</SERIALNUMBER>";
    const char* tag = check ? "CHECK" : "TABLE";
    m += std::string("<") + tag + ">" + esc(table) + "</" + tag + ">";
    m += "<AMOUNT>" + lib::currencyText(lib::fromMinorUnits(amount)) + "</AMOUNT>";
    if (cashback.value_or(0) > 0)
        m += "<CASHBACK>" + wholeText(static_cast<double>(*cashback)) + "</CASHBACK>";
    if (gratuity.value_or(0) > 0)
        m += "<GRATUITY>" + wholeText(static_cast<double>(*gratuity)) + "</GRATUITY>";
    m += "<INDRAWER>" + wholeText(keyDrawer(keyNumber)) + "</INDRAWER>";
    m += "<TEXT>" + esc(keyName(keyNumber)) + "</TEXT>";
    if (Globals.bFireDrawer)
        m += "<FIRECASHDRAWER>" + printerChoice() + "</FIRECASHDRAWER>";
    if (reference && !reference->empty()) {
        m += "<PAYMENTREFERENCE><REFERENCE>" + esc(*reference) + "</REFERENCE><SOLUTIONID>"
             + wholeText(eft::currentPluginDef().solutionId) + "</SOLUTIONID><REFUNDABLEAMOUNT>"
             + lib::currencyText(lib::fromMinorUnits(refundableAmount.value_or(0))) + "</REFUNDABLEAMOUNT></PAYMENTREFERENCE>";
    }
    m += "</CHECKPAYMENT>\r\n";
    return m;
}

void CheckPayment(std::int64_t amount, std::optional<std::int64_t> change, int keyNumber,
                  std::optional<std::int64_t> cashback, std::optional<std::int64_t> gratuity, PaymentFollowUp followUp)
{
    lib::ScopedTrace trace("CheckPayment", kTag);
    (void)amount, (void)change, (void)keyNumber, (void)cashback, (void)gratuity, (void)followUp;
    endPaymentNotRun("cash payment");
}

void processPaymentReply(const std::string&, const SocketRef& socket, const std::optional<std::string>&, const std::any&)
{
    lib::ScopedTrace trace("processPaymentReply", kTag);
    closeSocket(socket);
    endPaymentNotRun("cash payment");
}

void CheckEFTPayment(int keyNumber, std::int64_t amount, std::optional<std::int64_t> cashback,
                     std::optional<std::int64_t> gratuity, std::function<void()> followUp, std::optional<bool> isCheck,
                     std::optional<std::string> tableNumber, std::optional<std::string> serialNumber,
                     std::optional<std::string> reference, std::optional<std::int64_t> refundableAmount)
{
    lib::ScopedTrace trace("CheckEFTPayment", kTag);
    lastPayment = { keyNumber, amount, cashback, gratuity, isCheck, tableNumber, serialNumber, reference, followUp,
                    refundableAmount };
    endPaymentNotRun("card booking");
}

void processEFTPaymentReply(const std::string&, const SocketRef& socket, const std::optional<std::string>&, const std::any&)
{
    lib::ScopedTrace trace("processEFTPaymentReply", kTag);
    closeSocket(socket);
    endPaymentNotRun("card booking");
}

void queuePendingMessage(const std::string& message, bool atFront)
{
    lib::ScopedTrace trace("queuePendingMessage", kTag);
    if (atFront)
        Globals.PendingCommsQueue.EnqueueFront(message);
    else
        Globals.PendingCommsQueue.Enqueue(message);
    Globals.SavePendingQueue();
}

void sendPendingEftPayments(std::function<void()> completion)
{
    lib::ScopedTrace trace("sendPendingEftPayments", kTag);
    (void)completion;
    SetCommState({ .inComms = false });
    dlgs::UnShowMessage();
}

void doPendingRetry(const std::string& text)
{
    lib::ScopedTrace trace("doPendingRetry", kTag);
    (void)text;
    SetCommState({ .inComms = false });
}

void processPendingReply(const std::string&, const SocketRef& socket, const std::optional<std::string>&, const std::any&)
{
    lib::ScopedTrace trace("processPendingReply", kTag);
    closeSocket(socket);
    SetCommState({ .inComms = false });
}

std::string pendingItemName(const std::string& message)
{
    lib::ScopedTrace trace("pendingItemName", kTag);
    (void)message;
    return "PENDING COMM RETRY";
}

} // namespace comms
