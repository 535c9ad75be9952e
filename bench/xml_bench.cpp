// The node reader against a reference parser on the same bytes: the product reply of the
// generated set of 5,120 products (as the sample till sends it and a sync caches it), a
// larger generated product-groups reply, and a short message.
//
// Repeated: many parses one after another in this process (Google Benchmark's loop).
// Fresh: one parse in a new process, as at start-up; this program runs itself again for
// each, alternating the two readers, and compares the medians. Both print the node
// reader's throughput as a share of the reference's, with the goal beside it.
#include "core/globaldata.h"
#include "core/programming.h"
#include "core/xmlSimple.h"
#include "generator.h"

#include "fresh_process.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kGoal = 1.0;
constexpr int kFreshRuns = 5;

std::string productGroupsReply()
{
    std::string text = "<PRODUCTGROUPS>";
    int number = 1;
    for (int g = 1; g <= 100; ++g) {
        text += "<PRODUCTGROUP name=\"Group " + std::to_string(g) + " &amp; Co\" number=\"" + std::to_string(g) +
                "\" backcolour=\"1F3A5C\" textcolour=\"FFFFFF\">";
        for (int p = 0; p < 400; ++p, ++number) {
            std::string n = std::to_string(number);
            text += "<PRODUCT number=\"" + n + "\" name=\"Product " + n + "\" text=\"Key " + n + "\" price1=\"" +
                    std::to_string(number % 50) + ".50\" price2=\"" + std::to_string(number % 40) +
                    ".25\" price3=\"3.00\" price4=\"4.10\" condiment=\"false\" allowzeroprice=\"false\"" +
                    " staysuntilesc=\"false\">";
            text += "<PRICELEVEL level=\"2\" price1=\"2.50\" price2=\"3.50\"/>";
            text += "<FLAG1>0</FLAG1><FLAG2>" + std::to_string(number % 256) + "</FLAG2><FLAG3>20</FLAG3>";
            text += "<ALLERGENS>" + std::to_string(number % 7) + "</ALLERGENS></PRODUCT>\n";
        }
        text += "</PRODUCTGROUP>";
    }
    text += "</PRODUCTGROUPS>";
    return text;
}

// The generated set's product reply, with the sync benchmark's options.
std::string generatedProductReply()
{
    char pattern[] = "/tmp/varnoy-xmlbench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) {
        std::fprintf(stderr, "no temporary folder for the generated set\n");
        std::exit(1);
    }
    const std::filesystem::path folder = made;
    sampletill::GeneratorOptions options;
    options.groups = 100;
    options.productsPerGroup = 50;
    options.tables = 300;
    options.clerks = 20;
    if (auto st = sampletill::generateProgramming(folder, options); !st) {
        std::fprintf(stderr, "generating the set failed: %s\n", st.error().c_str());
        std::exit(1);
    }
    std::ifstream in(folder / "ProductsInGroups.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return text.str();
}

std::string shortMessage()
{
    return "<RESPONSE><RESULT>OK</RESULT><CHECK NUMBER=\"12\" SERIALNUMBER=\"884213\" CLERK=\"3\" COVERS=\"4\" "
           "ITEMS=\"6\" TOTAL=\"42.50\" FORMATTEDTOTAL=\"&#163;42.50\" BUSY=\"0\" PRINTED=\"1\"><TEXT>Window "
           "table</TEXT><ITEM number=\"101\" qty=\"2\" price=\"3.50\" name=\"Lager &amp; lime\"/><ITEM number=\"205\" "
           "qty=\"1\" price=\"12.95\" name=\"Fish &amp; chips\"/><ITEM number=\"310\" qty=\"3\" price=\"7.20\" "
           "name=\"Burger\"/><ITEM number=\"12\" qty=\"1\" price=\"0.00\" name=\"No onions\" condiment=\"true\"/>"
           "<ITEM number=\"415\" qty=\"2\" price=\"4.60\" name=\"Glass of house red\" seat=\"2\"/><ITEM "
           "number=\"16\" qty=\"1\" price=\"-1.00\" name=\"Discount\"/>"
           "</CHECK><TIMESTAMP>24/05/2024 19:42:07</TIMESTAMP></RESPONSE>\r\n";
}

const std::string& productText()
{
    static const std::string text = generatedProductReply();
    return text;
}

const std::string& largeText()
{
    static const std::string text = productGroupsReply();
    return text;
}

const std::string& smallText()
{
    static const std::string text = shortMessage();
    return text;
}

bool parseWithNodeReader(const std::string& text)
{
    XmlParser parser = xmlSimple::newParser();
    auto doc = parser.ParseXmlText(text);
    benchmark::DoNotOptimize(doc);
    return doc.ok() && *doc;
}

bool parseWithReference(const std::string& text)
{
    pugi::xml_document doc;
    auto result = doc.load_buffer(text.data(), text.size());
    benchmark::DoNotOptimize(doc);
    return static_cast<bool>(result);
}

void nodeReader(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
        if (!parseWithNodeReader(text))
            state.SkipWithError("node reader failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void reference(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
        if (!parseWithReference(text))
            state.SkipWithError("reference parser failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_NodeReader_Product(benchmark::State& state) { nodeReader(state, productText()); }
void BM_Reference_Product(benchmark::State& state) { reference(state, productText()); }
void BM_NodeReader_Large(benchmark::State& state) { nodeReader(state, largeText()); }
void BM_Reference_Large(benchmark::State& state) { reference(state, largeText()); }
void BM_NodeReader_Small(benchmark::State& state) { nodeReader(state, smallText()); }
void BM_Reference_Small(benchmark::State& state) { reference(state, smallText()); }

BENCHMARK(BM_NodeReader_Product)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Reference_Product)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NodeReader_Large)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Reference_Large)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NodeReader_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_Small)->Unit(benchmark::kMicrosecond);

// The product table built from the product reply record by record, as the sync from the
// cache builds it; its time is that of the reading and of the table together.
void BM_ProductTable_FromRecords(benchmark::State& state)
{
    NewGlobalData();
    Globals.usePrice1WhenNoPrice = true;
    for (auto _ : state) {
        tPLUTable table;
        if (!addProductsFromReplyText(productText(), table).ok())
            state.SkipWithError("the product reply did not read");
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(productText().size()));
}
BENCHMARK(BM_ProductTable_FromRecords)->Unit(benchmark::kMillisecond)->MinTime(1.0);

const char* const kTexts[] = {"Product", "Large", "Small"};

const std::string& textNamed(std::string_view name)
{
    if (name == "Product")
        return productText();
    if (name == "Large")
        return largeText();
    return smallText();
}

// Keeps each run's throughput so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                m_bytesPerSecond[run.run_name.function_name] = it->second.value;
        }
    }

    void printRatios() const
    {
        std::printf("\nRepeated parse in one process (node reader's throughput as a share of the reference's):\n");
        for (const char* name : kTexts) {
            auto node = m_bytesPerSecond.find(std::string("BM_NodeReader_") + name);
            auto ref = m_bytesPerSecond.find(std::string("BM_Reference_") + name);
            if (node == m_bytesPerSecond.end() || ref == m_bytesPerSecond.end() || ref->second <= 0)
                continue;
            const double ratio = node->second / ref->second;
            const bool hasGoal = std::string_view(name) != "Small";
            std::printf("  %-7s (%zu bytes): node reader %.1f MB/s, reference %.1f MB/s, ratio %.2f", name,
                        textNamed(name).size(), node->second / 1e6, ref->second / 1e6, ratio);
            if (hasGoal)
                std::printf(" (goal at least %.1f)%s", kGoal, ratio >= kGoal ? "" : "  NOT MET");
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> m_bytesPerSecond;
};

// ---- fresh processes ----

// The child's side: one parse of the file, its time in milliseconds on standard output.
int freshChild(const std::string& reader, const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = reader == "node" ? parseWithNodeReader(text) : parseWithReference(text);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok)
        return 1;
    std::printf("%.4f\n", ms);
    return 0;
}

// Runs this program again to parse the file once; the child's time, or a negative value.
double freshParse(const std::string& reader, const std::string& file)
{
    return bench::runSelfForNumber({ "--fresh-child=" + reader, "--fresh-file=" + file });
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void runFresh()
{
    std::printf("\nFresh parse, one in a new process (medians of %d, readers alternating):\n", kFreshRuns);
    for (const char* name : {"Product", "Large"}) {
        const std::string& text = textNamed(name);
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("varnoy-xmlbench-" + std::to_string(::getpid()) + "-" + name + ".xml");
        {
            std::ofstream outFile(file, std::ios::binary);
            outFile << text;
        }
        std::vector<double> node, ref;
        bool failed = false;
        for (int i = 0; i < kFreshRuns && !failed; ++i) {
            const double n = freshParse("node", file.string());
            const double r = freshParse("reference", file.string());
            failed = n < 0 || r < 0;
            node.push_back(n);
            ref.push_back(r);
        }
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (failed) {
            std::printf("  %-7s: a fresh parse failed\n", name);
            continue;
        }
        const double nodeMs = median(node), refMs = median(ref);
        const double ratio = nodeMs > 0 ? refMs / nodeMs : 0;
        std::printf("  %-7s (%zu bytes): node reader %.2f ms, reference %.2f ms, ratio %.2f (goal at least %.1f)%s\n",
                    name, text.size(), nodeMs, refMs, ratio, kGoal, ratio >= kGoal ? "" : "  NOT MET");
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string child, file;
    bool freshOnly = false, noFresh = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--fresh-child="))
            child = arg.substr(14);
        else if (arg.starts_with("--fresh-file="))
            file = arg.substr(13);
        else if (arg == "--fresh-only")
            freshOnly = true;
        else if (arg == "--no-fresh")
            noFresh = true;
        else
            rest.push_back(argv[i]);
    }
    if (!child.empty())
        return freshChild(child, file);

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) > 0)
        std::printf("Load average at the start: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
    RatioReporter reporter;
    if (!freshOnly) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printRatios();
    }
    if (!noFresh)
        runFresh();
    if (::getloadavg(load, 3) > 0)
        std::printf("Load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::Shutdown();
    return 0;
}
