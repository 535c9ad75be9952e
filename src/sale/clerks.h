#pragma once
// The comm-state flags through which every exchange marks itself as running; clerk sign-on
// and the automatic sign-off; the terminal's price level; the full bill of the open table.
#include <optional>
#include <string>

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

// The clerk-code dialog's callback: -1 is a cancel.
void SignOnClerk(double code);
// The automatic sign-off after idle time.
void signOffClerk();
// Level 0 to 9; force makes the sale follow even when it has lines.
void ChangePriceLevel(int level, bool force = false);
// Prints the full bill of the open table or check.
void AutoFullBill(const std::string& tableNumber, bool isCheck);
