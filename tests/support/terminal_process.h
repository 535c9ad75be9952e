#pragma once
// The terminal itself as a child process: headless on offscreen Qt, on folders of the
// test's own, its standard output and error kept in files. Every wait is for an event (a
// line written, the process ended) and bounded generously in real time.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// Long enough for a machine under any load; reached only when something is broken.
inline constexpr double kProcessWait = 60.0;

// Folders for a terminal: documents, caches and the files its output goes to.
class TerminalFolders {
public:
    TerminalFolders()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnoy-proc-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(documents());
        std::filesystem::create_directories(caches());
    }
    ~TerminalFolders()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    TerminalFolders(const TerminalFolders&) = delete;
    TerminalFolders& operator=(const TerminalFolders&) = delete;

    std::filesystem::path root() const { return m_root; }
    std::filesystem::path documents() const { return m_root / "documents"; }
    std::filesystem::path caches() const { return m_root / "caches"; }

private:
    std::filesystem::path m_root;
};

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TerminalProcess {
public:
    // Starts the terminal on the folders; `name` tells its output files apart. A launcher
    // (a program and its arguments, such as prlimit) runs the terminal in its place.
    TerminalProcess(const TerminalFolders& folders, const std::string& name, const std::vector<std::string>& extra = {},
                    const std::vector<std::string>& launcher = {})
        : m_stdout(folders.root() / (name + ".out")), m_stderr(folders.root() / (name + ".err"))
    {
        std::vector<std::string> args = launcher;
        for (std::string a : { std::string(VARNOY_EXE), std::string("--documents"), folders.documents().string(),
                               std::string("--caches"), folders.caches().string(), std::string("--resources"),
                               std::string(VARNOY_RESOURCES), std::string("--environment"), std::string("simulator"),
                               std::string("--headless") })
            args.push_back(std::move(a));
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = { "QT_QPA_PLATFORM=offscreen" };
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&m_pid, args.front().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TerminalProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    std::string output() const { return readFile(m_stdout); }
    std::string errors() const { return readFile(m_stderr); }

    // Waits until `done` holds (a file the terminal writes, say); false when the process
    // ended first.
    template <class Done>
    bool waitFor(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kProcessWait);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            if (exited())
                return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void signal(int number) { ::kill(m_pid, number); }

    // The exit status once the process has ended: its code, or 128 and the signal that
    // ended it; none when it is still running after the wait.
    std::optional<int> waitForExit()
    {
        if (m_status)
            return m_status;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        if (pidfd >= 0) {
            pollfd p { pidfd, POLLIN, 0 };
            ::poll(&p, 1, static_cast<int>(kProcessWait * 1000));
            ::close(pidfd);
        }
        exited();
        return m_status;
    }

private:
    bool exited()
    {
        if (m_status)
            return true;
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return true;
    }

    std::filesystem::path m_stdout;
    std::filesystem::path m_stderr;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

} // namespace testing_support
