// The node reader against a reference parser on the same bytes: a large product-groups
// reply and a short message. Prints each one's throughput and the ratio.
#include "core/xmlSimple.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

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

void nodeReader(benchmark::State& state, const std::string& text)
{
    XmlParser parser = xmlSimple::newParser();
    for (auto _ : state) {
        auto doc = parser.ParseXmlText(text);
        if (!doc.ok() || !*doc)
            state.SkipWithError("node reader failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void reference(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        pugi::xml_document doc;
        auto result = doc.load_buffer(text.data(), text.size());
        if (!result)
            state.SkipWithError("reference parser failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_NodeReader_Large(benchmark::State& state) { nodeReader(state, largeText()); }
void BM_Reference_Large(benchmark::State& state) { reference(state, largeText()); }
void BM_NodeReader_Small(benchmark::State& state) { nodeReader(state, smallText()); }
void BM_Reference_Small(benchmark::State& state) { reference(state, smallText()); }

BENCHMARK(BM_NodeReader_Large)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Reference_Large)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NodeReader_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_Small)->Unit(benchmark::kMicrosecond);

// Keeps each run's throughput so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                m_bytesPerSecond[run.benchmark_name()] = it->second.value;
        }
    }

    void printRatios() const
    {
        for (const char* size : {"Large", "Small"}) {
            auto node = m_bytesPerSecond.find(std::string("BM_NodeReader_") + size + "/min_time:1.000");
            auto ref = m_bytesPerSecond.find(std::string("BM_Reference_") + size + "/min_time:1.000");
            if (node == m_bytesPerSecond.end())
                node = m_bytesPerSecond.find(std::string("BM_NodeReader_") + size);
            if (ref == m_bytesPerSecond.end())
                ref = m_bytesPerSecond.find(std::string("BM_Reference_") + size);
            if (node == m_bytesPerSecond.end() || ref == m_bytesPerSecond.end() || ref->second <= 0)
                continue;
            std::printf("%s (%zu bytes): node reader %.1f MB/s, reference %.1f MB/s, ratio %.2f\n", size,
                        std::string_view(size) == "Large" ? largeText().size() : smallText().size(),
                        node->second / 1e6, ref->second / 1e6, node->second / ref->second);
        }
    }

private:
    std::map<std::string, double> m_bytesPerSecond;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
