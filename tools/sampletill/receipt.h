#pragma once
// Receipts and bills as the till hands them back: ESC/POS bytes for a receipt printer.
#include "programming.h"

#include <optional>
#include <string>
#include <vector>

namespace sampletill {

struct ReceiptParts {
    std::vector<std::string> header;  // the receipt header lines of program file 32
    std::string title;                // "Table 12", "Sale 57"
    std::vector<CheckLine> lines;
    long long total = 0;
    std::optional<long long> tendered;
    std::optional<long long> change;
    int decimals = 2;
};

// The receipt's bytes: printer reset, the text in code page 858, feed and cut.
std::string receiptBytes(const ReceiptParts& parts);
// The bytes that open the cash drawer.
std::string drawerBytes();

} // namespace sampletill
