/*
 * Turns bytes into Base64 text and back, both ways sharing one alphabet. Encoding packs three
 * bytes into a 24-bit number and cuts it into four 6-bit indexes, filling a short last group with
 * '='. Decoding looks each character up in a reverse table and collects its bits until a byte is
 * full.
 */
#include "device/base64.h"

#include <array>
#include <cstdint>

namespace dev::base64 {

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(std::string_view data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The sum on the left matters: size() is unsigned, so size() - 2 would wrap for inputs under
    // two bytes.
    for (; i + 2 < data.size(); i += 3) {
        // The casts stop a signed char from spreading its sign into the upper bits. "Man" is
        // 0x4D616E, indexes 19, 22, 5 and 46, so "TWFu".
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) | std::uint8_t(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        // The missing bytes count as zero bits: "M" gives indexes 19 and 16, so "TQ==".
        std::uint32_t v = std::uint8_t(data[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text)
{
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t {};
        t.fill(-1);
        for (int k = 0; k < 64; ++k)
            t[static_cast<unsigned char>(kAlphabet[k])] = k;
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    int pad = 0;
    int count = 0;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
            continue;
        if (ch == '=') {
            ++pad;
            ++count;
            continue;
        }
        if (pad > 0)
            return std::nullopt;  // data after padding
        int v = table[static_cast<unsigned char>(ch)];
        if (v < 0)
            return std::nullopt;
        // Old bits are not cleared: they drift upwards and the mask below ignores them. At most 6
        // bits stay waiting between characters.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        ++count;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Padding is part of count, so "TQ==" passes with 4 while "TQ" fails. Empty text decodes to an
    // empty string.
    if (pad > 2 || count % 4 != 0)
        return std::nullopt;
    return out;
}

} // namespace dev::base64
