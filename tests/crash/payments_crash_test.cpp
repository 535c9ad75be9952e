// Card bookings across kills: the driver books payments with references of their own on an
// open check of the sample till, which now and then loses replies, drops requests or takes
// no connection, so bookings go to the pending queue and are sent from it later. The
// driver is killed with SIGKILL at random moments and started again each time; a last life
// without kills or faults sends what is left. Every payment must then be booked on the till
// exactly once, and no state file may be damaged.
//
// VARNOY_CRASH_KILLS (default 12), VARNOY_CRASH_SEED (default: from the clock, printed) and
// VARNOY_CRASH_PAYMENTS (default three a kill, and 10) set the run.
#include "crash_harness.h"

#include <iostream>

namespace {

using namespace crashtest;

// The check the payments are booked on: a large balance, so that none closes it.
constexpr const char* kOpenCheck = R"(<OPENCHECKS>
  <CHECK number="5000" clerk="1" text="Crash test">
    <PRODUCT number="104" quantity="9999"/>
  </CHECK>
</OPENCHECKS>
)";

// What the till does to the next requests, picked for each life.
const std::vector<std::vector<std::string>> kFaults = {
    {},
    { "next CHECKPAYMENT lost" },
    { "next CHECKPAYMENT drop" },
    { "next CHECKPAYMENT lost", "next CHECKPAYMENT lost", "next CHECKPAYMENT lost" },
    { "next SETPASSWORD drop", "next SETPASSWORD drop", "next SETPASSWORD drop" },
    { "next CHECKPAYMENT failederror \"Till busy\" EBUSY" },
    { "always SETPASSWORD drop" },
};

TEST(PaymentsCrash, EveryCardBookingReachesTheTillOnceAcrossKillsAtRandomMoments)
{
    CrashRig rig(kOpenCheck, 3);
    const int kills = rig.kills;
    const int payments = rig.payments;
    TempFolder& folder = rig.folder;
    const fs::path& documents = rig.documents;
    TillProcess& till = *rig.till;
    ASSERT_TRUE(till.ready()) << readFile(folder.root() / "till.err");
    if (!till.command("bookings"))
        GTEST_SKIP() << "this sample till keeps no bookings to count";

    auto startDriver = [&rig](int life) { return rig.startDriver(VARNOY_CRASH_PAYMENTS_DRIVER, "--crash-payments", life); };
    auto betweenLives = [&rig](int) { rig.pickFaults(kFaults); };

    KillRun run({ .kills = kills, .seed = rig.seed, .minMs = 0, .maxMs = 1500 });
    const int killed = run.run(startDriver, betweenLives);
    if (HasFailure() || killed < kills)
        folder.keep();
    ASSERT_EQ(killed, kills) << "a life ended by itself; its output is kept in " << folder.root();

    // The last life: a till that answers, and no kill until the driver is done.
    ASSERT_TRUE(till.command("clear"));
    auto last = startDriver(kills);
    const bool done = waitUntil([&] { return last->output().find("CRASH DRIVER DONE") != std::string::npos || !last->running(); });
    last->kill();
    if (!done || last->output().find("CRASH DRIVER DONE") == std::string::npos)
        folder.keep();
    ASSERT_TRUE(done) << "the last life did not finish; kept in " << folder.root();
    ASSERT_NE(last->output().find("CRASH DRIVER DONE"), std::string::npos)
        << rig.lifeErrors(kills);

    // Where each life found the run: how far the payments had gone and what was queued.
    int livesWithQueue = 0;
    std::string progress;
    for (int life = 0; life <= kills; ++life) {
        const std::string out = rig.lifeOutput(life);
        std::smatch m;
        if (std::regex_search(out, m, std::regex("START next (\\d+) of \\d+, (\\d+) queued"))) {
            progress += " " + m[1].str() + "/" + m[2].str();
            livesWithQueue += m[2] != "0";
        } else {
            progress += " -";
        }
    }
    std::cout << "lives (next payment/queued at start, - killed before it started):" << progress << "\n";

    const tBookings bookings = bookingsInLog(till.log());
    int lost = 0, duplicated = 0, repeats = 0;
    for (int i = 0; i < payments; ++i) {
        const std::string ref = "CR-" + std::to_string(i);
        const auto it = bookings.booked.find(ref);
        const int n = it == bookings.booked.end() ? 0 : it->second;
        if (n == 0) {
            ++lost;
            ADD_FAILURE() << ref << " was never booked";
        } else if (n > 1) {
            ++duplicated;
            ADD_FAILURE() << ref << " was booked " << n << " times";
        }
    }
    for (const auto& [ref, n] : bookings.repeated)
        repeats += n;
    std::cout << "payments " << payments << ", kills " << killed << ", lost " << lost << ", duplicated " << duplicated
              << ", repeats answered without booking " << repeats << ", lives that found a queue " << livesWithQueue
              << "\n";
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(bookings.booked.size(), static_cast<std::size_t>(payments)) << "nothing else was booked";

    for (const char* file : { "pendingQueue.json", "lockstate.json", "crashprogress.json", "eftReceiptStore.json" })
        EXPECT_EQ(stateFileFault(documents / file), std::nullopt);
    EXPECT_EQ(setAsideFiles(documents), std::vector<std::string> {}) << "no state file was found damaged";
    if (fs::exists(documents / "pendingQueue.json")) {
        const auto queue = nlohmann::json::parse(readFile(documents / "pendingQueue.json"), nullptr, false);
        EXPECT_TRUE(!queue.is_discarded() && queue.empty()) << "the queue is empty at the end: " << queue.dump();
    }
    if (HasFailure())
        folder.keep();
}

} // namespace
