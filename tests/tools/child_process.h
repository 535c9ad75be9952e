#pragma once
// A tool started as a child process, driven through its standard input and output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tilltest {

// How long a read of the child's output waits, in seconds.
inline constexpr double kChildWait = 3.0;

// A program as a child: its stdin and stdout are pipes, its stderr goes to a file.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& stderrFile)
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all = { program };
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~ChildProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_stdout >= 0)
            ::close(m_stdout);
    }
    bool started() const { return m_pid > 0; }

    // The next line on the child's stdout, or none after kChildWait seconds or at its end.
    std::optional<std::string> readLine()
    {
        while (true) {
            const std::size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            pollfd p { m_stdout, POLLIN, 0 };
            if (::poll(&p, 1, static_cast<int>(kChildWait * 1000)) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The port of the tool's first line, "LISTENING <port>"; 0 when it did not say one.
    int listeningPort()
    {
        const auto first = readLine();
        if (!first || first->rfind("LISTENING ", 0) != 0)
            return 0;
        return std::atoi(first->c_str() + 10);
    }
    bool write(const std::string& text) { return ::write(m_stdin, text.data(), text.size()) == static_cast<ssize_t>(text.size()); }
    // Waits for the child to end once its stdout has closed; its exit status, or -1.
    int exitStatus()
    {
        while (readLine()) {
        }
        // The end of its output comes a moment before its exit: wait for that, bounded.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        if (pidfd >= 0) {
            pollfd p { pidfd, POLLIN, 0 };
            ::poll(&p, 1, static_cast<int>(kChildWait * 1000));
            ::close(pidfd);
        }
        int status = 0;
        if (::waitpid(m_pid, &status, pidfd >= 0 ? WNOHANG : 0) != m_pid) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_buffer;
};

} // namespace tilltest
