// A real terminal, started as the app starts (real platform and files, offscreen), that
// takes card payments on an open check through the finalise flow: the table lock, the sale
// state, a card sale on a scripted card terminal, the booking of its result and the unlock.
// A crash test kills it at any moment and starts it again; each start looks for an
// interrupted card payment first, as the app does after a restart.
//
// The card terminal stands in for hardware that outlives the terminal's process: it keeps
// every transaction it decided in its own file ("crashterminal.json", written before the
// result is sent), accepts two payments in three and declines the third, answers a query
// with its last transaction, and sends each result after a random delay, so that kills fall
// before and after the result as well as before and after the booking.
//
//     varnoy-crash-cards --crash-cards N --crash-till-port P [terminal options]
//
// It prints "CRASH DRIVER DONE N" once the card terminal has decided N payments, every one
// has been handled, the queue is empty and no lock is held, and then waits to be stopped.
#include "driver_support.h"

#include "comms/communications.h"
#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "eft/eftPlugin.h"
#include "eft/localEFT.h"
#include "eft/scriptedPlugins.h"
#include "sale/finalise.h"
#include "sale/salestate.h"

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kTerminalFile = "crashterminal.json";
constexpr const char* kCheckNumber = "5000";
// A module with unique transaction ids, so that an interrupted payment is queried again.
constexpr const char* kTerminalModule = "plugin.taponphone";
constexpr int kCardKey = 3;
constexpr double kAmount = 100;
constexpr dev::Ms kTick = 20;
constexpr int kQuietTicks = 4;

dev::Json terminalRecord()
{
    return crashdriver::loadProgress(kTerminalFile);
}

int decidedCount()
{
    const dev::Json record = terminalRecord();
    return record.contains("transactions") && record["transactions"].is_array()
               ? static_cast<int>(record["transactions"].size())
               : 0;
}

// The scripted card terminal.
class CrashTerminal final : public eft::tEftPlugin {
public:
    void init(eft::tPluginHandler handler) override { m_handlers.add(std::move(handler)); }
    eft::tPluginAnswer doEFTInit(const std::string&) override
    {
        m_handlers.raiseLater(1, { "eftInitEvent", "1|1|0|0|0|0|ready" });
        return { true, {} };
    }
    eft::tPluginAnswer doEFTCommand(const std::string& request) override
    {
        switch (eft::scripted::jobOf(request)) {
        case eft::scripted::tJob::sale: sale(eft::scripted::readSaleRequest(request)); return { true, {} };
        case eft::scripted::tJob::reprint: query(); return { true, {} };
        default: m_handlers.raiseLater(1, { "eftEvent", eft::scripted::kNotSupported }); return { true, {} };
        }
    }

private:
    void sale(const eft::scripted::tSaleRequest& request)
    {
        dev::Json record = terminalRecord();
        if (!record.contains("transactions"))
            record["transactions"] = dev::Json::array();
        const int n = static_cast<int>(record["transactions"].size());
        const bool accepted = n % 3 != 2;
        const std::string ref = "CARD-" + std::to_string(n);
        record["transactions"].push_back({ { "ref", ref }, { "accepted", accepted }, { "amount", request.Amount } });
        crashdriver::saveProgress(kTerminalFile, record);
        lib::print("CRASH TERMINAL " + ref + (accepted ? " accepted" : " declined"));
        answer(request, ref, accepted, std::uniform_int_distribution<int>(1, 400)(m_random));
    }
    void query()
    {
        const dev::Json record = terminalRecord();
        if (!record.contains("transactions") || record["transactions"].empty()) {
            m_handlers.raiseLater(1, { "eftEvent", eft::scripted::kNotSupported });
            return;
        }
        const dev::Json& last = record["transactions"].back();
        eft::scripted::tSaleRequest request;
        request.Amount = last["amount"].get<double>();
        answer(request, last["ref"].get<std::string>(), last["accepted"].get<bool>(), 20);
    }
    void answer(const eft::scripted::tSaleRequest& request, const std::string& ref, bool accepted, int delayMs)
    {
        if (accepted) {
            m_handlers.raiseLater(delayMs, { "eftEvent", eft::scripted::simulatorAcceptResult(request, ref) });
            m_handlers.raiseLater(delayMs + 1, { "eftEvent", eft::scripted::simulatorReceipt(request, ref, 0) });
        } else {
            m_handlers.raiseLater(delayMs, { "eftEvent", eft::scripted::simulatorDeclineResult(request, ref) });
        }
    }

    eft::tHandlerList m_handlers;
    std::mt19937 m_random { std::random_device {}() };
};

struct Drive {
    int total = 0;
    int quiet = 0;
    bool started = false;  // a payment of this life is under way
};

Drive g_drive;

// The clerk takes up an interrupted payment when asked, and otherwise answers as the
// payments driver does.
bool answerAlert()
{
    auto alert = dlgs::topAlert();
    if (alert && alert->message.rfind(language::get(431), 0) == 0) {
        std::printf("CRASH DRIVER takes up the interrupted payment\n");
        std::fflush(stdout);
        dlgs::releaseAlertButton(alert, 1);
        return true;
    }
    return crashdriver::answerAlert();
}

bool busy()
{
    return AreWeInComms() || comms::isLinkBusy() || Globals.nDialogsOnScreen > 0 || Globals.bDoingPayChain
           || Globals.DoingSplitEftPayments || dev::files().exists(dev::Folder::Documents, salestate::kSaleStateFile);
}

void pay()
{
    lib::print("CRASH DRIVER pays by card, " + std::to_string(decidedCount()) + " decided");
    g_tCurrentSale.nTableNumber = kCheckNumber;
    g_tCurrentSale.bTableIsCheck = true;
    g_tCurrentSale.serialNumber.reset();
    // The check's balance as the last lock or payment reported it; after a start, a guess
    // that the lock refuses once and puts right.
    if (g_tOldCheckItems.nNumberOfItems == 0 || g_tOldCheckItems.nTotalPrice < 1) {
        g_tOldCheckItems.nNumberOfItems = 1;
        g_tOldCheckItems.nTotalPrice = 9999;
        g_tOldCheckItems.nTaxAmount = 0;
        g_tOldCheckItems.nServiceCharge = 0;
    }
    finaliseSale(lib::Value(kAmount), true, kCardKey, true);
}

void tick();

void later(dev::Ms ms)
{
    dev::loop().setTimeout(ms, tick);
}

void tick()
{
    if (answerAlert() || busy()) {
        g_drive.quiet = 0;
        later(kTick);
        return;
    }
    if (++g_drive.quiet < kQuietTicks) {
        later(kTick);
        return;
    }
    g_drive.quiet = 0;
    // A booking still open is settled from the till's figures before anything else.
    if (comms::paymentInFlight()) {
        lib::print("CRASH DRIVER settles the open booking");
        comms::settleLeftOverPayment(nullptr);
        later(kTick);
        return;
    }
    if (Globals.PendingCommsQueue.Length() > 0) {
        lib::print("CRASH DRIVER sends the queue of " + std::to_string(Globals.PendingCommsQueue.Length()));
        comms::sendPendingEftPayments([] {});
        later(200);
        return;
    }
    if (comms::lockTableForPaymentParam.lockedTable) {
        comms::unlockTableAfterPayment({});
        later(kTick);
        return;
    }
    if (decidedCount() < g_drive.total) {
        pay();
        later(kTick);
        return;
    }
    std::printf("CRASH DRIVER DONE %d\n", g_drive.total);
    std::fflush(stdout);
    later(1000);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int tillPort = 0;
    if (!crashdriver::takeOption(args, "--crash-cards", g_drive.total)
        || !crashdriver::takeOption(args, "--crash-till-port", tillPort)) {
        std::fprintf(stderr, "usage: varnoy-crash-cards --crash-cards N --crash-till-port P [terminal options]\n");
        return 2;
    }
    return crashdriver::runTerminal(argc, argv, args, tillPort, [] {
        eft::registerPluginModule(kTerminalModule, [] { return std::make_shared<CrashTerminal>(); });
        Globals.eftPluginToUse = kTerminalModule;
        Globals.finaliseKey3Name = "Card";
        Globals.finaliseKey3IsEFT = true;
        Globals.finaliseKey3Totaliser = 3;
        Globals.allowCheckPayments = true;
        eft::loadPlugin(kTerminalModule);
        std::printf("CRASH DRIVER START %d of %d decided, %d queued, %d open\n", decidedCount(), g_drive.total,
                    static_cast<int>(Globals.PendingCommsQueue.Length()), comms::paymentInFlight() ? 1 : 0);
        std::fflush(stdout);
        // As after a restart: an interrupted card payment is looked for before anything else.
        resumeSaleCheck();
        later(kTick);
    });
}
