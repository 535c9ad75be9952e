// The terminal as a process with --quiet: its console leaves out the trace of function
// entries and exits, while the debug log in the documents folder keeps every line.
#ifdef VARNOY_WITH_QT
#include "support/terminal_process.h"

#include <string>

using namespace testing_support;

TEST(QuietConsole, TheConsoleLeavesOutTheFunctionTraceAndTheDebugLogKeepsIt)
{
    for (const bool quiet : { false, true }) {
        SCOPED_TRACE(quiet ? "--quiet" : "without --quiet");
        TerminalFolders folders;
        std::vector<std::string> args = { "--quit-after", "300" };
        if (quiet)
            args.push_back("--quiet");
        TerminalProcess terminal(folders, "terminal", args);
        ASSERT_TRUE(terminal.started());
        const auto status = terminal.waitForExit();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << terminal.errors();
        const std::string console = terminal.output();
        EXPECT_NE(console.find("Timers started"), std::string::npos) << "the program's own lines still show";
        EXPECT_EQ(console.find(">> Entering: initApp") == std::string::npos, quiet);
        EXPECT_EQ(console.find("<< Exiting:  initApp") == std::string::npos, quiet);
        const std::string log = readFile(folders.documents() / "varnoydebuglog.txt");
        EXPECT_NE(log.find(">> Entering: initApp"), std::string::npos) << "the debug log keeps the trace";
    }
}
#endif
