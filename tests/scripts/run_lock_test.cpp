// ./run's check of its data folder, run as the script itself: with the folder taken by a
// running terminal or by another ./run, it says so and stops before it starts anything, so
// the running pair's files stay as they were; with the folder free it goes on.
#include "device/files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string output;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "varnoy-runlock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_data = pattern;
        fs::create_directories(m_data / "documents");
        // What a running pair has written.
        std::ofstream(m_data / "sampletill.out") << "LISTENING 5559\n";
        std::ofstream(m_data / "sampletill.log") << "07:00:00.000 #1 -- connection from 127.0.0.1\n";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_data, ec);
    }

    // The script with the check alone asked for, so that a free folder ends there too.
    RunResult runCheck() const
    {
        const std::string command = "VARNOY_RUN_CHECK_ONLY=1 VARNOY_RUN_DATA='" + m_data.string() + "' '"
            + (fs::path(VARNOY_SOURCE_DIR) / "run").string() + "' 2>&1";
        RunResult result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return result;
        std::array<char, 512> buffer {};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
            result.output += buffer.data();
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    fs::path m_data;
};

struct Holder {
    const char* name;
    const char* folder;    // under the data folder
    const char* lockFile;  // the lock the running one holds there
};

void PrintTo(const Holder& h, std::ostream* os)
{
    *os << h.name;
}

class RunLockHeld : public RunLock, public ::testing::WithParamInterface<Holder> {};

TEST_P(RunLockHeld, ASecondRunStopsBeforeItStartsATillAndLeavesTheRunningPairsFilesAlone)
{
    auto held = dev::FolderLock::take(m_data / GetParam().folder, GetParam().lockFile);
    ASSERT_TRUE(held) << held.error();
    const std::string out = readFile(m_data / "sampletill.out");
    const std::string log = readFile(m_data / "sampletill.log");

    const RunResult second = runCheck();
    EXPECT_EQ(second.exitCode, 3) << second.output;
    EXPECT_NE(second.output.find("Another terminal is already running on " + m_data.string()), std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("is free"), std::string::npos) << "the check never lets it on";
    EXPECT_EQ(readFile(m_data / "sampletill.out"), out);
    EXPECT_EQ(readFile(m_data / "sampletill.log"), log);
    EXPECT_FALSE(fs::exists(m_data / "documents" / "GlobalSettings.xml")) << "nothing was set up for a terminal";
}

INSTANTIATE_TEST_SUITE_P(Holders, RunLockHeld,
                         ::testing::Values(Holder { "ATerminal", "documents", "varnoy.lock" },
                                           Holder { "AnotherRun", ".", "run.lock" }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunLock, AFreeFolderPassesTheCheckAndAnEndedHolderFreesIt)
{
    {
        auto held = dev::FolderLock::take(m_data / "documents", "varnoy.lock");
        ASSERT_TRUE(held);
        EXPECT_EQ(runCheck().exitCode, 3);
    }
    const RunResult free = runCheck();
    EXPECT_EQ(free.exitCode, 0) << free.output;
    EXPECT_NE(free.output.find("is free"), std::string::npos) << free.output;
    // The check leaves the folder free behind it.
    EXPECT_TRUE(dev::FolderLock::take(m_data, "run.lock"));
    EXPECT_TRUE(dev::FolderLock::take(m_data / "documents", "varnoy.lock"));
}

} // namespace
