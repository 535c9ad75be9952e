// Two terminals as processes on one documents folder: the second refuses to start, says why
// on its standard error and exits non-zero, and the first runs on untouched.
#ifdef VARNOY_WITH_QT
#include "support/terminal_process.h"

#include <csignal>
#include <filesystem>
#include <string>

using namespace testing_support;

TEST(DocumentsFolder, ASecondTerminalOnTheSameFolderRefusesToStart)
{
    TerminalFolders folders;
    TerminalProcess first(folders, "first");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitFor([&] { return std::filesystem::exists(folders.documents() / "journals"); })) << first.errors();

    TerminalProcess second(folders, "second");
    ASSERT_TRUE(second.started());
    const auto refused = second.waitForExit();
    ASSERT_TRUE(refused) << "the second terminal is still running";
    EXPECT_NE(*refused, 0);
    EXPECT_NE(second.errors().find("another terminal is already running on the documents folder " + folders.documents().string()),
              std::string::npos)
        << second.errors();
    EXPECT_EQ(second.output().find("Application exit"), std::string::npos) << "it never started";

    first.signal(SIGTERM);
    const auto ended = first.waitForExit();
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, 0) << first.errors();

    TerminalProcess third(folders, "third", { "--quit-after", "100" });
    const auto afterwards = third.waitForExit();
    ASSERT_TRUE(afterwards);
    EXPECT_EQ(*afterwards, 0) << "once the first has gone the folder is free: " << third.errors();
}
#endif
