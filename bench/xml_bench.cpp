// The node reader against a reference parser (pugixml) on the same bytes: the product reply
// of the generated set of 5,120 products (as the sample till sends it and a sync caches it),
// a larger generated product-groups reply, a real product reply (the sample till's own, as
// a till writes it, or any reply file named with --real-reply=FILE) and a short message.
//
// Both readers meet the same allocator: the repeated parses run in this process with the
// allocator told to keep the memory it is given back (otherwise a reader whose memory goes
// back to the system after each parse pays to fault it in again, and the figure measures
// the kernel, not the reader); the fresh parses run one in a new process each, as at
// start-up, with the allocator as it comes. The two readers alternate, which goes first
// changing from pair to pair, so that both meet the same load on a shared machine; each
// figure is the median of the pairs' ratios, the reference's time over the node reader's
// (above 1 the node reader is the faster), printed with the load average.
//
// --no-fresh leaves out the fresh processes, --fresh-only the repeated parses, --pairs=N
// sets the number of pairs (at least 5), --texts=Real,Small the texts compared (all by
// default). --benchmark_filter=REGEX runs the Google Benchmark loops below instead (each
// reader alone, for a profiler). --parse-only=node|reference with
// --text=NAME and --count=N parses one text N times and does nothing else (for an
// instruction count).
#include "core/programming/programming.h"
#include "core/settings/globaldata.h"
#include "core/xml/xmlSimple.h"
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
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#ifndef VARNOY_SAMPLE_REPLY
#define VARNOY_SAMPLE_REPLY ""
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.0;
constexpr int kLeastPairs = 5;
// A repeated pair is this many rounds, in each of which both readers parse for about
// kRoundMs, in turns first; each reader's time in the pair is its best round. A pause of
// the machine (another process, the host taking the core) then costs the pair one round
// of one reader, not its figure, and the readers meet the same machine within milliseconds.
constexpr int kRounds = 8;
constexpr double kRoundMs = 5;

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

std::string readWhole(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string& realReplyFile()
{
    static std::string file = VARNOY_SAMPLE_REPLY;
    return file;
}

std::string realReply()
{
    std::string text = readWhole(realReplyFile());
    if (text.empty()) {
        std::fprintf(stderr, "no real product reply in %s\n", realReplyFile().c_str());
        std::exit(1);
    }
    return text;
}

struct Text {
    const char* name;
    const char* what;
    std::string (*make)();
};

const Text kTexts[] = {
    {"Product", "generated product reply", generatedProductReply},
    {"Large", "generated groups reply", productGroupsReply},
    {"Real", "real product reply", realReply},
    {"Small", "short message", shortMessage},
};

const std::string& textNamed(std::string_view name)
{
    static std::string texts[std::size(kTexts)];
    static bool made[std::size(kTexts)] = {};
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
        if (name != kTexts[i].name)
            continue;
        if (!made[i]) {
            texts[i] = kTexts[i].make();
            made[i] = true;
        }
        return texts[i];
    }
    std::fprintf(stderr, "no text named %.*s\n", static_cast<int>(name.size()), name.data());
    std::exit(1);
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

bool parseWith(std::string_view reader, const std::string& text)
{
    return reader == "node" ? parseWithNodeReader(text) : parseWithReference(text);
}

// ---- Google Benchmark loops, each reader alone (run only when asked by a filter) ----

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

void BM_NodeReader_Product(benchmark::State& state) { nodeReader(state, textNamed("Product")); }
void BM_Reference_Product(benchmark::State& state) { reference(state, textNamed("Product")); }
void BM_NodeReader_Large(benchmark::State& state) { nodeReader(state, textNamed("Large")); }
void BM_Reference_Large(benchmark::State& state) { reference(state, textNamed("Large")); }
void BM_NodeReader_Real(benchmark::State& state) { nodeReader(state, textNamed("Real")); }
void BM_Reference_Real(benchmark::State& state) { reference(state, textNamed("Real")); }
void BM_NodeReader_Small(benchmark::State& state) { nodeReader(state, textNamed("Small")); }
void BM_Reference_Small(benchmark::State& state) { reference(state, textNamed("Small")); }

BENCHMARK(BM_NodeReader_Product)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Reference_Product)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NodeReader_Large)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Reference_Large)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NodeReader_Real)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_Real)->Unit(benchmark::kMicrosecond);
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
        if (!addProductsFromReplyText(textNamed("Product"), table).ok())
            state.SkipWithError("the product reply did not read");
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(textNamed("Product").size()));
}
BENCHMARK(BM_ProductTable_FromRecords)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- the alternating comparison ----

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double loadNow()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) > 0 ? load[0] : -1;
}

// The allocator keeps what it is given back, for both readers alike: no trimming of the
// heap's top, and no block large enough to be mapped on its own (the allocator refuses a
// threshold above its largest, so the largest it takes is used).
bool keepMemory()
{
    bool kept = ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1;
    bool unmapped = false;
    for (int threshold = 256 * 1024 * 1024; threshold >= 32 * 1024 * 1024 && !unmapped; threshold /= 2)
        unmapped = ::mallopt(M_MMAP_THRESHOLD, threshold) == 1;
    return kept && unmapped;
}

struct Figure {
    double ratio = 0;
    double low = 0;
    double high = 0;
    double nodeMs = 0;
    double referenceMs = 0;
    // The fastest either reader was in any pair: what each does when nothing else runs.
    double nodeBestMs = 0;
    double referenceBestMs = 0;
    double loadBefore = 0;
    double loadAfter = 0;
};

Figure summarise(const std::vector<double>& node, const std::vector<double>& reference, double loadBefore)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < node.size(); ++i)
        ratios.push_back(node[i] > 0 ? reference[i] / node[i] : 0);
    Figure f;
    f.ratio = median(ratios);
    f.low = *std::min_element(ratios.begin(), ratios.end());
    f.high = *std::max_element(ratios.begin(), ratios.end());
    f.nodeMs = median(node);
    f.referenceMs = median(reference);
    f.nodeBestMs = *std::min_element(node.begin(), node.end());
    f.referenceBestMs = *std::min_element(reference.begin(), reference.end());
    f.loadBefore = loadBefore;
    f.loadAfter = loadNow();
    return f;
}

void printFigure(const Text& t, std::size_t bytes, const Figure& f, int pairs, bool withGoal)
{
    std::printf("  %-7s %-24s %9zu bytes: ratio %.2f (pairs %.2f to %.2f; node reader %.6f ms, pugixml %.6f ms; "
                "median of %d, load %.1f to %.1f)",
                t.name, t.what, bytes, f.ratio, f.low, f.high, f.nodeMs, f.referenceMs, pairs, f.loadBefore,
                f.loadAfter);
    if (withGoal)
        std::printf(" goal at least %.1f%s", kGoal, f.ratio >= kGoal ? "" : "  NOT MET");
    std::printf("\n  %-7s %-24s %15s  best of all pairs: ratio %.2f (node reader %.6f ms, pugixml %.6f ms)\n", "", "",
                "", f.nodeBestMs > 0 ? f.referenceBestMs / f.nodeBestMs : 0, f.nodeBestMs, f.referenceBestMs);
}

// Milliseconds per parse over `count` parses.
double timeBatch(std::string_view reader, const std::string& text, int count)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (!parseWith(reader, text)) {
            std::fprintf(stderr, "the %.*s reader failed\n", static_cast<int>(reader.size()), reader.data());
            std::exit(1);
        }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
}

// The texts named with --texts=A,B (all when none are).
std::string& chosenTexts()
{
    static std::string names;
    return names;
}

bool chosen(std::string_view name)
{
    const std::string& names = chosenTexts();
    if (names.empty())
        return true;
    std::string_view rest = names;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == name)
            return true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

void runRepeated(int pairs)
{
    const bool kept = keepMemory();
    std::printf("\nRepeated parses in this process, memory kept by the allocator%s (pugixml's time over the node "
                "reader's, median of %d pairs; in each pair the readers alternate through %d rounds of %.0f ms "
                "and each counts its best round):\n",
                kept ? "" : " (REFUSED: figures not comparable)", pairs, kRounds, kRoundMs);
    for (const Text& t : kTexts) {
        if (!chosen(t.name))
            continue;
        const std::string& text = textNamed(t.name);
        // A first parse each, so that both start with the memory they will use; then as many
        // parses a batch as fill it.
        const double once = std::max(timeBatch("node", text, 1), timeBatch("reference", text, 1));
        const int count = std::max(1, static_cast<int>(kRoundMs / std::max(once, 1e-4)));
        const double loadBefore = loadNow();
        std::vector<double> node, reference;
        for (int pair = 0; pair < pairs; ++pair) {
            double n = 1e300, r = 1e300;
            for (int round = 0; round < kRounds; ++round) {
                if ((pair + round) % 2 == 0) {
                    n = std::min(n, timeBatch("node", text, count));
                    r = std::min(r, timeBatch("reference", text, count));
                } else {
                    r = std::min(r, timeBatch("reference", text, count));
                    n = std::min(n, timeBatch("node", text, count));
                }
            }
            node.push_back(n);
            reference.push_back(r);
        }
        printFigure(t, text.size(), summarise(node, reference, loadBefore), pairs, true);
    }
}

// ---- fresh processes ----

long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The child's side: one parse of the file; its time in milliseconds and the peak memory
// it added, in kilobytes, on standard output.
int freshChild(const std::string& reader, const std::string& file)
{
    const std::string text = readWhole(file);
    const long before = peakKilobytes();
    const auto start = Clock::now();
    const bool ok = parseWith(reader, text);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ok)
        return 1;
    std::printf("%.4f %ld\n", ms, peakKilobytes() - before);
    return 0;
}

struct FreshResult {
    double ms = -1;
    double kilobytes = 0;
};

FreshResult freshParse(const std::string& reader, const std::string& file)
{
    FreshResult result;
    std::string reply;
    result.ms = bench::runSelfForNumber({"--fresh-child=" + reader, "--fresh-file=" + file}, &reply);
    if (auto space = reply.find(' '); space != std::string::npos)
        result.kilobytes = std::strtod(reply.c_str() + space, nullptr);
    return result;
}

void runFresh(int pairs)
{
    std::printf("\nFresh processes, one parse in each, allocator as it comes (pugixml's time over the node "
                "reader's, median of %d alternating pairs; peak memory the parse added, node reader's over "
                "pugixml's):\n",
                pairs);
    for (const Text& t : kTexts) {
        if (!chosen(t.name))
            continue;
        const std::string& text = textNamed(t.name);
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("varnoy-xmlbench-" + std::to_string(::getpid()) + "-" + t.name + ".xml");
        {
            std::ofstream outFile(file, std::ios::binary);
            outFile << text;
        }
        const double loadBefore = loadNow();
        std::vector<double> node, reference, nodeKb, referenceKb;
        bool failed = false;
        for (int pair = 0; pair < pairs && !failed; ++pair) {
            FreshResult n, r;
            if (pair % 2 == 0) {
                n = freshParse("node", file.string());
                r = freshParse("reference", file.string());
            } else {
                r = freshParse("reference", file.string());
                n = freshParse("node", file.string());
            }
            failed = n.ms < 0 || r.ms < 0;
            node.push_back(n.ms);
            reference.push_back(r.ms);
            nodeKb.push_back(n.kilobytes);
            referenceKb.push_back(r.kilobytes);
        }
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (failed) {
            std::printf("  %-7s: a fresh parse failed\n", t.name);
            continue;
        }
        printFigure(t, text.size(), summarise(node, reference, loadBefore), pairs, false);
        const double nodeMemory = median(nodeKb), referenceMemory = median(referenceKb);
        if (referenceMemory >= 1024)
            std::printf("  %-7s %-24s peak memory: node reader %.0f kB, pugixml %.0f kB, ratio %.2f (goal below "
                        "1.0)%s\n",
                        t.name, "", nodeMemory, referenceMemory, nodeMemory / referenceMemory,
                        nodeMemory < referenceMemory ? "" : "  NOT MET");
    }
}

// One text parsed `count` times and nothing else.
int parseOnly(const std::string& reader, const std::string& name, int count)
{
    const std::string& text = textNamed(name);
    keepMemory();
    const double ms = timeBatch(reader, text, count);
    std::printf("%s %s: %.6f ms a parse\n", reader.c_str(), name.c_str(), ms);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string child, file, only, onlyText = "Large";
    int count = 1;
    int pairs = 11;
    bool freshOnly = false, noFresh = false, googleBenchmark = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--fresh-child="))
            child = arg.substr(14);
        else if (arg.starts_with("--fresh-file="))
            file = arg.substr(13);
        else if (arg.starts_with("--parse-only="))
            only = arg.substr(13);
        else if (arg.starts_with("--texts="))
            chosenTexts() = arg.substr(8);
        else if (arg.starts_with("--text="))
            onlyText = arg.substr(7);
        else if (arg.starts_with("--count="))
            count = std::max(1, std::atoi(argv[i] + 8));
        else if (arg.starts_with("--pairs="))
            pairs = std::max(kLeastPairs, std::atoi(argv[i] + 8));
        else if (arg.starts_with("--real-reply="))
            realReplyFile() = arg.substr(13);
        else if (arg == "--fresh-only")
            freshOnly = true;
        else if (arg == "--no-fresh")
            noFresh = true;
        else {
            googleBenchmark |= arg.starts_with("--benchmark_filter=");
            rest.push_back(argv[i]);
        }
    }
    if (!child.empty())
        return freshChild(child, file);
    if (!only.empty())
        return parseOnly(only, onlyText, count);

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) > 0)
        std::printf("Load average at the start: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
    if (googleBenchmark) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        if (!freshOnly)
            runRepeated(pairs);
        if (!noFresh)
            runFresh(pairs);
    }
    if (::getloadavg(load, 3) > 0)
        std::printf("Load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::Shutdown();
    return 0;
}
