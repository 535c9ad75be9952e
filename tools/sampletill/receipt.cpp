/*
 * Lays out a receipt for a 32-column printer and wraps it in control bytes. receiptBytes builds
 * the text in UTF-8, with columns setting the amounts to the right, and converts it in one go with
 * toPrinterText. The control bytes are added after that, since the conversion would turn bytes
 * from 0x80 up into '?'.
 */
#include "receipt.h"

#include "wire.h"

namespace sampletill {

namespace {

constexpr std::size_t kWidth = 32;

// UTF-8 to the printer's code page: ASCII as it is, the currency signs the till uses,
// anything else as '?'.
std::string toPrinterText(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // The lead byte tells how many bytes follow: 0xE2, which starts the euro sign, gives 2.
        // Skipping them makes one '?' stand for a whole character.
        std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        const std::string_view seq = text.substr(i, extra + 1);
        if (seq == "\xC2\xA3")
            out += '\x9C';
        else if (seq == "\xE2\x82\xAC")
            out += '\xD5';
        else
            out += '?';
        i += extra;
    }
    return out;
}

std::string columns(const std::string& left, const std::string& right)
{
    // The left text gives way to the right one and a space: beside "12.50" it keeps 32 - 6 = 26
    // characters.
    std::string l = left.substr(0, kWidth - std::min(kWidth - 1, right.size() + 1));
    const std::size_t gap = kWidth > l.size() + right.size() ? kWidth - l.size() - right.size() : 1;
    return l + std::string(gap, ' ') + right + "\n";
}

} // namespace

std::string receiptBytes(const ReceiptParts& parts)
{
    std::string text;
    for (const auto& h : parts.header)
        text += h + "\n";
    text += parts.title + "\n";
    text += std::string(kWidth, '-') + "\n";
    for (const auto& line : parts.lines) {
        if (line.tag == "TEXTMESSAGE" || line.tag == "KPCATSHIFT") {
            text += "  " + line.text + "\n";
            continue;
        }
        std::string name = line.attribute("text");
        if (line.tag == "PRODUCT" && line.quantity != 100)
            name = formatQuantity(line.quantity) + " x " + name;
        text += columns(name, formatMoney(line.value, parts.decimals));
    }
    text += std::string(kWidth, '-') + "\n";
    text += columns("TOTAL", formatMoney(parts.total, parts.decimals));
    if (parts.tendered)
        text += columns("TENDERED", formatMoney(*parts.tendered, parts.decimals));
    if (parts.change)
        text += columns("CHANGE", formatMoney(*parts.change, parts.decimals));
    return std::string("\x1B\x40", 2) + toPrinterText(text) + std::string("\x1B\x64\x04\x1D\x56\x01", 6);
}

std::string drawerBytes()
{
    // The length is explicit because the third byte is zero and would end a C string.
    return std::string("\x1B\x70\x00\x19\xFA", 5);
}

} // namespace sampletill
