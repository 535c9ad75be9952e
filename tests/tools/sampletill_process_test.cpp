// The sample till as a program: started as a child on a free port and driven through its
// standard input, and its generator of large programming sets.
#include "child_process.h"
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

// The process id keeps test programs running at once apart, and the name keeps the tests of one
// program apart. An id can come round again, so whatever an earlier run left under the same path
// is removed first.
fs::path scratchFolder(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("varnoy-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Ties the child to the sample till's executable. A test that stops early leaves no till behind,
// as the base's destructor kills a child that is still running.
class TillProcess : public ChildProcess {
public:
    TillProcess(const std::vector<std::string>& args, const fs::path& stderrFile) : ChildProcess(VARNOY_SAMPLETILL_EXE, args, stderrFile) {}
};

} // namespace

TEST(SampleTillProgram, ListensOnAFreePortTakesCommandsOnStdinAndNeverLogsThePassword)
{
    const fs::path dir = scratchFolder("sampletill-process");
    const std::string password = "Zq9-secret";
    TillProcess till({ "--port", "0", "--data", VARNOY_SAMPLETILL_DATA, "--password", password, "--log", (dir / "till.log").string() },
                     dir / "stderr.txt");
    ASSERT_TRUE(till.started());
    const int port = till.listeningPort();
    ASSERT_GT(port, 0);

    // The rule is given before the connection is made, yet the handshake below gets through: the
    // drop falls on the first request after it.
    ASSERT_TRUE(till.write("next * drop\n"));
    EXPECT_EQ(till.readLine(), "OK");
    ASSERT_TRUE(till.write("fly away\n"));
    EXPECT_EQ(till.readLine(), "ERROR unknown command fly (try help)");

    dev::net::TcpSocket s = handshaken(port, password);
    ASSERT_TRUE(s.send("<GETCLERK Number=\"all\" />\r\n").ok());
    EXPECT_EQ(s.receiveLine().error, dev::net::kClosed);

    ASSERT_TRUE(till.write("quit\n"));
    // exitStatus() reads the output to its end and waits for the child, so both logs are complete
    // before they are searched.
    EXPECT_EQ(till.exitStatus(), 0);
    // The same lines go to the log file and to stderr, the dropped request among them. The
    // password's place is kept by eight stars whatever its length; this one has ten characters.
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
        // Each child opens stderr.txt afresh and empties it, so a reason found there comes from
        // this case and not from the one before.
        TillProcess till(c.args, dir / "stderr.txt");
        ASSERT_TRUE(till.started());
        // A non-zero status alone proves little, because exitStatus() also gives -1 for a child it
        // had to kill after the wait. The reason in stderr shows that the option was what stopped
        // it.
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
        // This line has to be read before exitStatus(), which throws away what is left of the
        // output.
        EXPECT_EQ(gen.readLine(), "GENERATED " + (dir / "a").string());
        EXPECT_EQ(gen.exitStatus(), 0);
    }
    // The same sizes and seed as on the command line above, so the program and the library call
    // must write equal files, byte for byte.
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
    // Three groups of four make 12, and the set holds six products beyond those, 18 in all.
    EXPECT_EQ(programming->productCount(), 3u * 4 + 6);
    fs::remove_all(dir);
}

TEST(SampleTillGenerator, LargeSetIsServedWholeToReadsThatReturnAtOnce)
{
    const fs::path dir = scratchFolder("sampletill-large");
    ASSERT_TRUE(sampletill::generateProgramming(dir, sampletill::GeneratorOptions {}));
    auto till = startTill(dir);
    ASSERT_TRUE(till) << till.error();
    // With the default options the groups give 100 * 50 = 5000 products and the rest 20 * 6 = 120,
    // so 5120.
    EXPECT_EQ((*till)->service().programming().productCount(), 100u * 50 + 20 * 6);

    dev::net::TcpSocket s = handshaken((*till)->port());
    ASSERT_TRUE(s.send("<GETPRODUCT Group=\"all\" />\r\n").ok());
    // As the terminal reads: time-out 0, appending what each read hands over.
    s.setTimeout(0);
    std::string reply;
    dev::net::ReadResult r;
    // Each pass waits for data and then takes what is there. A time-out with part of a line is the
    // normal case and goes on; another error, or no data within kWait, ends the loop and fails the
    // check on r.complete. The count bounds the loop if the line never ends.
    for (int reads = 0; reads < 100000 && !r.complete; ++reads) {
        if (!s.waitReadable(kWait))
            break;
        r = s.receiveLine();
        reply += r.data;
        if (!r.complete && r.error != dev::net::kTimeout)
            break;
    }
    EXPECT_TRUE(r.complete);
    // Keeps the case honest: a small reply could arrive in one read and would not try the joining
    // of parts.
    EXPECT_GT(reply.size(), 1000000u);
    // The file is compared as it stands, without oneLine(), so the generator must write the reply
    // as a single line.
    EXPECT_EQ(reply, *dev::readWholeFile(dir / "ProductsInGroups.xml"));

    dev::net::TcpSocket t = handshaken((*till)->port());
    ASSERT_TRUE(t.send("<GETTABLE level=\"all\"/>\r\n").ok());
    pugi::xml_document tables;
    ASSERT_TRUE(tables.load_string(t.receiveLine().data.c_str()));
    int count = 0;
    // A missing TABLES element gives pugixml's null node, which has no children, so the count
    // stays 0 and the check below fails without a crash.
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
    // No check is open in a freshly generated set, and the till answers that with an empty
    // RESPONSE, not with a refusal.
    EXPECT_EQ(s.receiveLine().data, "<RESPONSE></RESPONSE>");
    (*till)->stop();
    fs::remove_all(dir);
}

TEST(SampleTillGenerator, RefusesSizesItCannotMake)
{
    // The other sizes keep their defaults, so the zero groups are the one reason to refuse.
    // Nothing is cleaned up afterwards: the test relies on the refusal coming before a folder is
    // made.
    sampletill::GeneratorOptions options;
    options.groups = 0;
    EXPECT_FALSE(sampletill::generateProgramming(fs::temp_directory_path() / "varnoy-never-made", options));
}
