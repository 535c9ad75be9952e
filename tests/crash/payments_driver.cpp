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
#include "app/startup.h"
#include "comms/communications.h"
#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/lib.h"
#include "device/files.h"
#include "device/json.h"
#include "device/options.h"
#include "device/platform.h"
#include "device/qt/qtrunner.h"
#include "dlgs/dialogs.h"

#include <cstdio>
#include <cstdlib>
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
    const dev::Json j = { { "next", g_drive.next }, { "done", g_drive.done } };
    if (auto st = dev::files().write(dev::Folder::Documents, kProgressFile, j.dump()); !st) {
        std::fprintf(stderr, "CRASH DRIVER cannot write its progress: %s\n", st.error().c_str());
        std::exit(5);
    }
}

void loadProgress()
{
    auto text = dev::files().read(dev::Folder::Documents, kProgressFile);
    if (!text)
        return;
    auto parsed = dev::Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("next") || !parsed["next"].is_number_integer()) {
        std::fprintf(stderr, "CRASH DRIVER progress file damaged: %s\n", text->c_str());
        std::exit(4);
    }
    g_drive.next = parsed["next"].get<int>();
    g_drive.done = parsed.value("done", false);
}

// Every question the link asks is answered as a clerk who wants the money safe would: try
// again while only OK is offered, and put the booking in the queue when asked.
bool answerDialog()
{
    auto alert = dlgs::topAlert();
    if (!alert)
        return false;
    const int last = static_cast<int>(alert->buttons.empty() ? 1 : alert->buttons.size());
    lib::print("CRASH DRIVER answers \"" + alert->message + "\" with button " + std::to_string(last));
    dlgs::releaseAlertButton(alert, last);
    return true;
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
    if (answerDialog()) {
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

// The driver's own options, taken off the front of the arguments.
bool takeOption(std::vector<std::string>& args, const std::string& name, int& value)
{
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            value = std::atoi(args[i + 1].c_str());
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int tillPort = 0;
    if (!takeOption(args, "--crash-payments", g_drive.total) || !takeOption(args, "--crash-till-port", tillPort)) {
        std::fprintf(stderr, "usage: varnoy-crash-payments --crash-payments N --crash-till-port P [terminal options]\n");
        return 2;
    }
    auto options = dev::parseOptions(args);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return 2;
    }
    dev::SystemInfo info = dev::SystemInfo::forThisMachine();
    if (options->environment)
        info.environment = *options->environment;
    dev::Platform platform(std::make_unique<dev::RealClock>(), options->roots, info);
    if (auto st = platform.files().ensureRoots(); !st) {
        std::fprintf(stderr, "%s\n", st.error().c_str());
        return 1;
    }
    int rc = dev::qt::run(argc, argv, platform, *options, [&platform, tillPort] {
        app::startUp(platform);
        // The till's address, and what a sync would have told: its protocol and decimals.
        Globals.szTillHost = "127.0.0.1";
        Globals.szTillIPAddress = "127.0.0.1";
        Globals.port = tillPort;
        Globals.bIPWasLookedUpByUs = false;
        Globals.nProtocolInUse = 3.3;
        Globals.currencyDP = 2;
        Globals.nSendSaleTimeout = 2;
        loadProgress();
        std::printf("CRASH DRIVER START next %d of %d, %d queued\n", g_drive.next, g_drive.total,
                    static_cast<int>(Globals.PendingCommsQueue.Length()));
        std::fflush(stdout);
        later(kTick);
    });
    app::onExit();
    return rc;
}
