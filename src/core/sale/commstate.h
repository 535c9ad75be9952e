#pragma once
// The comm-state flags through which every exchange marks itself as running. A change is
// announced (tSaleChangeKind::CommState) so the views showing the link's state redraw.
#include <optional>

struct tCommState {
    std::optional<bool> inComms = std::nullopt;
    std::optional<bool> inBackgroundComms = std::nullopt;
    std::optional<bool> inPrinterComms = std::nullopt;
    std::optional<bool> inEFTComms = std::nullopt;
};

// Sets the flags present in the record; nothing at all in the offline demonstration.
void SetCommState(const tCommState& flags);
// Any exchange runs: foreground, background, printer or card. False in the offline
// demonstration.
bool AreWeInComms();
