#pragma once
// What every crash test shares: the sample till as a child process with its control port
// and log, a driver process started on the same folders again and again and killed with
// SIGKILL at random moments of a seeded run, and the checks made at the end (the bookings
// in the till's log, the state files whole). Every wait is for an event and bounded
// generously in real time; only the kill moments are random, and the seed is printed. A
// driver builds on driver_support.h.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace crashtest {

namespace fs = std::filesystem;

// Long enough for a machine under any load; reached only when something is broken.
inline constexpr double kWaitSeconds = 120.0;

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool waitUntil(const std::function<bool()>& done, double seconds = kWaitSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A number from the environment (a longer run is asked for this way), or the default.
inline long envNumber(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// A child process whose standard output and error go to files.
class Child {
public:
    Child(const std::vector<std::string>& args, const fs::path& out, const fs::path& err, bool offscreen)
        : m_out(out)
    {
        std::vector<std::string> a = args;
        std::vector<char*> argv;
        for (auto& s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        if (offscreen)
            env.emplace_back("QT_QPA_PLATFORM=offscreen");
        for (char** e = environ; *e; ++e)
            if (!offscreen || std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&m_pid, a[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    // SIGKILL, and the process reaped: nothing of it runs after this returns.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_status = status;
            return false;
        }
        return true;
    }
    // How a child that ended by itself ended ("exit 4", "signal 11"), for the report.
    std::string howItEnded() const
    {
        if (!m_status)
            return "still running or killed";
        if (WIFEXITED(*m_status))
            return "exit " + std::to_string(WEXITSTATUS(*m_status));
        if (WIFSIGNALED(*m_status))
            return "signal " + std::to_string(WTERMSIG(*m_status));
        return "status " + std::to_string(*m_status);
    }
    std::string output() const { return readFile(m_out); }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    fs::path m_out;
};

// The sample till as a process, on free ports, with its log in a file.
class TillProcess {
public:
    TillProcess(const fs::path& folder, const fs::path& dataFolder)
        : m_log(folder / "till.log"),
          m_child({ VARNOY_SAMPLETILL_EXE, "--port", "0", "--control", "0", "--log", m_log.string(), "--data",
                    dataFolder.string(), "--quiet", "--no-stdin" },
                  folder / "till.out", folder / "till.err", false)
    {
        waitUntil([this] {
            const std::string out = m_child.output();
            std::smatch m;
            if (std::regex_search(out, m, std::regex("LISTENING (\\d+)")))
                m_port = std::stoi(m[1]);
            if (std::regex_search(out, m, std::regex("CONTROL (\\d+)")))
                m_control = std::stoi(m[1]);
            return (m_port && m_control) || !m_child.running();
        });
    }
    bool ready() const { return m_port && m_control; }
    int port() const { return m_port.value_or(0); }
    std::string log() const { return readFile(m_log); }

    // One command on the control port; its output, or none when it was refused or the port
    // did not answer.
    std::optional<std::string> command(const std::string& line)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return std::nullopt;
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(m_control.value_or(0)));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv { 10, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string answer;
        bool ok = false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const std::string sent = line + "\n";
            if (::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size())) {
                char buf[4096];
                while (true) {
                    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    answer.append(buf, static_cast<std::size_t>(n));
                    if (answer.ends_with("OK\n") || answer.ends_with("OK\r\n")) {
                        ok = true;
                        break;
                    }
                    if (answer.find("\nERROR") != std::string::npos || answer.rfind("ERROR", 0) == 0)
                        break;
                }
            }
        }
        ::close(fd);
        if (!ok)
            return std::nullopt;
        return answer;
    }

private:
    fs::path m_log;
    Child m_child;
    std::optional<int> m_port, m_control;
};

// Bookings and repeats the till noted in its log, by card payment reference.
struct tBookings {
    std::map<std::string, int> booked;
    std::map<std::string, int> repeated;
};
inline tBookings bookingsInLog(const std::string& log)
{
    tBookings b;
    const std::regex line("-- (BOOKED|REPEAT) (TABLE|CHECK) \\S+ \\S+ REF (\\S+) BALANCE");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        const std::string ref = (*it)[3];
        ++((*it)[1] == "BOOKED" ? b.booked : b.repeated)[ref];
    }
    return b;
}

// Every payment the till booked, from its log.
inline int bookingsTotal(const std::string& log)
{
    const std::regex line("-- BOOKED (TABLE|CHECK) ");
    return static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()));
}

// The tables and checks the till's "tables" command shows busy.
inline int lockedIn(const std::string& tables)
{
    int n = 0;
    for (std::size_t at = tables.find(", busy"); at != std::string::npos; at = tables.find(", busy", at + 1))
        ++n;
    return n;
}

// How the terminal's journals say open payments were settled: from the till's figures
// (booked or not), or by the clerk where those could not tell.
struct tSettled {
    int fromTill = 0, booked = 0, notBooked = 0, byClerk = 0;
};
inline tSettled settledInJournals(const fs::path& documents)
{
    tSettled s;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(documents, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".vyjnl")
            continue;
        std::istringstream lines(readFile(it->path()));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Payment Booked (till)", 0) == 0) {
                ++s.fromTill;
                ++s.booked;
            } else if (line.rfind("Payment Not Booked (till)", 0) == 0) {
                ++s.fromTill;
                ++s.notBooked;
            } else if (line.rfind("Payment ", 0) == 0 && line.find("(clerk)") != std::string::npos) {
                ++s.byClerk;
            }
        }
    }
    return s;
}

// The faults a state file can show: none when it is absent or holds whole JSON.
inline std::optional<std::string> stateFileFault(const fs::path& path)
{
    if (!fs::exists(path))
        return std::nullopt;
    const std::string text = readFile(path);
    if (!nlohmann::json::accept(text))
        return path.filename().string() + " is not whole JSON: " + text.substr(0, 200);
    return std::nullopt;
}

// Files the terminal set aside as damaged, or that an atomic write left half way.
inline std::vector<std::string> setAsideFiles(const fs::path& documents)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(documents)) {
        const std::string name = e.path().filename().string();
        if (name.find(".unreadable") != std::string::npos || name.find(".damaged") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

// A folder of its own for a run, removed at the end unless it is kept for a look.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "varnoy-crash-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        if (!m_keep) {
            std::error_code ec;
            fs::remove_all(m_root, ec);
        }
    }
    const fs::path& root() const { return m_root; }
    void keep() { m_keep = true; }

private:
    fs::path m_root;
    bool m_keep = false;
};

// A run of lives of one driver: each life starts the driver on the same folders and, for
// every life but the last, kills it with SIGKILL after a random time; between lives a hook
// may change what the till does. The seed and the kill times are printed.
class KillRun {
public:
    struct Settings {
        int kills = 12;
        unsigned seed = 1;
        int minMs = 0;
        int maxMs = 1500;
    };
    explicit KillRun(Settings settings) : m_settings(settings), m_random(settings.seed) {}

    // start: one new life; betweenLives: called before each life with its number.
    int run(const std::function<std::unique_ptr<Child>(int life)>& start, const std::function<void(int life)>& betweenLives)
    {
        std::uniform_int_distribution<int> delay(m_settings.minMs, m_settings.maxMs);
        std::cout << "crash run: seed " << m_settings.seed << ", " << m_settings.kills << " kills\n";
        int killed = 0;
        for (int life = 0; life < m_settings.kills; ++life) {
            betweenLives(life);
            auto child = start(life);
            if (!child || !child->started())
                return killed;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay(m_random)));
            if (!child->running()) {
                std::cout << "life " << life << " ended by itself before its kill (" << child->howItEnded() << ")\n";
                return killed;
            }
            child->kill();
            ++killed;
        }
        return killed;
    }

private:
    Settings m_settings;
    std::mt19937 m_random;
};

// The folders, the sample till and the lives of one crash test: the documents and caches
// the driver starts on again and again, the till's data with the test's open checks, and
// the run's size from the environment (VARNOY_CRASH_KILLS, VARNOY_CRASH_SEED,
// VARNOY_CRASH_PAYMENTS).
class CrashRig {
public:
    CrashRig(const char* openChecks, long paymentsPerKill)
        : kills(static_cast<int>(envNumber("VARNOY_CRASH_KILLS", 12))),
          seed(static_cast<unsigned>(
              envNumber("VARNOY_CRASH_SEED", std::chrono::system_clock::now().time_since_epoch().count() % 100000))),
          payments(static_cast<int>(envNumber("VARNOY_CRASH_PAYMENTS", paymentsPerKill * kills + 10))),
          documents(folder.root() / "documents"), caches(folder.root() / "caches"), m_faults(seed + 1)
    {
        const fs::path tillData = folder.root() / "tilldata";
        fs::create_directories(documents);
        fs::create_directories(caches);
        fs::copy(VARNOY_SAMPLETILL_DATA, tillData, fs::copy_options::recursive);
        std::ofstream(tillData / "OpenChecks.xml") << openChecks;
        till.emplace(folder.root(), tillData);
    }

    // The driver of a life, told to make the test's payments with the given option.
    std::unique_ptr<Child> startDriver(const char* driver, const char* paymentsOption, int life) const
    {
        const std::string name = "driver-" + std::to_string(life);
        return std::make_unique<Child>(
            std::vector<std::string> { driver, paymentsOption, std::to_string(payments), "--crash-till-port",
                                       std::to_string(till->port()), "--documents", documents.string(), "--caches",
                                       caches.string(), "--resources", VARNOY_RESOURCES, "--environment", "simulator",
                                       "--headless", "--quiet" },
            folder.root() / (name + ".out"), folder.root() / (name + ".err"), true);
    }

    // Before a life: the till forgets earlier rules and takes one set of faults, picked by
    // the run's seed.
    void pickFaults(const std::vector<std::vector<std::string>>& faults)
    {
        ASSERT_TRUE(till->command("clear"));
        for (const std::string& rule : faults[m_faults() % faults.size()])
            ASSERT_TRUE(till->command(rule)) << rule;
    }

    std::string lifeOutput(int life) const { return readFile(folder.root() / ("driver-" + std::to_string(life) + ".out")); }
    std::string lifeErrors(int life) const { return readFile(folder.root() / ("driver-" + std::to_string(life) + ".err")); }

    TempFolder folder;
    const int kills;
    const unsigned seed;
    const int payments;
    const fs::path documents;
    const fs::path caches;
    std::optional<TillProcess> till;

private:
    std::mt19937 m_faults;
};

} // namespace crashtest
