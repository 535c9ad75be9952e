/*
 * Drives the program's start, suspend, resume and exit on a simulated platform, then reads the
 * results from the globals, the console trace and the files written. StartUp builds on the shared
 * application fixture: start() runs the real start-up, post() delivers a system event, and
 * advancing the loop fires the timers without real waiting. What a test needs on disk or in the
 * platform's data must be in place before start(), whereas callbacks it wants to replace are set
 * afterwards, because the start binds them. The Shell tests at the end call single functions
 * without a start.
 */
#include "app/startup.h"

#include "app/hardwarekeys.h"
#include "comms/communications.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "dlgs/configMenus.h"
#include "eft/localEFT.h"
#include "support/appfixture.h"
#include "wire.h"

#include <gtest/gtest.h>
#include <cctype>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::splitLines;

// "MM/DD/YY HH:MM:SS", five blanks, one blank, then a value.
bool looksCaptured(const std::string& line)
{
    // In this pattern d stands for a digit and any other character for itself. It ends in six
    // blanks.
    const std::string shape = "dd/dd/dd dd:dd:dd      ";
    // A line of just the pattern's length has no value after it. Refusing it here also keeps the
    // index in the last line of the function in range.
    if (line.size() <= shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
        if (!ok)
            return false;
    }
    // The value must begin right after the six blanks, so a seventh blank is refused.
    return line[shape.size()] != ' ';
}

// Adds to the application fixture what the life-cycle tests share: the start itself, posting
// events and searching the log in order.
class StartUp : public testsupport::AppFixture {
protected:
    void start()
    {
        app::startUp(platform());
    }

    // Reads the file, so it shows what has been flushed so far. Lines still held in memory appear
    // after the 30 s tick, an exit or an unhandled error.
    std::vector<std::string> logLines() const { return splitLines(readDoc(Globals.debugLogFile)); }

    // Index of the first log line at or after `from` that contains the text, or -1.
    static long indexIn(const std::vector<std::string>& lines, const std::string& text, long from = 0)
    {
        // A negative start turns into a huge index, so the loop does not run and the result is -1.
        for (std::size_t i = static_cast<std::size_t>(from); i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos)
                return static_cast<long>(i);
        }
        return -1;
    }

    void post(dev::SystemEventType type)
    {
        // The loop runs what is due right after the post, so the handlers have done their work
        // when this returns. Timers set for later still need an advance.
        platform().events().postSystem(type);
        loop().runDue();
    }

    // Searches the whole console, so a caller that wants to know about a single event clears the
    // console first.
    bool stockWasRequested() const { return consoleIndexOf(">> Entering: GetOutOfStockFromTill") != -1; }
};

TEST_F(StartUp, WritesItsTraceToTheDebugLogInTheDocumentedOrder)
{
    start();
    // The exit flushes the captured lines. Without it there would be no log file yet, since the
    // first regular write comes after 30 s.
    app::onExit();
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> steps = {
        ">> Entering: startUp - (MAIN)",
        ">> Entering: NewGlobalData - (GLOBALDATA)",
        "WARNING: No Global Settings File Found",
        "No Queue file ?",
        "does not have receipt store",
        "Loading module comms",
        "Loading module eft",
        "Loading module configMenus",
        "Loading module dlgs",
        "Loading module salewindow",
        "Loading module kb",
        "Loading module Keyboard",
        "Loading module MA",
        "Loading module menubar",
        "Loading module floorplan",
        "Loading module lib",
        "Loading module logging",
        "Loading module export",
        "Loading module editMenu",
        "Loading module infoArea",
        "Loading module keycodes",
        "Loading module journal",
        "Loading module salestate",
        "Loading module memorydebug",
        "JSON bound",
        ">> Entering: loadPlugin - (LOCALEFT) ... eftplugins.reject_all",
        ">> Entering: updateEFTOptionList - (CONFIGMENUS)",
        ">> Entering: updateMetaMenu - (CONFIGMENUS)",
        "WARNING: keyboard input may not work",
        "Listeners added",
        "Timers started",
        ">> Entering: initApp - (MAIN)",
        ">> Entering: init - (JOURNAL)",
        "JOURNAL: Started",
        ">> Entering: setOrientationStuff - (MAIN)",
        ">> Entering: createMainScrollView - (MAIN)",
        ">> Entering: doBackButton - (MAIN)",
        ">> Entering: createMenuBar - (MENUBAR2)",
        ">> Entering: DrawSaleWindow - (SALEWINDOW)",
        ">> Entering: orderWindows - (MAIN)",
        ">> Entering: nativeUIHide - (MAIN)",
        ">> Entering: SyncWithTill - (COMMS) ... true",
        "<< Exiting:  initApp - (MAIN)",
        "<< Exiting:  startUp - (MAIN)",
        "Application exit",
    };
    long at = 0;
    for (const auto& step : steps) {
        const long found = indexIn(lines, step, at);
        ASSERT_NE(found, -1) << "missing or out of order: " << step;
        // The search goes on behind the line just found. Other lines may stand between two steps,
        // but a step that was logged too early is not found and stops the test.
        at = found + 1;
    }
    // Every line starts as a captured line: date, time, five blanks, then the values (a
    // value with line breaks of its own continues on the following lines).
    EXPECT_TRUE(looksCaptured(lines.front())) << lines.front();
    EXPECT_TRUE(looksCaptured(lines.back())) << lines.back();
}

TEST_F(StartUp, AddsEachListenerOnceAndBindsTheCardCallbacks)
{
    start();
    auto& events = platform().events();
    // A start that registered a handler twice would handle each event twice, so every list must
    // hold exactly one.
    EXPECT_EQ(events.orientation.size(), 1u);
    EXPECT_EQ(events.system.size(), 1u);
    EXPECT_EQ(events.memoryWarning.size(), 1u);
    EXPECT_EQ(events.key.size(), 1u);
    EXPECT_EQ(events.tap.size(), 1u);
    EXPECT_TRUE(eft::resultCallback);
    EXPECT_TRUE(eft::receiptCallback);
    EXPECT_TRUE(eft::resumeSaleCheck);
    // The sync from the cache has run to its end within the start; with nothing cached it
    // leaves no category table and the default currency.
    EXPECT_FALSE(comms::isSyncInProgress());
    EXPECT_FALSE(g_tKPCategories);
    // The two bytes are the pound sign in UTF-8.
    EXPECT_EQ(g_szCurrency, "\xC2\xA3");
    EXPECT_TRUE(lib::isCapturing());
}

TEST_F(StartUp, DamagedFilesAreKeptAsideAndShownOnceTheScreenIsUp)
{
    // The brackets match, so the damage is the depth alone: 100,000 levels, far more than a parser
    // that calls itself for each level can be expected to bear.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    ASSERT_TRUE(files().write(dev::Folder::Documents, kPendingQueueFile, deep));
    // The length 6 is given because the text contains zero bytes. Without it the string would end
    // at the first of them, after three bytes.
    ASSERT_TRUE(files().write(dev::Folder::Documents, "GlobalSettings.xml", std::string("\xFF\xFE<\0P\0", 6)));
    start();
    EXPECT_TRUE(docExists(std::string(kPendingQueueFile) + ".damaged"));
    EXPECT_TRUE(docExists("GlobalSettings.xml.unreadable"));
    // Both alerts came after the screen was built, one for each file.
    const long built = consoleIndexOf("<< Exiting:  initApp - (MAIN)");
    const long queue = consoleIndexOf("ALERTED USER: \tError\tThe message queue pendingQueue.json");
    const long settings = consoleIndexOf("ALERTED USER: \tError\tThe settings file GlobalSettings.xml is not a text file");
    ASSERT_NE(built, -1);
    // An alert shown before the screen was built could be covered by the windows that follow, so
    // the reports have to wait until initApp has finished.
    EXPECT_GT(queue, built);
    EXPECT_GT(settings, built);
    EXPECT_EQ(Globals.nDialogsOnScreen, 2);

    // The next start finds nothing to report.
    console.clear();
    // The damaged files were moved aside under new names by the first start, so this one finds
    // neither a queue nor a settings file and has nothing to alert about.
    start();
    EXPECT_EQ(consoleIndexOf("ALERTED USER:"), -1);
}

TEST_F(StartUp, TempFilesOfWritesThatAKillCutShortAreRemovedFirst)
{
    // The child ends at once and is waited for, which gives a process number that really existed
    // and is no longer running. That is the mark of a write whose process was killed.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string ended = ".tmp-" + std::to_string(child);
    ASSERT_TRUE(files().write(dev::Folder::Documents, "GlobalSettings.xml" + ended, "<PORT>1</PORT>"));
    ASSERT_TRUE(files().write(dev::Folder::Caches, "Clerks.xml" + ended, "<CLERKS>"));
    // Here the same mark stands in the middle of the name, not at its end, so the file is not a
    // left-over and must stay.
    ASSERT_TRUE(files().write(dev::Folder::Documents, "notes" + ended + ".txt", "mine"));
    start();
    EXPECT_FALSE(docExists("GlobalSettings.xml" + ended));
    EXPECT_FALSE(files().exists(dev::Folder::Caches, "Clerks.xml" + ended));
    EXPECT_TRUE(docExists("notes" + ended + ".txt"));
    const long removed = consoleIndexOf("Removed GlobalSettings.xml" + ended + ", left by a write that was cut short");
    ASSERT_NE(removed, -1);
    // The clearing has to come before the settings are read, so start-up never works beside
    // left-overs of the last run.
    EXPECT_LT(removed, consoleIndexOf("WARNING: No Global Settings File Found"));
}

TEST_F(StartUp, OffersThePluginsOfThisDeviceOnce)
{
    start();
    // With no plugin for this device, the list holds the single entry that switches card payment
    // off.
    ASSERT_EQ(app::eftOptionList().size(), 1u);
    EXPECT_EQ(app::eftOptionList()[0].text, "EFT Disabled");
    EXPECT_EQ(Globals.EFTList.size(), 1u);
}

TEST_F(StartUp, InTheSimulatorTheSimulatorPluginIsOfferedAndUsed)
{
    // Set before the start, because the list of plugins is put together while starting up.
    platform().mutableInfo().environment = "simulator";
    start();
    ASSERT_EQ(app::eftOptionList().size(), 2u);
    EXPECT_EQ(app::eftOptionList()[1].ID, "eftplugins.simulator");
}

TEST_F(StartUp, DebugLogIsAppendedAtTheThirtySecondTick)
{
    start();
    // One millisecond short of the tick the lines are still in memory and no file exists, so the
    // start itself writes nothing to the log.
    loop().advance(29999);
    EXPECT_FALSE(docExists(Globals.debugLogFile));
    loop().advance(1);
    EXPECT_TRUE(docExists(Globals.debugLogFile));
    EXPECT_NE(indexIn(logLines(), ">> Entering: startUp - (MAIN)"), -1);
}

TEST_F(StartUp, FirstIdleTickComesOneSecondAfterStartAndATapResetsTheCount)
{
    start();
    EXPECT_EQ(Globals.idleTimer, 0);
    loop().advance(999);
    EXPECT_EQ(Globals.idleTimer, 0);
    loop().advance(1);
    EXPECT_EQ(Globals.idleTimer, 1);
    // Four more ticks bring the count from 1 to 5. The tap must then set it to 0, not merely stop
    // it.
    loop().advance(4000);
    EXPECT_EQ(Globals.idleTimer, 5);
    platform().events().postTap({ .numTaps = 1, .pos = { 10, 10 } });
    loop().runDue();
    EXPECT_EQ(Globals.idleTimer, 0);
}

TEST_F(StartUp, UnhandledErrorIsWrittenToTheDebugLogAndTheAppGoesOn)
{
    start();
    // The error is thrown out of a timer callback, where no caller of the program could catch it.
    loop().setTimeout(5, [] { throw std::runtime_error("bad reply"); });
    loop().advance(5);
    // Just 5 ms have passed, long before the 30 s write, so the error itself must have caused the
    // log to be written.
    EXPECT_NE(indexIn(logLines(), "UNHANDLED ERROR in timer: bad reply"), -1);
    // The idle tick is due 1000 ms after the start, within this advance. Its count shows that the
    // loop still serves the other timers.
    loop().advance(1000);
    EXPECT_GE(Globals.idleTimer, 1);
}

// The UI-text file from the till is merged by a rebuild that ends with every table, and
// by nothing else at start.
class StartUpTexts : public StartUp {
protected:
    void SetUp() override
    {
        StartUp::SetUp();
        // Merged texts live in the language module and not in the fixture, so they are cleared
        // before and after each test. Otherwise the German text could turn up in a later one.
        language::clearMerged();
        ASSERT_TRUE(files().write(dev::Folder::Documents, "VYLanguage.def", "17=Keine Antwort von der Kasse\n"));
    }
    void TearDown() override
    {
        language::clearMerged();
        StartUp::TearDown();
    }
    // Fills the cache with the sample till's tables, each put on one line as the rebuild from the
    // cache is to read them. A table missing from this list would leave the rebuild incomplete and
    // the texts unmerged.
    void cacheTheSampleTill()
    {
        for (const char* name : { "Settings.xml", "ProductGroups.xml", "ProductsInGroups.xml", "ProductsInLists.xml", "Clerks.xml",
                                  "ListPLUs.xml", "FixedCharacter.xml", "PGMFile32.xml", "Tables.xml", "PresetMessages.xml",
                                  "SetMenus.xml", "Schedule.xml", "KPCategories.xml", "PGMFile50.xml", "PGMFile53.xml" }) {
            auto text = dev::readWholeFile(std::string(VARNOY_SAMPLETILL_DATA) + "/" + name);
            ASSERT_TRUE(text) << name;
            ASSERT_TRUE(files().write(dev::Folder::Caches, name, sampletill::oneLine(*text)));
        }
    }
    void startAndRebuild()
    {
        start();
        // The rebuild runs as a coroutine over several steps of the loop. Waiting until it is dead
        // makes sure that the merge has either happened or been left out before the text is read.
        ASSERT_TRUE(loop().runUntil([] { return syncThread && syncThread->isDead(); }, 1000));
    }
};

TEST_F(StartUpTexts, AreNotMergedWhenTheRebuildFromTheCacheLacksTables)
{
    startAndRebuild();
    // The language file is there, but without all the tables the rebuild stops short of the merge
    // and the built-in text stays.
    EXPECT_EQ(language::get(17), "No Response From Till");
}

TEST_F(StartUpTexts, AreMergedOnceTheRebuildFromTheCacheHasEveryTable)
{
    cacheTheSampleTill();
    startAndRebuild();
    EXPECT_EQ(language::get(17), "Keine Antwort von der Kasse");
}

TEST_F(StartUp, SuspendWithoutALockWritesNoLockStateAndRemovesNone)
{
    start();
    post(dev::SystemEventType::Suspend);
    EXPECT_FALSE(docExists(kLockStateFile));
    // A lock state from an earlier run is put there by hand. A suspend without a lock must leave
    // it exactly as it is, neither emptied nor deleted.
    ASSERT_TRUE(files().write(dev::Folder::Documents, kLockStateFile, "{\"lockedTable\":\"4\"}"));
    post(dev::SystemEventType::Suspend);
    EXPECT_EQ(readDoc(kLockStateFile), "{\"lockedTable\":\"4\"}");
}

TEST_F(StartUp, SuspendWithAPaymentLockWritesTheLockState)
{
    start();
    // The lock counts as held because lockedTable is filled in. The table and its type are then
    // written to the file under their own names.
    comms::lockTableForPaymentParam.szTable = "12";
    comms::lockTableForPaymentParam.lockedTable = "12";
    comms::lockTableForPaymentParam.lockedTableType = "TABLE";
    post(dev::SystemEventType::Suspend);
    auto saved = lib::readJsonFile(kLockStateFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["lockedTable"], "12");
    EXPECT_EQ((*saved)["lockedTableType"], "TABLE");
    // A value that was not set is left out of the file altogether rather than written as an empty
    // one.
    EXPECT_FALSE(saved->contains("serialNumber"));
}

TEST_F(StartUp, PendingQueueSavedAtSuspendSurvivesARestart)
{
    start();
    Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT/>\r\n");
    post(dev::SystemEventType::Suspend);
    // An empty queue stands for the new process, so the message found after loading can have come
    // from the file alone.
    Globals.PendingCommsQueue = Queue<std::string>::New();
    Globals.LoadPendingQueue();
    ASSERT_EQ(Globals.PendingCommsQueue.Length(), 1);
    EXPECT_EQ(Globals.PendingCommsQueue.Dequeue(), "<CHECKPAYMENT/>\r\n");
}

TEST_F(StartUp, ResumeKeepsWhatTheQueueHoldsAlsoAfterAFailedSaveAtSuspend)
{
    start();
    Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT>1</CHECKPAYMENT>\r\n");
    // A folder where the file should be: the save at suspend fails.
    ASSERT_TRUE(files().makeDirectory(dev::Folder::Documents, kPendingQueueFile));
    // The save fails here, so the first message now exists in memory only. A resume that loaded
    // the queue from disk would lose it.
    post(dev::SystemEventType::Suspend);
    Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT>2</CHECKPAYMENT>\r\n");
    Globals.PendingReceiptQueue.Enqueue({ "receipt", std::nullopt, std::nullopt });
    // A payment still runs, so the resume leaves the card receipt in its queue.
    Globals.bDoingPayChain = true;
    // With the folder gone the file can be written again, and the save at resume must bring it up
    // to date.
    ASSERT_TRUE(files().remove(dev::Folder::Documents, kPendingQueueFile));
    post(dev::SystemEventType::Resume);
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 2) << "nothing held in memory is dropped";
    EXPECT_EQ(Globals.PendingReceiptQueue.Length(), 1);

    // The file caught up at resume, so a restart now loses nothing either.
    Globals.PendingCommsQueue = Queue<std::string>::New();
    // Loading into an empty queue shows that the file holds both messages in their old order,
    // including the one queued after the failed save.
    Globals.LoadPendingQueue();
    ASSERT_EQ(Globals.PendingCommsQueue.Length(), 2);
    EXPECT_EQ(Globals.PendingCommsQueue.Dequeue(), "<CHECKPAYMENT>1</CHECKPAYMENT>\r\n");
    EXPECT_EQ(Globals.PendingCommsQueue.Dequeue(), "<CHECKPAYMENT>2</CHECKPAYMENT>\r\n");
}

TEST_F(StartUp, BusyIndicatorShowsFromSuspendUntilResume)
{
    start();
    post(dev::SystemEventType::Suspend);
    // The indicator goes up at the suspend event itself, so it already shows when the app comes
    // back.
    EXPECT_TRUE(platform().activityIndicator());
    post(dev::SystemEventType::Resume);
    EXPECT_FALSE(platform().activityIndicator());
}

TEST_F(StartUp, ResumeAskForStockOnlyWithTheSettingAndProtocolAndNoCardResult)
{
    start();
    struct Case {
        bool updateStock;
        double protocol;
        bool cardResult;
        bool requested;
    };
    // The pairs 2.7 and 2.8 mark the limit, which belongs to the allowed side. In the last case
    // everything else is right, and the card result alone holds the request back.
    for (const Case c : { Case { true, 3.3, false, true }, Case { false, 3.3, false, false },
                          Case { true, 2.7, false, false }, Case { true, 2.8, false, true },
                          Case { true, 3.3, true, false } }) {
        Globals.updateStockAfterSend = c.updateStock;
        Globals.nProtocolInUse = c.protocol;
        Globals.resumedEFT = c.cardResult;
        // Removes the trace of the start and of the case before, which would otherwise count as
        // this case's request.
        console.clear();
        post(dev::SystemEventType::Resume);
        EXPECT_EQ(stockWasRequested(), c.requested) << c.updateStock << " " << c.protocol << " " << c.cardResult;
        // A resume uses the flag up whether or not stock was asked for, so a card result affects
        // one resume and not the one after.
        EXPECT_FALSE(Globals.resumedEFT);
    }
}

TEST_F(StartUp, InterruptedPaymentCheckRunsOneSecondAfterResumeUnlessACardResultArrives)
{
    start();
    int checks = 0;
    // Replaced after the start, because the start binds its own check to this slot.
    eft::resumeSaleCheck = [&] { ++checks; };
    // A flag set before the resume is old news and is cleared by it. A flag set while the second
    // runs, as further below, is what stops the check.
    Globals.resumedEFT = true;  // a result since the last resume: cleared, the check still runs
    post(dev::SystemEventType::Resume);
    loop().advance(999);
    EXPECT_EQ(checks, 0);
    loop().advance(1);
    EXPECT_EQ(checks, 1);

    post(dev::SystemEventType::Resume);
    loop().advance(500);
    // The result arrives 500 ms into the second, so when the timer comes due the payment is
    // already settled and the count stays at 1.
    eft::resultCallback(eft::tEftResult {});  // a card result within the second
    loop().advance(500);
    EXPECT_EQ(checks, 1);
}

TEST_F(StartUp, ExitFlushesTheJournalAndTheCapturedLinesOnce)
{
    start();
    // Makes sure that there is something to flush, or the empty list after the exit would prove
    // nothing.
    ASSERT_FALSE(journal::pendingLines().empty());
    post(dev::SystemEventType::Exit);
    EXPECT_TRUE(journal::pendingLines().empty());
    const std::string day = readDoc(journal::dayFileName(journal::currentFileDate()));
    EXPECT_NE(day.find("Started"), std::string::npos);
    EXPECT_NE(day.find("|info|1.703|0|"), std::string::npos);
    const auto lines = logLines();
    // The exit event has already done the work, so this second call must not add a single line to
    // the log.
    app::onExit();
    EXPECT_EQ(logLines().size(), lines.size());
}

TEST_F(StartUp, OtherSystemEventsChangeNothing)
{
    start();
    const auto before = Globals.PendingCommsQueue.Length();
    post(dev::SystemEventType::Open);
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), before);
    EXPECT_FALSE(platform().activityIndicator());
}

TEST_F(StartUp, MemoryWarningWritesTheMemoryInUse)
{
    start();
    // 3 x 1048576 bytes are exactly 3 MB, so the line shows a whole number without rounding.
    platform().setTextureMemoryBytes(3 * 1048576);
    platform().events().postMemoryWarning();
    loop().runDue();
    EXPECT_NE(consoleIndexOf("texture memory\t3\tMB"), -1);
}

using Shell = testsupport::AppFixture;

TEST_F(Shell, RepeatedShowReachesThePlatformOnceAndNoArgumentHides)
{
    const int before = platform().activityIndicatorCalls();
    setActivityIndicator(false);
    setActivityIndicator(true, "a");
    setActivityIndicator(true, "b");
    // The first hide and the first show each reach the platform and the second show does not,
    // which makes 2.
    EXPECT_EQ(platform().activityIndicatorCalls(), before + 2);
    EXPECT_TRUE(platform().activityIndicator());
    setActivityIndicator();
    EXPECT_FALSE(platform().activityIndicator());
    setActivityIndicator();
    // Both hides are passed on, even though the second changes nothing, so the total is 4.
    // Repeated shows are held back, repeated hides are not.
    EXPECT_EQ(platform().activityIndicatorCalls(), before + 4);
}

// The link's wait and the life cycle each keep the indicator up; it goes when neither does.
TEST_F(Shell, TheIndicatorShowsWhileTheLinkWaitsOrTheShellAsks)
{
    // Two separate reasons keep the indicator up here: the link's wait and the shell's own
    // request. The resume withdraws the shell's request while the link still waits, and the second
    // half of the test does it the other way round.
    showLinkWait(true);
    EXPECT_TRUE(platform().activityIndicator());
    setActivityIndicator(true, "suspend");
    setActivityIndicator(false, "resume");
    EXPECT_TRUE(platform().activityIndicator()) << "the link still waits";
    showLinkWait(false);
    EXPECT_FALSE(platform().activityIndicator());
    setActivityIndicator(true, "suspend");
    showLinkWait(true);
    showLinkWait(false);
    EXPECT_TRUE(platform().activityIndicator()) << "still suspended";
    setActivityIndicator(false, "resume");
    EXPECT_FALSE(platform().activityIndicator());
}

TEST_F(Shell, PrinterRetryButtonOneSendsTheSameJobAfterTenMilliseconds)
{
    comms::strPrinterData = "RECEIPT";
    Globals.inPrinterComms = true;
    EXPECT_TRUE(PrinterRetryHandler({ "clicked", 1 }));
    // The handler returns before anything is sent. The job goes out from a timer at 10 ms, so at 9
    // ms there must be no trace of it.
    loop().advance(9);
    EXPECT_EQ(consoleIndexOf("print job of"), -1);
    loop().advance(1);
    // The 7 bytes are the length of "RECEIPT", which shows that the stored job was sent again
    // unchanged.
    EXPECT_NE(consoleIndexOf("print job of\t7\tbytes"), -1);
    // The printer link stays marked as busy through the retry, so nothing else can take it in
    // between.
    EXPECT_TRUE(Globals.inPrinterComms);
}

TEST_F(Shell, PrinterRetryOtherButtonClearsOnlyThePrinterFlag)
{
    Globals.inPrinterComms = true;
    // Set as well to show that giving up on the printer does not release an exchange with the till
    // that is still going on.
    Globals.inComms = true;
    EXPECT_TRUE(PrinterRetryHandler({ "clicked", 2 }));
    loop().advance(100);
    EXPECT_FALSE(Globals.inPrinterComms);
    EXPECT_TRUE(Globals.inComms);
    EXPECT_EQ(consoleIndexOf("print job of"), -1);
}

TEST_F(Shell, UnrequireDropsTheConfigurationMenus)
{
    // Loaded first, so that the check after unrequire sees a real change and not a module that was
    // never there.
    configMenus::load();
    ASSERT_TRUE(configMenus::isLoaded());
    unrequire("configMenus");
    EXPECT_FALSE(configMenus::isLoaded());
}

} // namespace
