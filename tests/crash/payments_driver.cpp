// A real terminal, started as the app starts (real platform and files, offscreen), that
// books payments on open checks, cash and card, in full and in part, and sends the pending
// queue in a fixed order, so a crash test can kill it at any moment and start it again.
// What it has done is read back from its own progress file at every start.
//
// Payment i is, by i % 4: a card part payment of 0.01 on check 5000 (reference "CR-i"); a
// cash part payment of 4.00 on check 6000 + i; a cash payment in full of 10.00 (9.00 owed,
// 1.00 change) on check 6000 + i; a card payment in full of 9.00 on check 6000 + i
// (reference "CR-i"). A payment counts as handed over once the terminal holds it on disk:
// recorded as under way or queued. A cash payment the till turned out not to have booked
// is paid again, as a clerk who looks at the check on the till would.
//
//     varnoy-crash-payments --crash-payments N --crash-till-port P [terminal options]
//
// It prints "CRASH DRIVER DONE N" once every payment has been handed to the till link, the
// queue is empty and no payment is open, and then waits to be stopped.
#include "driver_support.h"

#include "comms/communications.h"
#include "core/sale/commstate.h"
#include "core/sale/salerecords.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgressFile = "crashprogress.json";
constexpr const char* kSharedCheck = "5000";
constexpr int kOwnChecksFrom = 6000;
constexpr dev::Ms kTick = 20;
// Ticks without an exchange, a dialog or a timer of the link before an exchange counts as
// ended: a retry is started 20 ms after its dialog is answered.
constexpr int kQuietTicks = 4;

enum class Kind { CardPart, CashPart, CashFull, CardFull };

Kind kindOf(int index)
{
    return static_cast<Kind>(index % 4);
}

bool isCash(int index)
{
    return kindOf(index) == Kind::CashPart || kindOf(index) == Kind::CashFull;
}

std::string checkOf(int index)
{
    return kindOf(index) == Kind::CardPart ? std::string(kSharedCheck) : std::to_string(kOwnChecksFrom + index);
}

struct Drive {
    int total = 0;
    int next = 0;                 // the first payment not handed over
    std::optional<int> inFlight;  // being handed over
    std::set<int> unchecked;      // cash payments whose booking the till has not shown yet
    bool done = false;
    int quiet = 0;
    int lastQueueSendAt = -1;
    bool checking = false;
};

Drive g_drive;

std::string referenceOf(int index)
{
    return "CR-" + std::to_string(index);
}

void saveProgress()
{
    dev::Json progress = { { "next", g_drive.next }, { "done", g_drive.done },
                           { "unchecked", std::vector<int>(g_drive.unchecked.begin(), g_drive.unchecked.end()) } };
    if (g_drive.inFlight)
        progress["inFlight"] = *g_drive.inFlight;
    crashdriver::saveProgress(kProgressFile, progress);
}

// What names payment i in a message the terminal holds.
bool names(const std::string& message, int index)
{
    if (!isCash(index))
        return message.find("<REFERENCE>" + referenceOf(index) + "</REFERENCE>") != std::string::npos;
    return message.find("<CHECK>" + checkOf(index) + "</CHECK>") != std::string::npos;
}

// True when the terminal holds payment i on disk (as the last life left it).
bool terminalHolds(int index)
{
    if (const auto& open = comms::paymentInFlight(); open && names(open->message, index))
        return true;
    for (const auto list = Globals.PendingCommsQueue.GetList(); const auto& [position, entry] : *list)
        if (names(entry, index))
            return true;
    return false;
}

void loadProgress()
{
    const dev::Json progress = crashdriver::loadProgress(kProgressFile);
    if (progress.contains("next") && progress["next"].is_number_integer())
        g_drive.next = progress["next"].get<int>();
    if (progress.contains("done") && progress["done"].is_boolean())
        g_drive.done = progress["done"].get<bool>();
    if (progress.contains("unchecked") && progress["unchecked"].is_array())
        for (const auto& i : progress["unchecked"])
            if (i.is_number_integer())
                g_drive.unchecked.insert(i.get<int>());
    if (progress.contains("inFlight") && progress["inFlight"].is_number_integer()) {
        const int index = progress["inFlight"].get<int>();
        // Stopped while handing it over: it went if the terminal holds it. A cash payment
        // is looked for on the till either way, and paid again when the till shows none.
        if (index == g_drive.next && terminalHolds(index))
            g_drive.next = index + 1;
        if (isCash(index) && index < g_drive.next)
            g_drive.unchecked.insert(index);
        saveProgress();
    }
}

void issue(int index, bool again)
{
    lib::print(std::string("CRASH DRIVER ") + (again ? "pays again " : "pays ") + std::to_string(index) + " on check "
               + checkOf(index));
    g_drive.inFlight = index;
    saveProgress();
    comms::retrycount = 0;
    const std::string check = checkOf(index);
    switch (kindOf(index)) {
    case Kind::CardPart:
    case Kind::CardFull:
        comms::CheckEFTPayment(1, kindOf(index) == Kind::CardPart ? 1 : 900, std::nullopt, std::nullopt, [] {}, true, check,
                               std::nullopt, referenceOf(index), std::nullopt);
        break;
    case Kind::CashPart:
    case Kind::CashFull: {
        // The clerk has the check on screen; the terminal reads what it owes from the till.
        g_tCurrentSale.nTableNumber = check;
        g_tCurrentSale.bTableIsCheck = true;
        g_tCurrentSale.serialNumber.reset();
        g_tCurrentSale.finaliseSaleData = {};
        g_tCurrentSale.finaliseSaleData.isCheck = true;
        g_tOldCheckItems = {};
        const bool full = kindOf(index) == Kind::CashFull;
        comms::CheckPayment(full ? 1000 : 400, full ? 100 : 0, 1, std::nullopt, std::nullopt,
                            [](const std::optional<std::string>&) {});
        break;
    }
    }
    // The call has recorded the payment on disk (or queued it) before it returns.
    if (isCash(index))
        g_drive.unchecked.insert(index);
    g_drive.inFlight.reset();
    g_drive.next = std::max(g_drive.next, index + 1);
    saveProgress();
}

// A cash payment is done once the till shows it: its check closed, or owing less than
// 9.00. A check still owing all of it was not paid, and is paid again.
void checkCashPayment(int index)
{
    g_drive.checking = true;
    comms::readTableFromTill(checkOf(index), true, [index](std::optional<comms::tTableOnTill> now, const std::string& error) {
        g_drive.checking = false;
        if (!now) {
            lib::print("CRASH DRIVER cannot look at check " + checkOf(index) + ": " + error);
            return;
        }
        if (now->open && now->balance > 8.995) {
            issue(index, true);
            return;
        }
        g_drive.unchecked.erase(index);
        saveProgress();
    });
}

void sendQueue()
{
    lib::print("CRASH DRIVER sends the queue of " + std::to_string(Globals.PendingCommsQueue.Length()));
    comms::sendPendingEftPayments([] {});
}

void tick();

void later(dev::Ms ms)
{
    dev::loop().setTimeout(ms, tick);
}

void tick()
{
    if (crashdriver::answerAlert()) {
        g_drive.quiet = 0;
        later(kTick);
        return;
    }
    if (AreWeInComms() || comms::isLinkBusy() || Globals.nDialogsOnScreen > 0 || g_drive.checking) {
        g_drive.quiet = 0;
        later(kTick);
        return;
    }
    if (++g_drive.quiet < kQuietTicks) {
        later(kTick);
        return;
    }
    g_drive.quiet = 0;
    // A payment still open is settled from the till before anything else goes.
    if (comms::paymentInFlight()) {
        lib::print("CRASH DRIVER settles the open payment");
        comms::settleLeftOverPayment(nullptr);
        later(kTick);
        return;
    }
    if (!g_drive.unchecked.empty()) {
        checkCashPayment(*g_drive.unchecked.begin());
        later(kTick);
        return;
    }
    const bool queued = Globals.PendingCommsQueue.Length() > 0;
    if (g_drive.next < g_drive.total) {
        if (queued && g_drive.next % 5 == 0 && g_drive.lastQueueSendAt != g_drive.next) {
            g_drive.lastQueueSendAt = g_drive.next;
            sendQueue();
        } else {
            issue(g_drive.next, false);
        }
        later(kTick);
        return;
    }
    if (queued) {
        sendQueue();
        later(200);
        return;
    }
    if (!g_drive.done) {
        g_drive.done = true;
        saveProgress();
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
    if (!crashdriver::takeOption(args, "--crash-payments", g_drive.total)
        || !crashdriver::takeOption(args, "--crash-till-port", tillPort)) {
        std::fprintf(stderr, "usage: varnoy-crash-payments --crash-payments N --crash-till-port P [terminal options]\n");
        return 2;
    }
    return crashdriver::runTerminal(argc, argv, args, tillPort, [] {
        loadProgress();
        std::printf("CRASH DRIVER START next %d of %d, %d queued, %d open\n", g_drive.next, g_drive.total,
                    static_cast<int>(Globals.PendingCommsQueue.Length()), comms::paymentInFlight() ? 1 : 0);
        std::fflush(stdout);
        later(kTick);
    });
}
