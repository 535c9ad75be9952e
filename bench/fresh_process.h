#pragma once
// Runs the benchmark program again in a new process, whose heap and pages are all new, and
// reads the one number the child prints (its time): a negative value when it fails. The
// child's whole output goes to `output` when one is given, for a child that prints more.
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace bench {

inline double runSelfForNumber(std::vector<std::string> args, std::string* output = nullptr)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::string self = "/proc/self/exe";
        std::vector<char*> argv { self.data() };
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return -1;
    }
    std::string reply;
    char chunk[64];
    for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;)
        reply.append(chunk, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (output)
        *output = reply;
    return std::strtod(reply.c_str(), nullptr);
}

} // namespace bench
