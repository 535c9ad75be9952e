#pragma once
// Receipt text: the till's print-control codes ("§" and a letter) closed and measured,
// lines centred on the receipt, hexadecimal receipt data turned into bytes, and the
// single-byte code pages of receipt data turned into UTF-8 and back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lib {

// Appends one closing code for each of the pairs D, R, H, B, J (in that order) that the
// text opens more often than it closes.
std::string fixBrokenSectionTags(std::string_view text);
// The printed width in single-width characters: codes take no room, text between a D or J
// and the matching d or j takes two a character.
int printLength(std::string_view text);
// The text with the leading spaces that centre it on Globals.nReceiptWidth; the width given
// is not consulted. A text as wide as the receipt or wider is returned unchanged.
std::string centerPrintText(std::string_view text, std::optional<double> width = std::nullopt);
// Every two adjacent hexadecimal digits as one byte; anything else, and a digit without a
// neighbour to pair with, is skipped.
std::string hexDataToString(std::string_view hex);

namespace codepage {

class Converter {
public:
    // The characters of the bytes 128 to 255; the bytes below are ASCII.
    explicit Converter(const std::array<std::uint16_t, 128>& upperHalf);

    // The UTF-8 text of every byte value.
    const std::array<std::string, 256>& refTable() const { return m_refTable; }
    std::string toUTF8(std::string_view bytes) const;
    // UTF-8 text as bytes of this page; a character the page lacks, and a byte that is not
    // UTF-8, becomes "?".
    std::string fromUTF8(std::string_view text) const;

private:
    std::array<std::string, 256> m_refTable;
    std::array<std::uint16_t, 128> m_upper;
};

const Converter& CP1256();
const Converter& CP437();
const Converter& CP850();
// Code page 850 with the euro sign at 0xD5: the till's receipt data.
const Converter& CP858();

// Each byte replaced by its entry of the table, joined.
std::string _convertTable(std::string_view bytes, const std::array<std::string, 256>& table);

} // namespace codepage

} // namespace lib
