#include "core/numbertext.h"

#include "core/xmltext.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// The till's usual numbers, whole digits with at most one run of decimals and fifteen
// digits in all, read without the general conversion: such a number is a whole number
// below 2^53 divided by an exact power of ten, and that one division gives the double
// nearest to the text, as the general conversion does. Absent for any other form.
std::optional<double> readPlainDecimal(std::string_view text)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t whole = 0;
    int digits = 0;
    int decimals = -1;  // none before the point
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 15)
                return std::nullopt;
            whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
            if (decimals >= 0)
                ++decimals;
        } else if (c == '.' && decimals < 0 && digits > 0) {
            decimals = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || decimals == 0)
        return std::nullopt;
    const double value = static_cast<double>(whole);
    return decimals > 0 ? value / kPowersOfTen[decimals] : value;
}

} // namespace

std::optional<double> readNumber(std::string_view text, bool allowHex)
{
    while (!text.empty() && xmltext::isSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && xmltext::isSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    bool negative = false;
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
    } else if (auto plain = readPlainDecimal(text)) {
        value = *plain;
    } else {
        for (char c : text)
            if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
                return std::nullopt;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::uint64_t> readHex(std::string_view digits)
{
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
