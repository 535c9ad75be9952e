#pragma once
// The four flags that tell which exchange runs; they change only through SetCommState.
#include <optional>

struct tCommState {
    std::optional<bool> inComms;
    std::optional<bool> inBackgroundComms;
    std::optional<bool> inPrinterComms;
    std::optional<bool> inEFTComms;
};

// Sets the flags present in the record; nothing at all in the offline demonstration.
void SetCommState(const tCommState& flags);
// Any exchange runs: foreground, background, printer or card.
bool AreWeInComms();
