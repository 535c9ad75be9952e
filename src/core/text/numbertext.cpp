/*
 * Turns text into numbers without throwing: an empty optional means the text is not a number of
 * the accepted form. readNumber() tries the quick plain-decimal path first and only then trims,
 * takes off the sign and chooses between hexadecimal and general decimal. readHex() is the strict
 * integer counterpart, with no blanks, sign or prefix.
 */
#include "core/text/numbertext.h"

#include "core/xml/xmltext.h"

#include <charconv>
#include <cmath>
#include <cstdint>

std::optional<double> readNumber(std::string_view text, bool allowHex)
{
    // Most numbers are plain digits, with nothing to trim, no sign and no other form.
    if (double plain = 0; readPlainDecimal(text, plain))
        return plain;
    while (!text.empty() && xmltext::isSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && xmltext::isSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts no leading "+", and so that it
    // also works before hexadecimal: "-0x10" gives -16.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    double value = 0;
    if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                return std::nullopt;
            value = value * 16 + d;
        }
    } else if (!readPlainDecimal(text, value)) {
        // This filter keeps out "inf" and "nan", which std::from_chars would accept.
        for (char c : text)
            if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
                return std::nullopt;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
    }
    // A long enough run of hexadecimal digits overflows the double to infinity, which is refused
    // here.
    if (!std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::uint64_t> readHex(std::string_view digits)
{
    // Sixteen digits of four bits fill exactly 64 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return value;
}
