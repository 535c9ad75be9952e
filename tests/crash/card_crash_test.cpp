// Card payments across kills: the driver takes card payments on an open check of the sample
// till through the finalise flow (lock, sale state, card sale, booking, unlock), with a
// scripted card terminal that accepts two in three and declines the third and answers
// after a random delay. The till now and then loses replies, drops requests or takes no
// connection. The driver is killed with SIGKILL at random moments and started again each
// time; a last life without kills or faults ends what is left. Every payment the card
// terminal accepted must then be booked on the till exactly once, none that it declined,
// and the check must not be left locked. The till books every payment it accepts and knows
// no card reference it saw before.
//
// VARNOY_CRASH_KILLS (default 12), VARNOY_CRASH_SEED (default: from the clock, printed) and
// VARNOY_CRASH_PAYMENTS (default two a kill, and 10) set the run.
#include "crash_harness.h"

#include <iostream>
#include <set>

namespace {

using namespace crashtest;

constexpr const char* kOpenCheck = R"(<OPENCHECKS>
  <CHECK number="5000" clerk="1" text="Card crash test">
    <PRODUCT number="104" quantity="9999"/>
  </CHECK>
</OPENCHECKS>
)";

const std::vector<std::vector<std::string>> kFaults = {
    {},
    {},
    { "next CHECKPAYMENT lost" },
    { "next CHECKPAYMENT drop" },
    { "next LOCKCHECK drop" },
    { "next LOCKCHECK lost" },
    { "next CHECKPAYMENT failederror \"Till busy\" EBUSY" },
    { "next SETPASSWORD drop", "next SETPASSWORD drop" },
};

struct Decided {
    std::set<std::string> accepted, declined;
};

Decided decidedBy(const fs::path& terminalFile)
{
    Decided d;
    const auto record = nlohmann::json::parse(readFile(terminalFile), nullptr, false);
    if (record.is_discarded() || !record.contains("transactions"))
        return d;
    for (const auto& t : record["transactions"])
        (t["accepted"].get<bool>() ? d.accepted : d.declined).insert(t["ref"].get<std::string>());
    return d;
}

TEST(CardCrash, EveryAcceptedCardPaymentIsBookedOnceAcrossKillsAndNoTableStaysLocked)
{
    CrashRig rig(kOpenCheck, 2);
    const int kills = rig.kills;
    const int payments = rig.payments;
    TempFolder& folder = rig.folder;
    const fs::path& documents = rig.documents;
    TillProcess& till = *rig.till;
    ASSERT_TRUE(till.ready()) << readFile(folder.root() / "till.err");
    if (!till.command("bookings"))
        GTEST_SKIP() << "this sample till keeps no bookings to count";

    auto startDriver = [&rig](int life) { return rig.startDriver(VARNOY_CRASH_CARDS_DRIVER, "--crash-cards", life); };
    auto betweenLives = [&rig](int) { rig.pickFaults(kFaults); };

    KillRun run({ .kills = kills, .seed = rig.seed, .minMs = 0, .maxMs = 2000 });
    const int killed = run.run(startDriver, betweenLives);
    if (HasFailure() || killed < kills)
        folder.keep();
    ASSERT_EQ(killed, kills) << "a life ended by itself; its output is kept in " << folder.root();

    ASSERT_TRUE(till.command("clear"));
    auto last = startDriver(kills);
    const bool done = waitUntil([&] { return last->output().find("CRASH DRIVER DONE") != std::string::npos || !last->running(); },
                                kWaitSeconds * 3);
    last->kill();
    if (!done || last->output().find("CRASH DRIVER DONE") == std::string::npos)
        folder.keep();
    ASSERT_TRUE(done) << "the last life did not finish; kept in " << folder.root();
    ASSERT_NE(last->output().find("CRASH DRIVER DONE"), std::string::npos)
        << rig.lifeErrors(kills);

    // Where each life found the run, and how many took up a payment a kill had interrupted.
    int recoveries = 0;
    std::string progress;
    for (int life = 0; life <= kills; ++life) {
        const std::string out = rig.lifeOutput(life);
        std::smatch m;
        progress += std::regex_search(out, m, std::regex("START (\\d+) of \\d+ decided, (\\d+) queued"))
                        ? " " + m[1].str() + "/" + m[2].str()
                        : std::string(" -");
        recoveries += out.find("takes up the interrupted payment") != std::string::npos;
    }
    std::cout << "lives (payments decided/queued at start, - killed before it started):" << progress << "\n";

    const Decided decided = decidedBy(documents / "crashterminal.json");
    const tBookings bookings = bookingsInLog(till.log());
    auto bookedCount = [&](const std::string& ref) {
        const auto it = bookings.booked.find(ref);
        return it == bookings.booked.end() ? 0 : it->second;
    };
    int lost = 0, duplicated = 0, declinedBooked = 0, repeats = 0;
    for (const std::string& ref : decided.accepted) {
        const int n = bookedCount(ref);
        if (n == 0) {
            ++lost;
            ADD_FAILURE() << ref << " was accepted and never booked";
        } else if (n > 1) {
            ++duplicated;
            ADD_FAILURE() << ref << " was booked " << n << " times";
        }
    }
    for (const std::string& ref : decided.declined)
        if (bookedCount(ref) > 0) {
            ++declinedBooked;
            ADD_FAILURE() << ref << " was declined and booked";
        }
    for (const auto& [ref, n] : bookings.repeated)
        repeats += n;
    const std::string tables = till.command("tables").value_or("");
    const int leftLocked = lockedIn(tables);
    EXPECT_EQ(leftLocked, 0) << tables;
    EXPECT_EQ(repeats, 0) << "the till remembers no references";
    const tSettled settled = settledInJournals(documents);

    std::cout << "card payments " << decided.accepted.size() + decided.declined.size() << " (accepted "
              << decided.accepted.size() << ", declined " << decided.declined.size() << "), kills " << killed
              << ", lost " << lost << ", duplicated " << duplicated << ", declined but booked " << declinedBooked
              << ", left locked " << leftLocked << ", repeats answered without booking " << repeats
              << ", lives that took up an interrupted payment " << recoveries << ", settled from the till's record "
              << settled.fromTill << " (booked " << settled.booked << ", not booked " << settled.notBooked << "), by the clerk "
              << settled.byClerk << "\n";
    EXPECT_EQ(static_cast<int>(decided.accepted.size() + decided.declined.size()), payments);
    EXPECT_EQ(bookings.booked.size(), decided.accepted.size()) << "nothing else was booked";

    for (const char* file : { "pendingQueue.json", "lockstate.json", "crashterminal.json", "eftReceiptStore.json", "paymentoutcome.json", "cardresult.json" })
        EXPECT_EQ(stateFileFault(documents / file), std::nullopt);
    EXPECT_EQ(setAsideFiles(documents), std::vector<std::string> {}) << "no state file was found damaged";
    if (HasFailure())
        folder.keep();
}

} // namespace
