// The sample till as a program: started as a child on a free port and driven through its
// standard input, and its generator of large programming sets.
#include "generator.h"
#include "programming.h"
#include "sampletill_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

using namespace tilltest;
namespace fs = std::filesystem;

namespace {

fs::path scratchFolder(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("varnoy-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The program as a child: its stdin and stdout are pipes, its stderr goes to a file.
class TillProcess {
public:
    TillProcess(const std::vector<std::string>& args, const fs::path& stderrFile)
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
        std::vector<std::string> all = { VARNOY_SAMPLETILL_EXE };
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, VARNOY_SAMPLETILL_EXE, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~TillProcess()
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

    // The next line on the child's stdout, or none after kWait seconds or at its end.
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
            if (::poll(&p, 1, static_cast<int>(kWait * 1000)) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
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
            ::poll(&p, 1, static_cast<int>(kWait * 1000));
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

} // namespace

TEST(SampleTillProgram, ListensOnAFreePortTakesCommandsOnStdinAndNeverLogsThePassword)
{
    const fs::path dir = scratchFolder("sampletill-process");
    const std::string password = "Zq9-secret";
    TillProcess till({ "--port", "0", "--data", VARNOY_SAMPLETILL_DATA, "--password", password, "--log", (dir / "till.log").string() },
                     dir / "stderr.txt");
    ASSERT_TRUE(till.started());
    const auto first = till.readLine();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->rfind("LISTENING ", 0), 0u) << *first;
    const int port = std::stoi(first->substr(10));
    ASSERT_GT(port, 0);

    ASSERT_TRUE(till.write("next * drop\n"));
    EXPECT_EQ(till.readLine(), "OK");
    ASSERT_TRUE(till.write("fly away\n"));
    EXPECT_EQ(till.readLine(), "ERROR unknown command fly (try help)");

    dev::net::TcpSocket s = handshaken(port, password);
    ASSERT_TRUE(s.send("<GETCLERK Number=\"all\" />\r\n").ok());
    EXPECT_EQ(s.receiveLine().error, dev::net::kClosed);

    ASSERT_TRUE(till.write("quit\n"));
    EXPECT_EQ(till.exitStatus(), 0);
    for (const char* file : { "till.log", "stderr.txt" }) {
        auto log = dev::readWholeFile(dir / file);
        ASSERT_TRUE(log) << file;
        EXPECT_NE(log->find(">> <GETCLERK Number=\"all\" />"), std::string::npos) << file;
        EXPECT_NE(log->find("<SETPASSWORD>********</SETPASSWORD>"), std::string::npos) << file;
        EXPECT_EQ(log->find(password), std::string::npos) << file;
    }
    fs::remove_all(dir);
}

TEST(SampleTillProgram, BadOptionsStopItWithAReason)
{
    const fs::path dir = scratchFolder("sampletill-options");
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        { { "--port", "70000" }, "--port takes 0 to 65535" },
        { { "--bogus" }, "unknown option --bogus" },
        { { "--port", "0", "--protocol", "new" }, "protocol version must read like 3.3" },
        { { "--port", "0", "--data", (dir / "missing").string() }, "no data folder" },
    };
    for (const auto& c : cases) {
        TillProcess till(c.args, dir / "stderr.txt");
        ASSERT_TRUE(till.started());
        EXPECT_NE(till.exitStatus(), 0);
        EXPECT_NE(dev::readWholeFile(dir / "stderr.txt")->find(c.reason), std::string::npos) << c.reason;
    }
    fs::remove_all(dir);
}

TEST(SampleTillGenerator, WritesTheSameSetForTheSameSeedInTheTillsFormats)
{
    const fs::path dir = scratchFolder("sampletill-generate");
    {
        TillProcess gen({ "--generate", (dir / "a").string(), "--groups", "3", "--products", "4", "--tables", "10", "--seed", "7" }, dir / "stderr.txt");
        ASSERT_TRUE(gen.started());
        EXPECT_EQ(gen.readLine(), "GENERATED " + (dir / "a").string());
        EXPECT_EQ(gen.exitStatus(), 0);
    }
    sampletill::GeneratorOptions options;
    options.groups = 3;
    options.productsPerGroup = 4;
    options.tables = 10;
    options.seed = 7;
    ASSERT_TRUE(sampletill::generateProgramming(dir / "b", options));
    for (const auto& file : sampletill::kReplyFiles) {
        auto a = dev::readWholeFile(dir / "a" / file);
        auto b = dev::readWholeFile(dir / "b" / file);
        ASSERT_TRUE(a && b) << file;
        EXPECT_EQ(*a, *b) << file;
    }

    auto programming = sampletill::Programming::load(dir / "a");
    ASSERT_TRUE(programming) << programming.error();
    EXPECT_TRUE(programming->warnings().empty());
    EXPECT_EQ(programming->productCount(), 3u * 4 + 6);
    fs::remove_all(dir);
}

TEST(SampleTillGenerator, LargeSetIsServedWholeToReadsThatReturnAtOnce)
{
    const fs::path dir = scratchFolder("sampletill-large");
    ASSERT_TRUE(sampletill::generateProgramming(dir, sampletill::GeneratorOptions {}));
    auto till = startTill(dir);
    ASSERT_TRUE(till) << till.error();
    EXPECT_EQ((*till)->service().programming().productCount(), 100u * 50 + 20 * 6);

    dev::net::TcpSocket s = handshaken((*till)->port());
    ASSERT_TRUE(s.send("<GETPRODUCT Group=\"all\" />\r\n").ok());
    // As the terminal reads: time-out 0, appending what each read hands over.
    s.setTimeout(0);
    std::string reply;
    dev::net::ReadResult r;
    for (int reads = 0; reads < 100000 && !r.complete; ++reads) {
        if (!s.waitReadable(kWait))
            break;
        r = s.receiveLine();
        reply += r.data;
        if (!r.complete && r.error != dev::net::kTimeout)
            break;
    }
    EXPECT_TRUE(r.complete);
    EXPECT_GT(reply.size(), 1000000u);
    EXPECT_EQ(reply, *dev::readWholeFile(dir / "ProductsInGroups.xml"));

    dev::net::TcpSocket t = handshaken((*till)->port());
    ASSERT_TRUE(t.send("<GETTABLE level=\"all\"/>\r\n").ok());
    pugi::xml_document tables;
    ASSERT_TRUE(tables.load_string(t.receiveLine().data.c_str()));
    int count = 0;
    for ([[maybe_unused]] auto table : tables.child("TABLES").children("TABLE"))
        ++count;
    EXPECT_EQ(count, 300);
    (*till)->stop();
    fs::remove_all(dir);
}

TEST(SampleTillGenerator, GeneratedTillStartsWithNothingOpen)
{
    const fs::path dir = scratchFolder("sampletill-empty");
    sampletill::GeneratorOptions options;
    options.groups = 2;
    options.productsPerGroup = 2;
    options.tables = 4;
    ASSERT_TRUE(sampletill::generateProgramming(dir, options));
    auto till = startTill(dir);
    ASSERT_TRUE(till) << till.error();
    dev::net::TcpSocket s = handshaken((*till)->port());
    ASSERT_TRUE(s.send("<GETCHECKLIST/>\r\n").ok());
    EXPECT_EQ(s.receiveLine().data, "<RESPONSE></RESPONSE>");
    (*till)->stop();
    fs::remove_all(dir);
}

TEST(SampleTillGenerator, RefusesSizesItCannotMake)
{
    sampletill::GeneratorOptions options;
    options.groups = 0;
    EXPECT_FALSE(sampletill::generateProgramming(fs::temp_directory_path() / "varnoy-never-made", options));
}
