// Payments across kills: the driver books cash and card payments, in full and in part, on
// open checks of the sample till, which now and then loses replies (after booking), drops
// requests (before booking) or takes no connection, so that answers are lost, bookings go
// to the pending queue and are sent from it later. The till books every payment it accepts
// and knows no card reference it saw before: only the terminal's settling from the till's
// figures keeps a payment from being booked twice. The driver is killed with SIGKILL at
// random moments and started again each time; a last life without kills or faults sends
// what is left. Every payment must then be booked on the till exactly once, no check may be
// left locked, and no state file may be damaged.
//
// VARNOY_CRASH_KILLS (default 12), VARNOY_CRASH_SEED (default: from the clock, printed) and
// VARNOY_CRASH_PAYMENTS (default three a kill, and 10) set the run.
#include "crash_harness.h"

#include <iostream>
#include <map>

namespace {

using namespace crashtest;

// Check 5000, with a large balance that no card part payment closes, and a check of its own
// (9.00 owed) for every other payment: see the driver for which payment is which.
std::string openChecks(int payments)
{
    std::string xml = "<OPENCHECKS>\n  <CHECK number=\"5000\" clerk=\"1\" text=\"Crash test\">\n"
                      "    <PRODUCT number=\"104\" quantity=\"9999\"/>\n  </CHECK>\n";
    for (int i = 0; i < payments; ++i)
        if (i % 4 != 0)
            xml += "  <CHECK number=\"" + std::to_string(6000 + i) + "\" clerk=\"1\"><PRODUCT number=\"104\" quantity=\"2\"/></CHECK>\n";
    return xml + "</OPENCHECKS>\n";
}

int paymentsOfRun()
{
    const long kills = envNumber("VARNOY_CRASH_KILLS", 12);
    return static_cast<int>(envNumber("VARNOY_CRASH_PAYMENTS", 3 * kills + 10));
}

// Payments booked on each check, from the till's log.
std::map<std::string, int> bookingsPerCheck(const std::string& log)
{
    std::map<std::string, int> n;
    const std::regex line("-- BOOKED CHECK (\\S+) \\S+ REF \\S+ BALANCE");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        ++n[(*it)[1]];
    return n;
}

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

TEST(PaymentsCrash, EveryCashAndCardPaymentReachesTheTillOnceAcrossKillsAtRandomMoments)
{
    const std::string checks = openChecks(paymentsOfRun());
    CrashRig rig(checks.c_str(), 3);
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

    const std::string log = till.log();
    const tBookings bookings = bookingsInLog(log);
    const auto perCheck = bookingsPerCheck(log);
    int lost = 0, duplicated = 0, repeats = 0, total = 0;
    for (int i = 0; i < payments; ++i) {
        // Card payments are known by their reference, cash payments by their own check.
        const bool cash = i % 4 == 1 || i % 4 == 2;
        const std::string name = cash ? "check " + std::to_string(6000 + i) : "CR-" + std::to_string(i);
        const auto& counts = cash ? perCheck : bookings.booked;
        const auto it = counts.find(cash ? std::to_string(6000 + i) : "CR-" + std::to_string(i));
        const int n = it == counts.end() ? 0 : it->second;
        total += n;
        if (n == 0) {
            ++lost;
            ADD_FAILURE() << name << " was never booked";
        } else if (n > 1) {
            ++duplicated;
            ADD_FAILURE() << name << " was booked " << n << " times";
        }
    }
    for (const auto& [ref, n] : bookings.repeated)
        repeats += n;
    const std::string tables = till.command("tables").value_or("");
    const int leftLocked = lockedIn(tables);
    const tSettled settled = settledInJournals(documents);
    std::cout << "payments " << payments << ", kills " << killed << ", lost " << lost << ", duplicated " << duplicated
              << ", left locked " << leftLocked << ", repeats answered without booking " << repeats
              << ", lives that found a queue " << livesWithQueue << ", settled from the till's record " << settled.fromTill
              << " (booked " << settled.booked << ", not booked " << settled.notBooked << "), by the clerk " << settled.byClerk
              << "\n";
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(leftLocked, 0) << tables;
    EXPECT_EQ(repeats, 0) << "the till remembers no references";
    EXPECT_EQ(total, bookingsTotal(log)) << "nothing else was booked";

    for (const char* file : { "pendingQueue.json", "lockstate.json", "crashprogress.json", "eftReceiptStore.json", "paymentoutcome.json", "cardresult.json" })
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
