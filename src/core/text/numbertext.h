#pragma once
// Numbers read from text as the settings file and the UI text file hold them: blanks around
// the number are allowed, the whole text must be the number, "inf" and "nan" are no numbers.
#include <cstdint>
#include <optional>
#include <string_view>

// The till's usual numbers, whole digits with at most one run of decimals and fifteen
// digits in all, read without the general conversion: such a number is a whole number
// below 2^53 divided by an exact power of ten, and that one division gives the double
// nearest to the text, as the general conversion does. False for any other form.
inline bool readPlainDecimal(std::string_view text, double& value)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Fifteen digits and a point at most.
    if (text.empty() || text.size() > 16)
        return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    std::uint64_t whole = 0;
    while (p != end && digit(*p))
        whole = whole * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const std::size_t wholeDigits = static_cast<std::size_t>(p - text.data());
    if (wholeDigits == 0)
        return false;
    std::size_t decimals = 0;
    if (p != end) {
        if (*p++ != '.')
            return false;
        const char* const first = p;
        while (p != end && digit(*p))
            whole = whole * 10 + static_cast<std::uint64_t>(*p++ - '0');
        decimals = static_cast<std::size_t>(p - first);
        if (decimals == 0 || p != end)
            return false;
    }
    if (wholeDigits + decimals > 15)
        return false;
    value = static_cast<double>(whole);
    if (decimals > 0)
        value /= kPowersOfTen[decimals];
    return true;
}

std::optional<double> readNumber(std::string_view text, bool allowHex = true);

// The value of one hexadecimal digit of either case; -1 for any other character.
constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One to sixteen hexadecimal digits and nothing else; absent for any other text.
std::optional<std::uint64_t> readHex(std::string_view digits);
