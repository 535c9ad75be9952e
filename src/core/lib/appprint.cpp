/*
 * Passes each line to one replaceable sink, falling back to standard output while it is empty.
 */
#include "core/lib/appprint.h"

#include <cstdio>
#include <utility>

namespace {

PrintSink& sink()
{
    // Built on first use, so static initialisers can print.
    static PrintSink current;
    return current;
}

} // namespace

void appPrint(std::string_view line)
{
    if (auto& s = sink()) {
        s(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

PrintSink setPrintSink(PrintSink next)
{
    return std::exchange(sink(), std::move(next));
}
