#pragma once
// Numbers read from text as the settings file and the UI text file hold them: blanks around
// the number are allowed, the whole text must be the number, "inf" and "nan" are no numbers.
#include <cstdint>
#include <optional>
#include <string_view>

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
