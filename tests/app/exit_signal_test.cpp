// The terminal as a process, ended by SIGTERM or SIGINT: it leaves through its exit path
// as when the window is closed, so the day's journal lines and the queue reach the disk.
#ifdef VARNOY_WITH_QT
#include "support/terminal_process.h"

#include <csignal>
#include <filesystem>
#include <string>

namespace {

using namespace testing_support;

struct StopSignal {
    const char* label;
    int number;
};

void PrintTo(const StopSignal& c, std::ostream* os)
{
    *os << c.label;
}

class EndedBySignal : public ::testing::TestWithParam<StopSignal> {};

std::string journalText(const TerminalFolders& folders)
{
    std::string all;
    const auto folder = folders.documents() / "journals";
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            all += readFile(entry.path());
    return all;
}

} // namespace

TEST_P(EndedBySignal, TheJournalAndTheQueueAreWrittenAsOnClosingTheWindow)
{
    TerminalFolders folders;
    TerminalProcess terminal(folders, "terminal");
    ASSERT_TRUE(terminal.started());
    // Start-up makes the journal's folder, and its first entry waits in the journal's
    // buffer from then on.
    ASSERT_TRUE(terminal.waitFor([&] { return std::filesystem::exists(folders.documents() / "journals"); })) << terminal.errors();
    terminal.signal(GetParam().number);
    const auto status = terminal.waitForExit();
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << terminal.errors();
    EXPECT_NE(journalText(folders).find("Started"), std::string::npos) << "the buffered journal line is on disk";
    EXPECT_TRUE(std::filesystem::exists(folders.documents() / "pendingQueue.json"));
    EXPECT_NE(readFile(folders.documents() / "varnoydebuglog.txt").find("Application exit"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         ::testing::Values(StopSignal { "SIGTERM", SIGTERM }, StopSignal { "SIGINT", SIGINT }),
                         [](const auto& info) { return std::string(info.param.label); });
#endif

#ifdef VARNOY_WITH_QT
namespace {

// Under a file-size limit far below what the terminal writes (its console, the settings, the
// journal), a write past it fails and is reported; it never ends the process.
TEST(FileSizeLimit, AWritePastItFailsAndTheTerminalRunsOnUntilItIsStopped)
{
    const char* prlimit = "/usr/bin/prlimit";
    if (!std::filesystem::exists(prlimit))
        GTEST_SKIP() << "no prlimit to set the limit with";
    testing_support::TerminalFolders folders;
    testing_support::TerminalProcess terminal(folders, "terminal", {}, { prlimit, "--fsize=4096", "--" });
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor([&] { return std::filesystem::exists(folders.documents() / "journals"); }))
        << "the terminal ended before its screen was built: " << terminal.errors();
    terminal.signal(SIGTERM);
    const auto status = terminal.waitForExit();
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << "128 + " << SIGXFSZ << " is SIGXFSZ";
}

} // namespace
#endif
