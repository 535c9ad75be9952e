/*
 * Prepares receipt text for printing and converts it between UTF-8 and single-byte code pages. The
 * print-control functions work on UTF-8 text in which "§" and the character after it form a code;
 * centring relies on the measured width, so codes do not shift a line. Each code page is one
 * Converter, built on first use from the 128 characters of its upper half and constant afterwards.
 * Decoding looks each byte up in a ready table, while encoding searches the upper half for each
 * code point.
 */
#include "core/text/receipttext.h"

#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "device/utf8.h"

#include <cmath>

namespace lib {

namespace {

// Two bytes in UTF-8 (C2 A7), so it is compared as a string and never as a single char.
constexpr std::string_view kCode = "\u00A7";

// The byte length of the UTF-8 character that starts with this byte; 1 for a byte that
// starts none.
std::size_t characterLength(unsigned char lead)
{
    // Judged by the lead byte alone: continuation bytes (0x80 to 0xBF) and 0xF8 upwards count as
    // 1. Whether the following bytes exist or fit is left to the callers.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The -1 lets hexDataToString() tell a non-digit from the digit 0.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code points of UTF-8 text; a byte that does not begin a whole character gives none.
std::optional<std::uint32_t> decodeAt(std::string_view text, std::size_t& pos)
{
    // Needs pos below text.size(). Every call moves pos on by at least one byte, so a loop over it
    // ends. After a broken sequence only one byte is skipped, and reading resumes at the next.
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t n = characterLength(lead);
    if (n == 1 || pos + n > text.size() || !dev::utf8::isValid(text.substr(pos, n))) {
        ++pos;
        return lead < 0x80 ? std::optional<std::uint32_t>(lead) : std::nullopt;
    }
    // The mask strips the length bits from the lead byte, and each further byte adds six bits. For
    // E2 82 AC: 0xE2 & 0x0F is 2, then 0x82, then 0x20AC, the euro sign.
    std::uint32_t cp = lead & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    pos += n;
    return cp;
}

// Windows code page 1256 as published.
constexpr std::array<std::uint16_t, 128> kCP1256 = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,  // 0x88
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,  // 0x98
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,  // 0xB8
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,  // 0xC0
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,  // 0xC8
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,  // 0xD0
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,  // 0xD8
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,  // 0xE8
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,  // 0xF0
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,  // 0xF8
};
// IBM code page 437, but 0x86 "ç", 0x87 "ê", 0xC4 "┤", 0xDD "¦" and 0xDE "Ì", as the till's
// printers have them.
constexpr std::array<std::uint16_t, 128> kCP437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E7, 0x00EA,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2524, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};
// IBM code page 850, but 0x86 "ç", 0x87 "ê" and 0xC4 "┤", as the till's printers have them.
constexpr std::array<std::uint16_t, 128> kCP850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E7, 0x00EA,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2524, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // 0xC8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Takes the page by value, so the table passed in stays as it is. The euro replaces the dotless i
// (U+0131) at index 85, so the resulting page can no longer encode that letter.
std::array<std::uint16_t, 128> withEuroAtD5(std::array<std::uint16_t, 128> page)
{
    page[0xD5 - 128] = 0x20AC;
    return page;
}

} // namespace

std::string fixBrokenSectionTags(std::string_view text)
{
    std::string out(text);
    for (char letter : { 'D', 'R', 'H', 'B', 'J' }) {
        const std::string open = std::string(kCode) + letter;
        // The closing code is the same letter in lower case. "§Dtotal§B" becomes "§Dtotal§B§d§b";
        // surplus closing codes are left alone.
        const std::string close = std::string(kCode) + static_cast<char>(letter - 'A' + 'a');
        if (countInString(text, open) > countInString(text, close))
            out += close;
    }
    return out;
}

int printLength(std::string_view text)
{
    // "§DAB§dC" measures 5: A and B take two each, C takes one. The state carries over from
    // character to character, and D and J share one flag, so either closing letter ends double
    // width.
    int width = 0;
    bool doubleWidth = false;
    bool codePending = false;
    for (std::size_t pos = 0; pos < text.size();) {
        // Cut to what is left, so a character broken off at the end of the text still counts once
        // and pos stops at the end.
        const std::size_t n = std::min(characterLength(static_cast<unsigned char>(text[pos])), text.size() - pos);
        const std::string_view ch = text.substr(pos, n);
        pos += n;
        // Whatever follows "§" is swallowed without width, even an unknown letter or a second "§".
        if (codePending) {
            codePending = false;
            if (ch == "D" || ch == "J")
                doubleWidth = true;
            else if (ch == "d" || ch == "j")
                doubleWidth = false;
        } else if (ch == kCode) {
            codePending = true;
        } else {
            width += doubleWidth ? 2 : 1;
        }
    }
    print("printLength:", width);
    return width;
}

std::string centerPrintText(std::string_view text, std::optional<double>)
{
    // With a receipt width of 42 and a text of width 11 the margin comes to 15 spaces; the odd
    // column stays on the right.
    const double margin = (Globals.nReceiptWidth - printLength(text)) / 2;
    // Besides leaving wide texts alone, this keeps a negative margin from being cast to a huge
    // unsigned count of spaces.
    if (margin <= 0)
        return std::string(text);
    return std::string(static_cast<std::size_t>(std::floor(margin)), ' ') + std::string(text);
}

std::string hexDataToString(std::string_view hex)
{
    std::string bytes;
    // Writing the bound as i + 1 < size also covers empty input, where size - 1 would wrap round.
    for (std::size_t i = 0; i + 1 < hex.size();) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high >= 0 && low >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            // Moves by one character only, so pairing can start again at the next digit: "41 4z42"
            // gives the bytes 41 and 42, and the lone 4 is dropped.
            ++i;
        }
    }
    return bytes;
}

namespace codepage {

// Prepares the UTF-8 text of all 256 bytes once, so toUTF8() needs no encoding work. The upper
// half is also kept as code points for the search in fromUTF8().
Converter::Converter(const std::array<std::uint16_t, 128>& upperHalf) : m_upper(upperHalf)
{
    // The count-and-character constructor makes byte 0 a string of one NUL character, not an empty
    // one, so it survives conversion.
    for (int b = 0; b < 128; ++b)
        m_refTable[static_cast<std::size_t>(b)] = std::string(1, static_cast<char>(b));
    for (int b = 128; b < 256; ++b)
        dev::utf8::append(m_refTable[static_cast<std::size_t>(b)], upperHalf[static_cast<std::size_t>(b - 128)]);
}

std::string Converter::toUTF8(std::string_view bytes) const
{
    return _convertTable(bytes, m_refTable);
}

std::string Converter::fromUTF8(std::string_view text) const
{
    std::string bytes;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decodeAt(text, pos);
        // Stands unless a match is found, which covers both undecodable bytes and characters the
        // page lacks. Each step of decodeAt() yields exactly one output byte.
        char out = '?';
        if (cp && *cp < 0x80) {
            out = static_cast<char>(*cp);
        } else if (cp) {
            // The first match wins where a page holds a character twice. In kCP850 U+2524 stands
            // at 0xB4 and 0xC4, so it is written as 0xB4, and a byte 0xC4 does not survive a round
            // trip.
            for (std::size_t i = 0; i < m_upper.size(); ++i)
                if (m_upper[i] == *cp) {
                    out = static_cast<char>(128 + i);
                    break;
                }
        }
        bytes += out;
    }
    return bytes;
}

const Converter& CP1256()
{
    static const Converter page(kCP1256);
    return page;
}

const Converter& CP437()
{
    static const Converter page(kCP437);
    return page;
}

const Converter& CP850()
{
    static const Converter page(kCP850);
    return page;
}

const Converter& CP858()
{
    // The changed page is a temporary; the Converter keeps its own copy, so nothing refers to it
    // afterwards.
    static const Converter page(withEuroAtD5(kCP850));
    return page;
}

std::string _convertTable(std::string_view bytes, const std::array<std::string, 256>& table)
{
    std::string out;
    out.reserve(bytes.size());
    // The loop variable must be unsigned: where char is signed, bytes from 0x80 up would become
    // negative and index outside the table.
    for (unsigned char b : bytes)
        out += table[b];
    return out;
}

} // namespace codepage

} // namespace lib
