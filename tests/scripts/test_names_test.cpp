// Every case of a parameterised test has a name that says what it is, and its parameter
// prints as text: the list of tests and the results never show a parameter's bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

// A command that cannot be started gives an empty string and its exit status is dropped, so
// callers must check that the output holds what they expect.
std::string outputOf(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer {};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

// A final line break adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

} // namespace

TEST(TestNames, EveryParameterisedCaseIsNamedAndPrintsAsText)
{
    // The link is resolved here, in the test process. Inside the shell command, /proc/self would
    // mean another process.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto listing = linesOf(outputOf("'" + self + "' --gtest_list_tests 2>/dev/null"));
    // An empty or cut-off listing would contain no faults and pass, so its size is checked first.
    ASSERT_GT(listing.size(), 100u);
    // Matches an indented test name that ends in a bare index, such as "  Passes/0", which is what
    // GoogleTest gives a case without a name of its own.
    const std::regex numbered(R"(^  \S+/[0-9]+(\s|$))");
    std::vector<std::string> faults;
    std::size_t parameterised = 0;
    for (const std::string& line : listing) {
        if (line.find("GetParam()") != std::string::npos)
            ++parameterised;
        if (line.find("-byte object <") != std::string::npos || std::regex_search(line, numbered))
            faults.push_back(line);
    }
    // Guards the GetParam() search: with no parameterised case found, the check would prove
    // nothing.
    EXPECT_GT(parameterised, 0u);
    EXPECT_TRUE(faults.empty()) << faults.size() << " cases, the first: " << (faults.empty() ? "" : faults.front());
}

TEST(TestNames, TheTestsCTestRunsCarryNoParameterInTheirNames)
{
    // With -N, ctest only lists its tests, so this test does not start itself again.
    const std::string listing = outputOf("ctest --test-dir " VARNOY_BINARY_DIR " -N 2>/dev/null");
    // The total line shows that ctest really produced a list; otherwise the search below would
    // pass on no output.
    ASSERT_NE(listing.find("Total Tests:"), std::string::npos) << listing.substr(0, 200);
    std::vector<std::string> faults;
    for (const std::string& line : linesOf(listing))
        if (line.find("GetParam") != std::string::npos || line.find("-byte object") != std::string::npos)
            faults.push_back(line);
    EXPECT_TRUE(faults.empty()) << faults.size() << " tests, the first: " << (faults.empty() ? "" : faults.front());
}
