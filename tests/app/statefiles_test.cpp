// The terminal's own JSON state files against files far larger than it ever writes: each is
// kept aside and reported like a damaged one without being read, and the log shows at most
// a short excerpt of any file.
#include "app/startup.h"
#include "comms/communications.h"
#include "comms/pending.h"
#include "dlgs/dialogs.h"
#include "core/settings/globaldata.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "orderscreen/newMenuBar.h"
#include "sale/salestate.h"
#include "support/appfixture.h"
#include "support/param_names.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Past the cap, and well formed, so that a reader without a cap would take it in whole.
const std::string& pad()
{
    static const std::string text(lib::kMaxStateFileBytes + 1024, 'x');
    return text;
}

struct OversizeCase {
    const char* label;
    std::string fileName;
    std::string keptAs;
    std::function<std::string()> content;
    std::function<void()> read;
};

inline void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.label; }

class OversizeStateFile : public testsupport::AppFixture, public ::testing::WithParamInterface<OversizeCase> {
protected:
    void TearDown() override
    {
        dlgs::killDialogs();
        AppFixture::TearDown();
    }
};

TEST_P(OversizeStateFile, IsKeptAsideUnreadAndTheLogHoldsNoMoreThanAnExcerpt)
{
    const auto& c = GetParam();
    ASSERT_TRUE(files().write(dev::Folder::Documents, c.fileName, c.content()));
    Globals.PendingCommsQueue = Queue<std::string>::New();
    Globals.PendingCommsQueue.Enqueue("<LOCKCHECK/>\r\n");
    c.read();

    EXPECT_FALSE(docExists(c.fileName));
    EXPECT_TRUE(docExists(c.keptAs));
    // What was held stays as it was: nothing of the file reached the queue.
    ASSERT_EQ(Globals.PendingCommsQueue.Length(), 1);
    EXPECT_EQ(Globals.PendingCommsQueue.GetList()->begin()->second, "<LOCKCHECK/>\r\n");
    bool alerted = false;
    for (const std::string& line : console) {
        EXPECT_LT(line.size(), 4096u) << line.substr(0, 200);
        alerted |= line.rfind("ALERTED USER: ", 0) == 0 && line.find(c.fileName + " is larger than 16 MB") != std::string::npos;
    }
    EXPECT_TRUE(alerted);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OversizeStateFile,
    ::testing::Values(
        OversizeCase { "pending_queue", kPendingQueueFile, std::string(kPendingQueueFile) + ".damaged",
                       [] { return "[\"<CHECKPAYMENT>" + pad() + "</CHECKPAYMENT>\\r\\n\"]"; },
                       [] { Globals.LoadPendingQueue(); } },
        OversizeCase { "receipt_store", kReceiptStoreFile, std::string(kReceiptStoreFile) + ".damaged",
                       [] { return "[{\"Label\":\"a\",\"Time\":1,\"PrintData\":\"" + pad() + "\"}]"; },
                       [] {
                           Globals.LoadReceiptStore();
                           EXPECT_FALSE(Globals.eftReceiptStore);
                       } },
        OversizeCase { "lock_state", comms::kLockStateFileName, std::string(comms::kLockStateFileName) + ".damaged",
                       [] { return "{\"szTable\":\"1\",\"lockedTable\":\"" + pad() + "\",\"lockedTableType\":\"TABLE\"}"; },
                       [] { EXPECT_FALSE(comms::loadLockState()); } },
        OversizeCase { "sale_state", "salestate.json", "salestate.json.damaged",
                       [] { return "{\"nCurrentClerk\":1,\"pad\":\"" + pad() + "\"}"; },
                       [] { EXPECT_FALSE(salestate::restoreSaleState()); } },
        OversizeCase { "sale_outcome", comms::kSaleOutcomeFile, std::string(comms::kSaleOutcomeFile) + ".damaged",
                       [] { return "{\"content\":\"" + pad() + "\"}"; },
                       [] {
                           comms::loadSaleOutcome();
                           EXPECT_FALSE(comms::unknownSaleOutcome());
                       } },
        OversizeCase { "card_booking", "cardBooking.json", "cardBooking.json.damaged",
                       [] { return "{\"booking\":\"<CHECKPAYMENT>" + pad() + "</CHECKPAYMENT>\"}"; },
                       [] { comms::recoverCardBooking(); } },
        OversizeCase { "menu_file", "menuSettings.txt", "menuSettings.txt.bad",
                       [] { return "[{\"name\":\"" + pad() + "\",\"order\":[1]}]"; },
                       [] { EXPECT_FALSE(menubar::loadMenuFile()); } }),
    testing_support::ByLabel {});

struct DamagedOutcome {
    const char* label;
    std::string text;
};
inline void PrintTo(const DamagedOutcome& c, std::ostream* os) { *os << c.label; }

class DamagedSaleOutcome : public testsupport::AppFixture, public ::testing::WithParamInterface<DamagedOutcome> {
protected:
    void TearDown() override
    {
        dlgs::killDialogs();
        AppFixture::TearDown();
    }
};

// The file records a sale the till may have booked: the clerk must hear of it even when
// the record cannot be read.
TEST_P(DamagedSaleOutcome, IsKeptAsideAndTheClerkIsTold)
{
    ASSERT_TRUE(files().write(dev::Folder::Documents, comms::kSaleOutcomeFile, GetParam().text));
    comms::loadSaleOutcome();
    EXPECT_FALSE(comms::unknownSaleOutcome());
    EXPECT_FALSE(docExists(comms::kSaleOutcomeFile));
    EXPECT_EQ(readDoc(std::string(comms::kSaleOutcomeFile) + ".damaged"), GetParam().text);
    const long alerted = consoleIndexOf("ALERTED USER: \tError\tThe record of a sale whose outcome is unknown saleoutcome.json");
    ASSERT_NE(alerted, -1);
    EXPECT_NE(console[static_cast<std::size_t>(alerted)].find("check the till before sending it again"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSaleOutcome,
                         ::testing::Values(DamagedOutcome { "cut_short", "{\"content\":\"<ITEM>1</ITEM>\",\"tab" },
                                           DamagedOutcome { "not_a_record", "[1,2,3]" },
                                           DamagedOutcome { "no_content", "{\"table\":\"12\"}" },
                                           DamagedOutcome { "binary", std::string("\0\xff\x01", 3) }),
                         testing_support::ByLabel {});

using StateFileLog = testsupport::AppFixture;

TEST_F(StateFileLog, AQueueWithinTheCapIsLoggedAsExcerptsOfItsFirstEntries)
{
    Queue<std::string> queue = Queue<std::string>::New();
    const std::string payment = "<CHECKPAYMENT>" + std::string(5000, 'p') + "</CHECKPAYMENT>\r\n";
    for (int i = 0; i < 100; ++i)
        queue.Enqueue(payment);
    EXPECT_TRUE(Globals.SaveQueue(queue, kPendingQueueFile));
    Globals.LoadPendingQueue();
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 100);
    std::size_t logged = 0;
    for (const std::string& line : console) {
        EXPECT_LT(line.size(), 1024u) << line.substr(0, 200);
        logged += line.size();
    }
    // The file is half a megabyte; the log holds a few kilobytes of it.
    EXPECT_LT(logged, 20'000u);
    EXPECT_NE(consoleIndexOf("Queuing 80 more"), -1);
}

std::string docText(const std::string& name)
{
    auto text = dev::files().read(dev::Folder::Documents, name);
    return text ? *text : std::string();
}

// A disk that takes no more: the journal and the queue of messages for the till, which hold
// money, are kept in memory, the clerk is told once, and the write is made again until it
// succeeds.
struct FullDiskCase {
    const char* label;
    std::string fileName;  // the file whose writes fail, or the start of its name
    std::string what;      // as the alert names it
    std::function<void()> change;  // what makes the terminal write it
    std::function<std::string()> onDisk;
    std::string held;      // what must reach the file in the end
};

inline void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.label; }

class FullDisk : public testsupport::AppFixture, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        journal::load();
        Globals.PendingCommsQueue = Queue<std::string>::New();
    }
    void TearDown() override
    {
        platform().files().setWriteFault({});
        // The retries of this test end with its platform.
        for (const std::string& name : lib::failingWrites())
            lib::noteWriteSuccess(name);
        dlgs::killDialogs();
        AppFixture::TearDown();
    }
    long alertsNaming(const std::string& text) const
    {
        return std::count_if(console.begin(), console.end(), [&](const std::string& l) {
            return l.rfind("ALERTED USER: ", 0) == 0 && l.find(text) != std::string::npos;
        });
    }
};

TEST_P(FullDisk, KeepsWhatItHoldsTellsTheClerkOnceAndWritesItWhenThereIsRoomAgain)
{
    const auto& c = GetParam();
    platform().files().setWriteFault([&c](dev::Folder, std::string_view name) -> std::optional<std::string> {
        if (name.rfind(c.fileName, 0) == 0)
            return std::string("No space left on device");
        return std::nullopt;
    });
    c.change();
    c.change();
    EXPECT_EQ(alertsNaming("The " + c.what + " could not be written to " + c.fileName), 1);
    EXPECT_EQ(alertsNaming("(No space left on device). The terminal keeps it in memory and tries again"), 1);
    ASSERT_EQ(lib::failingWrites().size(), 1u);
    EXPECT_EQ(lib::failingWrites()[0].rfind(c.fileName, 0), 0u);
    EXPECT_EQ(c.onDisk().find(c.held), std::string::npos);

    // Still full at the next try: no second alert.
    loop().advance(lib::kWriteRetryMs);
    EXPECT_EQ(alertsNaming("could not be written"), 1);

    platform().files().setWriteFault({});
    loop().advance(lib::kWriteRetryMs);
    EXPECT_TRUE(lib::failingWrites().empty());
    const std::string written = c.onDisk();
    EXPECT_NE(written.find(c.held), std::string::npos) << written;
    // Both changes, each once: a failed try leaves nothing of itself behind.
    std::size_t copies = 0;
    for (auto at = written.find(c.held); at != std::string::npos; at = written.find(c.held, at + 1))
        ++copies;
    EXPECT_EQ(copies, 2u) << written;
    EXPECT_NE(consoleIndexOf(" is written again"), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FullDisk,
    ::testing::Values(
        FullDiskCase { "pending_queue", kPendingQueueFile, "queue of messages for the till",
                       [] {
                           Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT>card 12.50</CHECKPAYMENT>\r\n");
                           Globals.SavePendingQueue();
                       },
                       [] { return docText(kPendingQueueFile); },
                       "card 12.50" },
        FullDiskCase { "receipt_store", kReceiptStoreFile, "card receipt store",
                       [] { Globals.AddToReceiptStore("Table 4", "card 12.50 approved"); },
                       [] { return docText(kReceiptStoreFile); }, "card 12.50" },
        FullDiskCase { "journal", "journals/", "journal",
                       [] {
                           journal::addEntry("Cash 12.50", "payment");
                           journal::flushJournal();
                       },
                       [] { return docText(journal::dayFileName(journal::currentFileDate())); },
                       "Cash 12.50" }),
    testing_support::ByLabel {});

using ReadOnlyDocuments = FullDisk;

TEST_F(ReadOnlyDocuments, StartUpGoesOnAndTellsTheClerkOnceTheScreenIsUp)
{
    platform().files().setWriteFault([](dev::Folder folder, std::string_view) -> std::optional<std::string> {
        if (folder == dev::Folder::Documents)
            return std::string("Read-only file system");
        return std::nullopt;
    });
    app::startUp(platform());
    const long built = consoleIndexOf("<< Exiting:  initApp - (MAIN)");
    const long alerted = consoleIndexOf("ALERTED USER: \tError\tThe documents folder ");
    ASSERT_NE(built, -1);
    EXPECT_GT(alerted, built);
    EXPECT_NE(console[static_cast<std::size_t>(alerted)].find("cannot be written (Read-only file system)"), std::string::npos);
    EXPECT_GE(Globals.nDialogsOnScreen, 1);

    // The first payment queued shows that its copy on disk is missing, and is held in memory.
    Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT>card 3.00</CHECKPAYMENT>\r\n");
    Globals.SavePendingQueue();
    EXPECT_EQ(alertsNaming("The queue of messages for the till could not be written"), 1);
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 1);
    app::onExit();
}

TEST(StateFileExcerpt, KeepsTheFirstBytesWholeCharactersAndTheSize)
{
    EXPECT_EQ(lib::logExcerpt("[1,2]"), "[1,2] (5 bytes)");
    EXPECT_EQ(lib::logExcerpt(std::string(300, 'a'), 4), "aaaa... (300 bytes)");
    // "é" is two bytes: a cut between them would leave half a character.
    EXPECT_EQ(lib::logExcerpt("abc\xC3\xA9zz", 4), "abc... (7 bytes)");
}

} // namespace
