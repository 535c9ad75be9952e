// A real terminal, started as the app starts (real platform and files, offscreen), that
// books card payments on an open check and sends the pending queue in a fixed order, so a
// crash test can kill it at any moment and start it again. What it has done is read back
// from its own progress file at every start; each payment has a reference of its own, so
// one started again after a kill is one the till recognises.
//
//     varnoy-crash-payments --crash-payments N --crash-till-port P [terminal options]
//
// It prints "CRASH DRIVER DONE N" once every payment has been handed to the till link and
// the queue is empty, and then waits to be stopped.
#include "driver_support.h"

#include "comms/communications.h"
#include "core/commstate.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgressFile = "crashprogress.json";
constexpr const char* kCheckNumber = "5000";
constexpr dev::Ms kTick = 20;
// Ticks without an exchange, a dialog or a timer of the link before an exchange counts as
// ended: a retry is started 20 ms after its dialog is answered.
constexpr int kQuietTicks = 4;

struct Drive {
    int total = 0;
    int next = 0;  // the first payment not known to be handed over
    bool done = false;
    std::optional<int> inFlight;
    int quiet = 0;
    int lastQueueSendAt = -1;
};

Drive g_drive;

std::string referenceOf(int index)
{
    return "CR-" + std::to_string(index);
}

void saveProgress()
{
    crashdriver::saveProgress(kProgressFile, { { "next", g_drive.next }, { "done", g_drive.done } });
}

void loadProgress()
{
    const dev::Json progress = crashdriver::loadProgress(kProgressFile);
    if (progress.contains("next") && progress["next"].is_number_integer())
        g_drive.next = progress["next"].get<int>();
    if (progress.contains("done") && progress["done"].is_boolean())
        g_drive.done = progress["done"].get<bool>();
}

void issue(int index)
{
    lib::print("CRASH DRIVER books " + referenceOf(index));
    g_drive.inFlight = index;
    comms::retrycount = 0;
    comms::CheckEFTPayment(1, 1, std::nullopt, std::nullopt, [] {}, true, std::string(kCheckNumber), std::nullopt,
                           referenceOf(index), std::nullopt);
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
    if (AreWeInComms() || comms::isLinkBusy() || Globals.nDialogsOnScreen > 0) {
        g_drive.quiet = 0;
        later(kTick);
        return;
    }
    if (++g_drive.quiet < kQuietTicks) {
        later(kTick);
        return;
    }
    g_drive.quiet = 0;
    if (g_drive.inFlight) {
        g_drive.next = *g_drive.inFlight + 1;
        g_drive.inFlight.reset();
        saveProgress();
    }
    const bool queued = Globals.PendingCommsQueue.Length() > 0;
    if (g_drive.next < g_drive.total) {
        if (queued && g_drive.next % 5 == 0 && g_drive.lastQueueSendAt != g_drive.next) {
            g_drive.lastQueueSendAt = g_drive.next;
            sendQueue();
        } else {
            issue(g_drive.next);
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
        std::printf("CRASH DRIVER START next %d of %d, %d queued\n", g_drive.next, g_drive.total,
                    static_cast<int>(Globals.PendingCommsQueue.Length()));
        std::fflush(stdout);
        later(kTick);
    });
}
