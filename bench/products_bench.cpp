// Reading the product reply of the large generated set (100 groups of 50 products, as the
// sync benchmark generates it) into a fresh product table, as the sync from the cache does
// at every start.
//
// The time is given per product and against a reference in the same process: the same
// text parsed by a reference parser, which no change of ours touches (our own node reader
// shares its tag scan with the product reader, so it would move with it). The reference
// meets the machine and its load as the product reading does, so the ratio of the two can
// be held against the ratio measured before the product reading was rebuilt
// (kRatioBefore), where a bare time could not: on the shared machine the same reading
// alone varies by half from run to run. The table's memory is counted by the allocation
// hooks below: the bytes and blocks the table holds once it is built, per product.
//
// A fresh start is measured too: one reading in a new process, against one reference parse
// in another. --read-once reads the reply once and does nothing else (for a profiler or an
// instruction count too); --reference-once parses it once with the reference parser.
#include "core/lib/appprint.h"
#include "core/lib/lib.h"
#include "core/programming/productreply.h"
#include "core/programming/programming.h"
#include "core/settings/globaldata.h"
#include "core/xml/xmlSimple.h"
#include "generator.h"
#include "programming.h"

#include "fresh_process.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The reading's time as a multiple of the reference parse, measured by this benchmark on
// the reading as it was before it was rebuilt, in turns with the rebuilt one: medians of
// five runs each, 4.65 (4.42 to 4.91) at a load of 5 to 13 on 15 cores.
constexpr double kRatioBefore = 4.65;
constexpr int kPairs = 201;
// The same for one reading in a new process, as at start-up: 4.62 (4.44 to 4.63, 11.4 ms
// against 2.5 ms), measured the same way.
constexpr double kFreshRatioBefore = 4.62;
constexpr int kFreshRuns = 15;

// Live bytes and blocks as malloc hands them out, counted by the replaced operators new and
// delete while counting is on; off, they cost the timed runs nothing. Only a table built
// with counting on is measured, after a first build that left behind whatever the readers
// keep, so no block counted on is one made before.
bool g_counting = false;
long long g_liveBytes = 0;
long long g_liveBlocks = 0;

void* counted(void* p)
{
    if (!p)
        throw std::bad_alloc();
    if (g_counting) {
        g_liveBytes += static_cast<long long>(::malloc_usable_size(p));
        ++g_liveBlocks;
    }
    return p;
}

void uncounted(void* p)
{
    if (p && g_counting) {
        g_liveBytes -= static_cast<long long>(::malloc_usable_size(p));
        --g_liveBlocks;
    }
    std::free(p);
}

std::string generatedProductReply()
{
    char pattern[] = "/tmp/varnoy-productsbench-XXXXXX";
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
    // The reply line exactly as the sample till sends it for the first product request.
    auto loaded = sampletill::Programming::load(folder);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!loaded || !loaded->reply("ProductsInGroups.xml")) {
        std::fprintf(stderr, "the generated set has no product reply\n");
        std::exit(1);
    }
    return *loaded->reply("ProductsInGroups.xml");
}

const std::string& productText()
{
    static const std::string text = generatedProductReply();
    return text;
}

std::size_t productCount()
{
    static const std::size_t count = [] {
        tPLUTable table;
        (void)addProductsFromReplyText(productText(), table);
        return table.size();
    }();
    return count;
}

void setUp()
{
    lib::setConsole([](const std::string&) {});
    setPrintSink([](std::string_view) {});
    NewGlobalData();
    // As the generated set's settings say.
    Globals.usePrice1WhenNoPrice = true;
}

void perProduct(benchmark::State& state)
{
    state.counters["per_product"] = benchmark::Counter(static_cast<double>(state.iterations() * productCount()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A start builds its table into an empty one; dropping the table is no part of reading it.
void dropUntimed(benchmark::State& state, tPLUTable& table)
{
    state.PauseTiming();
    tPLUTable().swap(table);
    state.ResumeTiming();
}

void BM_ProductTable_FromText(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        tPLUTable table;
        if (!addProductsFromReplyText(productText(), table).ok())
            state.SkipWithError("the product reply did not read");
        benchmark::DoNotOptimize(table);
        dropUntimed(state, table);
    }
    perProduct(state);
}
BENCHMARK(BM_ProductTable_FromText)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The reference: the whole text parsed to a document by a reference parser, which no change
// of ours makes faster or slower.
bool referenceParse()
{
    pugi::xml_document doc;
    const bool parsed = static_cast<bool>(doc.load_buffer(productText().data(), productText().size()));
    benchmark::DoNotOptimize(doc);
    return parsed;
}

void BM_Reference_Parse(benchmark::State& state)
{
    for (auto _ : state)
        if (!referenceParse())
            state.SkipWithError("the product reply did not parse");
    perProduct(state);
}
BENCHMARK(BM_Reference_Parse)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The same text to a tree by our own reader, no product built.
void BM_NodeTree_Parse(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        auto tree = xmlSimple::newParser().ParseXmlText(productText());
        if (!tree.ok())
            state.SkipWithError("the product reply did not parse");
        benchmark::DoNotOptimize(tree);
    }
    perProduct(state);
}
BENCHMARK(BM_NodeTree_Parse)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The products built from a tree parsed beforehand, as a till sync builds them: the share
// of the building alone.
void BM_ProductTable_FromTree(benchmark::State& state)
{
    setUp();
    auto tree = xmlSimple::newParser().ParseXmlText(productText());
    if (!tree.ok() || !*tree) {
        state.SkipWithError("the product reply did not parse");
        return;
    }
    for (auto _ : state) {
        tPLUTable table;
        addProductsFromReply(**tree, table);
        benchmark::DoNotOptimize(table);
        dropUntimed(state, table);
    }
    perProduct(state);
}
BENCHMARK(BM_ProductTable_FromTree)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The reply's text read with nothing built: the share of the reading alone.
void BM_ProductReply_ReadOnly(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        std::size_t levels = 0;
        auto read = readProductReply(productText(), [&](const ProductParts& p) { levels += p.priceLevels.size(); });
        if (!read.ok())
            state.SkipWithError("the product reply did not read");
        benchmark::DoNotOptimize(levels);
    }
    perProduct(state);
}
BENCHMARK(BM_ProductReply_ReadOnly)->Unit(benchmark::kMillisecond)->MinTime(0.5);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The reading against the reference in pairs, one right after the other and in turns
// first, so that both meet the same load: the machine this runs on is shared, and the
// same reading alone varies by half from one run to the next. The median of the pairs'
// ratios, and of the reading's times.
void printPairedRatio()
{
    using Clock = std::chrono::steady_clock;
    setUp();
    std::vector<double> ratios, readMs, referenceMs;
    for (int pair = 0; pair < kPairs; ++pair) {
        double read = 0, reference = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == (pair % 2 == 0)) {
                (void)referenceParse();
                reference = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            } else {
                tPLUTable table;
                (void)addProductsFromReplyText(productText(), table);
                benchmark::DoNotOptimize(table);
                read = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // The table is dropped outside the timing, as a start builds into an empty one.
            }
        }
        ratios.push_back(read / reference);
        readMs.push_back(read);
        referenceMs.push_back(reference);
    }
    const double ratio = median(ratios);
    const double speedUp = kRatioBefore / ratio;
    const double ms = median(readMs);
    std::printf("\nProduct reply of %zu bytes, %zu products, %d pairs (medians):\n", productText().size(), productCount(),
                kPairs);
    std::printf("  read into the table: %.3f ms, %.0f ns per product\n", ms, ms * 1e6 / static_cast<double>(productCount()));
    std::printf("  reference, the text parsed by the reference parser: %.3f ms\n", median(referenceMs));
    std::printf("  ratio to the reference %.2f, before %.2f: %.2f times as fast\n", ratio, kRatioBefore, speedUp);
}

// Runs this program again for one reading or one reference parse; the child's time, or a
// negative value.
double freshRun(const char* what)
{
    return bench::runSelfForNumber({ what });
}

// As at start-up: one reading in a new process, whose heap and pages are all new, against
// one reference parse in another, in turns; medians.
void printFreshRatio()
{
    std::vector<double> read, reference, ratios;
    for (int run = 0; run < kFreshRuns; ++run) {
        // In turns first, as the pairs in one process.
        const bool readFirst = run % 2 == 0;
        const double a = freshRun(readFirst ? "--read-once" : "--reference-once");
        const double b = freshRun(readFirst ? "--reference-once" : "--read-once");
        read.push_back(readFirst ? a : b);
        reference.push_back(readFirst ? b : a);
        if (read.back() < 0 || reference.back() < 0) {
            std::printf("\nA fresh reading failed\n");
            return;
        }
        ratios.push_back(read.back() / reference.back());
    }
    const double readMs = median(read), referenceMs = median(reference);
    const double ratio = median(ratios);
    std::printf("\nFresh, one reading in a new process against one reference parse in another, %d pairs: ratio %.2f "
                "(median of the pairs), before %.2f: %.2f times as fast; medians %.3f ms and %.3f ms\n",
                kFreshRuns, ratio, kFreshRatioBefore, kFreshRatioBefore / ratio, readMs, referenceMs);
}

// The bytes and blocks the table holds once built.
void printMemory()
{
    setUp();
    {
        tPLUTable warm;
        (void)addProductsFromReplyText(productText(), warm);
    }
    const std::size_t arenaBefore = ::mallinfo2().uordblks;
    tPLUTable table;
    g_counting = true;
    (void)addProductsFromReplyText(productText(), table);
    g_counting = false;
    const double n = static_cast<double>(table.size());
    if (n == 0)
        return;
    const double bytes = static_cast<double>(g_liveBytes) / n;
    const double blocks = static_cast<double>(g_liveBlocks) / n;
    const double withHeaders = static_cast<double>(::mallinfo2().uordblks - arenaBefore) / n;
    std::printf("\nThe product table's memory: %.0f bytes per product in %.2f blocks (%.0f with malloc's own "
                "headers); a product record is %zu bytes\n",
                bytes, blocks, withHeaders, sizeof(tPLU));
}

} // namespace

void* operator new(std::size_t size)
{
    return counted(std::malloc(size ? size : 1));
}

void operator delete(void* p) noexcept
{
    uncounted(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    uncounted(p);
}

int main(int argc, char** argv)
{
    // One reading and nothing else, for a profiler or an instruction count to look at, or
    // for the fresh start below: its time in milliseconds on standard output.
    if (argc == 2 && (std::string_view(argv[1]) == "--read-once" || std::string_view(argv[1]) == "--reference-once")) {
        setUp();
        (void)productText();
        tPLUTable table;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = std::string_view(argv[1]) == "--read-once" ? addProductsFromReplyText(productText(), table).ok()
                                                                   : referenceParse();
        std::printf("%.4f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) > 0)
        std::printf("Load average at the start: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
    benchmark::RunSpecifiedBenchmarks();
    printPairedRatio();
    printFreshRatio();
    printMemory();
    benchmark::Shutdown();
    return 0;
}
