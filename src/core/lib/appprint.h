#pragma once
// The app's print: one line of trace text. The debug-log capture installs its sink; until
// then lines go to standard output.
#include <functional>
#include <string_view>

using PrintSink = std::function<void(std::string_view line)>;

void appPrint(std::string_view line);
// Replaces the sink; an empty sink restores standard output. Returns the previous sink.
PrintSink setPrintSink(PrintSink sink);
