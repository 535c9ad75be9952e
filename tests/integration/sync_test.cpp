// The programming sync against the sample till: the order of its requests, the cache files,
// the rebuild from the cache without the till, a refusal at each step, and the link faults.
#include "till_fixture.h"

#include "comms/communications.h"
#include "core/programming/programming.h"
#include "dlgs/dialogs.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace tillit;
using commstest::alertMessages;

namespace {

// Everything a sync fills, in one comparable value.
struct Snapshot {
    std::vector<std::string> groups;
    // The tables are copied as optionals because absent and empty mean different things: a start
    // without a cache leaves them absent, while a low protocol leaves the set menus present but
    // empty.
    std::optional<tPLUTable> plus;
    std::optional<tClerkTable> clerks;
    std::optional<tListPLUTable> lists;
    std::optional<tFixedCharacters> fixed;
    std::optional<tTables> tables;
    std::optional<std::vector<std::string>> presets;
    std::optional<tSetMenuTable> setMenus;
    std::optional<tSchedule> schedule;
    std::optional<std::vector<tKPCategory>> categories;
    std::map<std::string, std::string> logo;
    std::vector<std::string> drawerNames;
    std::vector<std::string> statusKeys;
    std::string currency;
    std::string tillProtocol;
    double protocolInUse = 0;
    // The defaulted comparison takes in every member, so a new field is compared at once, but it
    // proves nothing until snapshot() fills it.
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot()
{
    Snapshot s;
    if (g_tGroups)
        for (const tProductGroup g : g_tGroups->groups()) {
            // A group becomes one string of its name and its keys as kind/number, in order. A key
            // of kind 1 with number 101 followed by one of kind 2 without a number gives
            // "Name:1/101,2/,", so a changed order shows as a difference too.
            std::string keys = std::string(g.name().value_or("?")) + ":";
            for (const tGroupKey& k : g.children())
                keys += std::to_string(static_cast<int>(k.kind())) + "/" + (k.number() ? std::to_string(*k.number()) : "") + ",";
            s.groups.push_back(keys);
        }
    s.plus = g_tPLUs;
    s.clerks = g_tClerks;
    s.lists = g_tListPLUs;
    s.fixed = g_tFixedCharacters;
    s.tables = g_tTables;
    s.presets = g_tPresetMessages;
    s.setMenus = g_tSetMenus;
    s.schedule = g_tSchedule;
    s.categories = g_tKPCategories;
    s.logo = g_tLogo;
    // Entry 0 is left out of the comparison, so the container has to hold at least one entry here.
    s.drawerNames.assign(Globals.InDrawerTotals.begin() + 1, Globals.InDrawerTotals.end());
    for (const auto& [n, k] : Globals.StatusKeys)
        s.statusKeys.push_back(std::to_string(n) + k.text + std::to_string(k.keytype) + "/" + std::to_string(k.flag));
    s.currency = g_szCurrency;
    s.tillProtocol = Globals.tillProtocol;
    s.protocolInUse = Globals.nProtocolInUse;
    return s;
}

using Sync = TillFixture;

TEST_F(Sync, RunsEveryStepInOrderOnItsOwnConnectionAndCachesEachReplyAsSent)
{
    // The argument picks the source: false asks the till, true rebuilds from the cache files. The
    // result says only that the sync has started; syncDone() tells when it has ended, so the app
    // has to be pumped in between.
    ASSERT_TRUE(SyncWithTill(false));
    EXPECT_FALSE(app.platform().activityIndicator()) << "the sync shows its own progress message";
    ASSERT_TRUE(app.pump([this] { return syncDone(); }, 8));
    std::vector<std::string> expected;
    for (const auto& r : syncRequests())
        expected.push_back(r.request);
    EXPECT_EQ(requests(), expected);
    EXPECT_EQ(connections(), expected.size());
    for (const auto& r : syncRequests()) {
        if (r.cacheFile.empty())
            continue;
        EXPECT_EQ(app.cached(r.cacheFile), tillReply(r.request)) << r.cacheFile;
    }
    EXPECT_TRUE(alertMessages().empty()) << ::testing::PrintToString(alertMessages());
    EXPECT_EQ(Globals.nDialogsOnScreen, 0) << "the progress message is taken down";
}

TEST_F(Sync, TheRepliesReplaceTheCacheFilesTogetherWhenTheSyncEnds)
{
    for (const auto& r : syncRequests()) {
        if (!r.cacheFile.empty()) {
            ASSERT_TRUE(app.files().write(dev::Folder::Caches, r.cacheFile, "OLD " + r.cacheFile));
        }
    }
    // The tables step waits at the till, so the sync can be looked at half way.
    command("next GETTABLE delay 1");
    ASSERT_TRUE(SyncWithTill(false));
    // The till lists the table request once it has received it and then holds the reply for a
    // second. When this condition is met the earlier steps are finished and the sync is still
    // running.
    ASSERT_TRUE(app.pump([this] {
        const auto sent = requests();
        return std::find(sent.begin(), sent.end(), "<GETTABLE level=\"all\"/>") != sent.end();
    }, 8));
    // These files belong to steps that come before the tables, so their replies have already
    // arrived and must be held back somewhere else.
    for (const char* file : { "Settings.xml", "ProductGroups.xml", "ProductsInGroups.xml", "Clerks.xml" })
        EXPECT_EQ(app.cached(file), std::string("OLD ") + file) << "no reply replaces its file before the sync ends";
    ASSERT_TRUE(app.pump([this] { return syncDone(); }, 8));
    for (const auto& r : syncRequests()) {
        if (!r.cacheFile.empty()) {
            EXPECT_EQ(app.cached(r.cacheFile), tillReply(r.request)) << r.cacheFile;
        }
    }
    // A file with ".tmp-" in its name would be a leftover of a replacement that was not completed.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(app.files().root(dev::Folder::Caches)))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST_F(Sync, EveryConnectionOpensWithDeviceInfoAndThePassword)
{
    command("password Tr0ub4dor-and-3");
    Globals.szPassword = "Tr0ub4dor-and-3";
    ASSERT_TRUE(runSync(false));
    std::map<std::string, std::vector<std::string>> byConnection;
    // An entry is the connection's id, a space and the line. Splitting at the first space groups
    // the lines by connection and leaves spaces inside the XML alone.
    for (const std::string& entry : till->receivedLines()) {
        const auto space = entry.find(' ');
        byConnection[entry.substr(0, space)].push_back(entry.substr(space + 1));
    }
    ASSERT_EQ(byConnection.size(), syncRequests().size());
    for (const auto& [id, lines] : byConnection) {
        // The three lines are the device info, the password and the one request of that step.
        ASSERT_EQ(lines.size(), 3u) << id;
        EXPECT_EQ(lines[0], "<DEVICEINFO><PROTOCOLVERSION>3.3</PROTOCOLVERSION><PACKAGETYPE>4</PACKAGETYPE></DEVICEINFO>") << id;
        // The stars are how the sample till records the line. That the right password was sent
        // shows in the sync ending without an alert.
        EXPECT_EQ(lines[1], "<SETPASSWORD>********</SETPASSWORD>") << id;
    }
    EXPECT_TRUE(alertMessages().empty());
    EXPECT_FALSE(console.anyContains("Tr0ub4dor-and-3"));
}

TEST_F(Sync, AWrongPasswordFailsTheFirstStepWithTheTillsText)
{
    Globals.szPassword = "not-the-one";
    ASSERT_TRUE(runSync(false));
    const auto alerts = answerAlerts();
    // A failed sync reports twice: first the collected errors, then the general message that the
    // till gave no response.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].rfind("Errors: |", 0), 0u);
    EXPECT_NE(alerts[0], "Errors: |\n") << "the till says why";
    // requests() leaves out the device info and password lines, so it is empty when the till
    // refuses before the settings request.
    EXPECT_TRUE(requests().empty());
}

TEST_F(Sync, FillsTheTablesFromTheTillsProgramming)
{
    ASSERT_TRUE(runSync(false));
    ASSERT_TRUE(g_tPLUs);
    const tPLU* pale = findPLU(101);
    ASSERT_NE(pale, nullptr);
    EXPECT_EQ(pale->Name, "Wrenfield Pale");
    EXPECT_EQ(pale->price(2, 1), 3.90);
    EXPECT_EQ(pale->price(9, 1), 4.60) << "the till's settings ask for level 1 where a level has no price";
    ASSERT_TRUE(g_tClerks);
    EXPECT_FALSE(g_tClerks->empty());
    ASSERT_TRUE(g_tGroups);
    EXPECT_FALSE(g_tGroups->groups().empty());
    ASSERT_TRUE(g_tTables);
    EXPECT_GT(g_tTables->numberOfTables, 0);
    EXPECT_EQ(Globals.nProtocolInUse, 3.3);
    EXPECT_TRUE(Globals.timerForSchedule) << "a good sync starts the schedule tick";
    EXPECT_TRUE(Globals.rebuildFloorplan);
    EXPECT_TRUE(app.files().exists(dev::Folder::Documents, "VYLanguage.def"));
    EXPECT_EQ(*app.files().read(dev::Folder::Documents, "VYLanguage.def"),
              *dev::readWholeFile(std::string(VARNOY_SAMPLETILL_DATA) + "/config/VYLanguage.def"));
}

TEST_F(Sync, ARestartWithTheTillStoppedRebuildsTheSameTablesFromTheCache)
{
    ASSERT_TRUE(runSync(false));
    const Snapshot fromTill = snapshot();
    // The port is noted before the till goes, because the listener below takes it over. A sync
    // that wrongly connected would then reach that listener and be noticed.
    const int port = till->port();
    till->stop();
    till.reset();

    app.restart();
    commstest::useTill(port);
    auto watcher = dev::net::TcpListener::listen("127.0.0.1", port);
    ASSERT_TRUE(watcher) << watcher.error();
    EXPECT_NE(snapshot(), fromTill) << "the restart starts from empty tables";

    ASSERT_TRUE(runSync(true));
    // Three tables are compared alone first, so that a mismatch points to its table; the whole
    // snapshot then covers the rest.
    EXPECT_EQ(snapshot().plus, fromTill.plus);
    EXPECT_EQ(snapshot().clerks, fromTill.clerks);
    EXPECT_EQ(snapshot().tables, fromTill.tables);
    EXPECT_EQ(snapshot(), fromTill);
    // A connection to a listening socket is queued until it is accepted, so this short wait also
    // finds one made at any time during the sync.
    EXPECT_FALSE(watcher->accept(0.05)) << "the sync from the cache makes no connection";
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(Sync, AStartWithNoCacheLeavesTheTablesAbsentAndShowsNothing)
{
    ASSERT_TRUE(runSync(true));
    EXPECT_FALSE(g_tPLUs);
    EXPECT_FALSE(g_tGroups);
    EXPECT_FALSE(g_tClerks);
    EXPECT_FALSE(g_tTables);
    EXPECT_FALSE(g_tSchedule);
    EXPECT_EQ(Globals.nProtocolInUse, 1.1) << "without cached settings the till's version is still 1.1";
    EXPECT_TRUE(alertMessages().empty());
    EXPECT_EQ(connections(), 0u);
    EXPECT_FALSE(Globals.timerForSchedule);
}

TEST_F(Sync, ADamagedCacheFileCountsAsMissing)
{
    ASSERT_TRUE(runSync(false));
    ASSERT_TRUE(app.files().write(dev::Folder::Caches, "Clerks.xml", "<CLERKS><CLERK number=\"1\""));
    // The restart empties the tables. Without it the clerks of the first sync would still be in
    // memory and the damaged file would prove nothing.
    app.restart();
    ASSERT_TRUE(runSync(true));
    EXPECT_FALSE(g_tClerks);
    EXPECT_TRUE(g_tPLUs) << "the other files are read";
}

TEST_F(Sync, ASecondSyncIsRefusedWhileOneRuns)
{
    command("next GETCLERK delay 0.3");
    ASSERT_TRUE(SyncWithTill(false));
    EXPECT_FALSE(SyncWithTill(false));
    EXPECT_FALSE(SyncWithTill(true));
    ASSERT_TRUE(app.pump([this] { return syncDone(); }, 8));
    EXPECT_TRUE(alertMessages().empty());
    // The count is that of a single sync, so the two refused calls sent nothing.
    EXPECT_EQ(requests().size(), syncRequests().size());
    EXPECT_TRUE(runSync(false)) << "once it has ended another may start";
}

TEST_F(Sync, IsRefusedWhileTheLinkIsBusyOrWithoutATillHost)
{
    Globals.inBackgroundComms = true;
    EXPECT_FALSE(SyncWithTill(false));
    Globals.inBackgroundComms = false;
    EXPECT_TRUE(Globals.currentDialogs.empty()) << "a busy link refuses quietly: the sync button is tried again";

    // With this environment neither the loopback address nor an empty host is accepted as a till,
    // and each attempt shows its own alert.
    Globals.environment = "device";
    for (const char* host : { "127.0.0.1", "" }) {
        Globals.szTillHost = host;
        EXPECT_FALSE(SyncWithTill(false));
        EXPECT_EQ(answerAlerts(), (std::vector<std::string> { "Error|" + language::get(371) }))
            << "host \"" << host << "\": one alert says what to set";
    }
    EXPECT_NE(language::get(371).find("TILLHOST"), std::string::npos) << language::get(371);
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(runSync(true)) << "the cache is read whatever the host";
    EXPECT_TRUE(alertMessages().empty());
}

// ---- a refusal at each step ----

struct FailureCase {
    const char* label;
    // Each rule is used up by one request of that name, in order. A "delay 0" lets one pass
    // unchanged, so "list products" refuses the second GETPRODUCT and "drawer names" the third
    // GETPROGRAMDATA.
    std::vector<std::string> rules;
    std::size_t failingRequest;  // index in syncRequests()
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.label << ": refused at step " << c.failingRequest + 1;
}

class SyncRefusal : public TillFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SyncRefusal, StopsAtThatStepWithTheTillsTextAndLeavesTheOldCache)
{
    const auto& c = GetParam();
    // A complete sync comes first, so that the refusal meets a filled cache and filled tables, as
    // on a terminal already in use.
    ASSERT_TRUE(runSync(false));
    // Mark every cache file, so a file written again can be told from one left alone.
    for (const auto& r : syncRequests()) {
        if (!r.cacheFile.empty()) {
            ASSERT_TRUE(app.files().write(dev::Folder::Caches, r.cacheFile, "OLD " + r.cacheFile));
        }
    }
    // The till has no clerk 999, so finding this number later means that the table was not
    // replaced.
    g_tClerks = tClerkTable { { 999, tClerk { "old clerk", 1, std::nullopt, false, {} } } };
    // requests() keeps growing over both syncs, so the second is measured from here. A refusal at
    // index 4 has to add five requests: indexes 0 to 4.
    const std::size_t before = requests().size();

    for (const auto& rule : c.rules)
        command(rule);
    ASSERT_TRUE(runSync(false));

    const auto sent = requests();
    EXPECT_EQ(sent.size() - before, c.failingRequest + 1) << "no step after the refused one is asked for";
    for (std::size_t i = 0; i < syncRequests().size(); ++i) {
        const auto& r = syncRequests()[i];
        if (r.cacheFile.empty())
            continue;
        // The replies received before the refusal are put in place although the sync failed. With
        // a refusal at index 4 the files of indexes 0 to 3 are new, and those from 4 on still hold
        // their mark.
        if (i < c.failingRequest) {
            EXPECT_EQ(app.cached(r.cacheFile), tillReply(r.request)) << r.cacheFile << " was fetched again";
        } else {
            EXPECT_EQ(app.cached(r.cacheFile), "OLD " + r.cacheFile) << r.cacheFile << " keeps its old contents";
        }
    }
    // The clerks are at index 4. A refusal at that very step brings no clerks, so the index has to
    // be greater than 4, not equal to it.
    const bool clerksFetched = c.failingRequest > 4;
    EXPECT_EQ(g_tClerks && g_tClerks->count(999), !clerksFetched) << "the clerks are replaced only by their own good reply";
    EXPECT_EQ(answerAlerts(), (std::vector<std::string> { "Errors: |Till refused\n", "Error|No Response From Till" }));
}

// The indexes follow syncRequests(), so a step added or moved there shifts them, and the number of
// "delay 0" rules may have to change as well. Index 13 has no case. A refused LOADCONFIG does not
// stop the sync and has its own test below.
INSTANTIATE_TEST_SUITE_P(
    EachStep, SyncRefusal,
    ::testing::Values(
        FailureCase { "settings", { "next GETSETTINGS failederror \"Till refused\"" }, 0 },
        FailureCase { "groups", { "next GETPRODUCTGROUP failederror \"Till refused\" EBUSY" }, 1 },
        FailureCase { "products", { "next GETPRODUCT failederror \"Till refused\"" }, 2 },
        FailureCase { "list products", { "next GETPRODUCT delay 0", "next GETPRODUCT failederror \"Till refused\"" }, 3 },
        FailureCase { "clerks", { "next GETCLERK failederror \"Till refused\"" }, 4 },
        FailureCase { "lists", { "next GETLISTPLU failederror \"Till refused\"" }, 5 },
        FailureCase { "fixed", { "next GETFIXEDCHAR failederror \"Till refused\"" }, 6 },
        FailureCase { "receipt header", { "next GETPROGRAMDATA failederror \"Till refused\"" }, 7 },
        FailureCase { "tables", { "next GETTABLE failederror \"Till refused\"" }, 8 },
        FailureCase { "presets", { "next GETPRESETMESSAGE failederror \"Till refused\"" }, 9 },
        FailureCase { "set menus", { "next GETSETMENU failederror \"Till refused\"" }, 10 },
        FailureCase { "schedule", { "next GETPRICESCHEDULER failederror \"Till refused\"" }, 11 },
        FailureCase { "categories", { "next GETPROGRAMDATA delay 0", "next GETPROGRAMDATA failederror \"Till refused\"" }, 12 },
        FailureCase { "drawer names",
                      { "next GETPROGRAMDATA delay 0", "next GETPROGRAMDATA delay 0", "next GETPROGRAMDATA failederror \"Till refused\"" }, 14 },
        FailureCase { "status keys",
                      { "next GETPROGRAMDATA delay 0", "next GETPROGRAMDATA delay 0", "next GETPROGRAMDATA delay 0",
                        "next GETPROGRAMDATA failederror \"Till refused\"" },
                      15 }),
    testing_support::ByLabel());

TEST_F(Sync, ARefusalWithoutTextShowsOnlyNoResponseFromTill)
{
    // An element without text leaves nothing to collect, so the "Errors: " alert is left out and
    // one alert is shown where other refusals give two.
    command("next GETCLERK reply \"<FAILEDERROR/>\"");
    ASSERT_TRUE(runSync(false));
    EXPECT_EQ(answerAlerts(), (std::vector<std::string> { "Error|No Response From Till" }));
}

TEST_F(Sync, TheUITextStepSucceedsWithoutAFileAndKeepsTheOldOne)
{
    ASSERT_TRUE(app.files().write(dev::Folder::Documents, "VYLanguage.def", "5=Earlier\n"));
    // A refusal of this request does not count as an error of the sync: the steps after it still
    // run, and the file already in Documents stays as it is.
    command("next LOADCONFIG failederror \"No such file\" EDOESNOTEXIST");
    ASSERT_TRUE(runSync(false));
    EXPECT_TRUE(alertMessages().empty());
    EXPECT_EQ(*app.files().read(dev::Folder::Documents, "VYLanguage.def"), "5=Earlier\n");
    EXPECT_EQ(requests().size(), syncRequests().size());
}

// ---- link faults during a step ----

struct FaultCase {
    const char* label;
    std::string rule;
    std::string error;  // the start of the text in the "Errors: " alert
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.label << ": " << c.rule;
}

class SyncLinkFault : public TillFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SyncLinkFault, EndsTheSyncAtThatStepWithOneReportAndTheSocketClosed)
{
    const auto& c = GetParam();
    Globals.nGetDataTimeout = 0.5;
    ASSERT_TRUE(app.files().write(dev::Folder::Caches, "Clerks.xml", "OLD"));
    command(c.rule);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runSync(false));
    // The step may wait 0.5 seconds, so 5 leaves room for a slow machine and still catches a wait
    // that ignores the limit.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5);
    const auto alerts = answerAlerts();
    ASSERT_EQ(alerts.size(), 2u) << ::testing::PrintToString(alerts);
    EXPECT_EQ(alerts[0].rfind("Errors: |" + c.error, 0), 0u) << alerts[0];
    EXPECT_EQ(alerts[1], "Error|No Response From Till");
    EXPECT_EQ(app.cached("Clerks.xml"), "OLD");
    EXPECT_EQ(requests().back(), "<GETCLERK Number=\"all\" />") << "nothing after the clerk step was asked for";
    EXPECT_FALSE(comms::isReceiving());
    // The till sees the connection closed: a later sync works from a clean start.
    EXPECT_TRUE(runSync(false));
    // The rule was used up by the first GETCLERK, so this second sync meets a till that behaves
    // normally. An alert here would come from something the failed sync left behind.
    EXPECT_TRUE(answerAlerts().empty());
}

// The two half lines differ in what ends them: a closed connection is reported at once as such,
// while silence on an open one ends only by the time-out. The question is well-formed and
// therefore gets a text of its own.
INSTANTIATE_TEST_SUITE_P(
    Faults, SyncLinkFault,
    ::testing::Values(FaultCase { "dropped", "next GETCLERK drop", "Connection closed unexpectedly" },
                      FaultCase { "half_line_then_closed", "next GETCLERK half close", "Connection closed unexpectedly" },
                      FaultCase { "half_line_then_silence", "next GETCLERK half", "Timeout communicating with till" },
                      FaultCase { "silent", "next GETCLERK silent", "Timeout communicating with till" },
                      FaultCase { "malformed", "next GETCLERK malformed", "Malformed reply from till" },
                      FaultCase { "question", "next GETCLERK reply \"<GETNUMBER maxlength=\\\"3\\\">Covers?</GETNUMBER>\"",
                                  "Unexpected reply from till" }),
    testing_support::ByLabel());

TEST_F(Sync, KeepAlivesRearmTheWaitAndAreNeverCached)
{
    Globals.nGetDataTimeout = 0.5;
    command("next GETCLERK keepalive 3 0.3");
    // With no gap the keep-alives may arrive together with the reply, and they still have to be
    // separated from the line that goes into the cache.
    command("next GETPRODUCT keepalive 2 0");
    ASSERT_TRUE(runSync(false));
    EXPECT_TRUE(alertMessages().empty()) << ::testing::PrintToString(alertMessages());
    EXPECT_EQ(app.cached("Clerks.xml"), tillReply("<GETCLERK Number=\"all\" />"));
    EXPECT_EQ(app.cached("ProductsInGroups.xml"), tillReply("<GETPRODUCT Group=\"all\" />"));
    ASSERT_TRUE(g_tClerks);
    EXPECT_FALSE(g_tClerks->empty());
}

// ---- the protocol in use ----

struct ProtocolCase {
    const char* tillVersion;
    // The lower of the till's version and the terminal's 3.3: a till at 3.5 gives 3.3, one at 2.4
    // gives 2.4.
    double inUse;
    bool setMenusAsked;
};

void PrintTo(const ProtocolCase& c, std::ostream* os)
{
    *os << "till " << c.tillVersion << ", in use " << c.inUse;
}

class SyncProtocol : public TillFixture, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(SyncProtocol, SettlesToTheLowerOfTheTwoVersions)
{
    const auto& c = GetParam();
    command(std::string("protocol ") + c.tillVersion);
    // The planted file holds one set menu, so the 1.7 case can show two things: the file is left
    // untouched, and its contents are not loaded, since the table ends up present but empty.
    ASSERT_TRUE(app.files().write(dev::Folder::Caches, "SetMenus.xml", "<SETMENU><SETMENU number=\"1\" name=\"Old\"/></SETMENU>"));
    ASSERT_TRUE(runSync(false));
    EXPECT_TRUE(alertMessages().empty()) << ::testing::PrintToString(alertMessages());
    EXPECT_EQ(Globals.tillProtocol, c.tillVersion);
    EXPECT_DOUBLE_EQ(Globals.nProtocolInUse, c.inUse);
    bool asked = false;
    for (const auto& r : requests())
        asked = asked || r.rfind("<GETSETMENU", 0) == 0;
    EXPECT_EQ(asked, c.setMenusAsked);
    ASSERT_TRUE(g_tSetMenus);
    if (!c.setMenusAsked) {
        EXPECT_TRUE(g_tSetMenus->empty());
        EXPECT_EQ(app.cached("SetMenus.xml"), "<SETMENU><SETMENU number=\"1\" name=\"Old\"/></SETMENU>");
    }
}

// GoogleTest does not accept a dot in a test name, so the version goes through testName first.
INSTANTIATE_TEST_SUITE_P(Versions, SyncProtocol,
                         ::testing::Values(ProtocolCase { "2.4", 2.4, true }, ProtocolCase { "3.3", 3.3, true },
                                           ProtocolCase { "3.5", 3.3, true }, ProtocolCase { "1.7", 1.7, false }),
                         [](const auto& info) { return "Till" + testing_support::testName(info.param.tillVersion); });

TEST_F(Sync, EveryConnectionAfterTheSettingsAnnouncesTheVersionInUse)
{
    command("protocol 2.4");
    ASSERT_TRUE(runSync(false));
    std::vector<std::string> versions;
    for (const auto& entry : till->receivedLines()) {
        const auto at = entry.find("<PROTOCOLVERSION>");
        // The opening tag is 17 characters long and the version after it takes three, as in "2.4".
        // A longer version would be cut short here.
        if (at != std::string::npos)
            versions.push_back(entry.substr(at + 17, 3));
    }
    ASSERT_EQ(versions.size(), syncRequests().size());
    EXPECT_EQ(versions.front(), "3.3") << "the settings request goes before the till's version is known";
    for (std::size_t i = 1; i < versions.size(); ++i)
        EXPECT_EQ(versions[i], "2.4");
}

TEST_F(Sync, TheCurrencySymbolComesFromTheFixedCharacterOfTheProtocolInUse)
{
    command("protocol 2.4");
    ASSERT_TRUE(runSync(false));
    // These two bytes are the pound sign in UTF-8. At protocol 2.4 the currency symbol has to
    // equal fixed character 6.
    EXPECT_EQ(fixedCharacter(6), "\xC2\xA3");
    EXPECT_EQ(g_szCurrency, "\xC2\xA3");
    // Overwritten so that the last check can pass only if the second sync sets the symbol again.
    g_szCurrency = "?";
    command("protocol 3.3");
    ASSERT_TRUE(runSync(false));
    EXPECT_EQ(g_szCurrency, "\xC2\xA3") << "from fixed character 81";
}

} // namespace

namespace {

// The till's update page on its fixed port, answering each request with one status.
class UpdatePagePeer {
public:
    // Listening starts before the thread does, so a request made right after construction is
    // queued and not refused. If the port is taken no thread is started and ok() stays false,
    // which a test has to check first.
    explicit UpdatePagePeer(std::vector<int> statuses)
    {
        auto l = dev::net::TcpListener::listen("127.0.0.1", 9980);
        if (!l)
            return;
        m_ok = true;
        // The thread holds the listener and its own copy of the statuses, so the port stays open
        // until the last status is served or the thread gives up.
        m_thread = std::thread([this, l = std::make_shared<dev::net::TcpListener>(std::move(*l)), statuses] {
            for (int status : statuses) {
                // When no request comes within 5 seconds the thread ends, so the destructor's join
                // returns even if a test asks less often than there are statuses.
                auto s = l->accept(5);
                if (!s)
                    return;
                s->setTimeout(3);
                std::string request;
                // receiveLine returns a line without its ending, so the ending is put back. The
                // empty line after the headers then completes the double line break that stops the
                // loop. A body would not be read, and a GET sends none.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    auto line = s->receiveLine();
                    if (!line.complete)
                        break;
                    request += line.data + "\r\n";
                }
                {
                    std::lock_guard lock(m_mutex);
                    m_requests.push_back(request);
                }
                // The length of 2 is that of the body "{}", so the two have to be changed
                // together.
                s->send("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                s->close();
            }
        });
    }
    ~UpdatePagePeer()
    {
        // The thread uses the mutex and the request list, so it has to end before they are
        // destroyed. Destroying a std::thread that is still joinable would also end the program.
        // Without a port there is nothing to join.
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ok() const { return m_ok; }
    std::vector<std::string> requests()
    {
        // The list is copied under the lock, because the thread may still be adding to it.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    bool m_ok = false;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

TEST_F(Sync, TheUpdatePageMustAnswer200BeforeAnyTableIsReplaced)
{
    // One status for each of the two syncs below: the first is stopped by the 404, the second goes
    // through.
    UpdatePagePeer page({ 404, 200 });
    if (!page.ok())
        GTEST_SKIP() << "port 9980 is in use on this machine";
    Globals.bQRXBeforeSync = true;
    Globals.platformName = "Linux";
    g_tPLUs.reset();

    ASSERT_TRUE(runSync(false));
    // The settings step runs before the page is asked, so it is the one request that reaches the
    // till when the page does not answer 200.
    EXPECT_EQ(requests(), (std::vector<std::string> { "<GETSETTINGS/>" }));
    EXPECT_FALSE(g_tPLUs);
    EXPECT_EQ(answerAlerts(), (std::vector<std::string> { "Errors: |" + language::get(307) + "\n", "Error|No Response From Till" }));

    ASSERT_TRUE(runSync(false));
    EXPECT_TRUE(answerAlerts().empty());
    EXPECT_TRUE(g_tPLUs);
    const auto asked = page.requests();
    ASSERT_EQ(asked.size(), 2u);
    // The minor HTTP version is left open, so 1.0 and 1.1 both match.
    EXPECT_EQ(asked[0].rfind("GET /varnoysync.qrx HTTP/1.", 0), 0u) << asked[0];
    EXPECT_NE(asked[0].find("Accept: application/json\r\n"), std::string::npos) << asked[0];
}

} // namespace
