/*
 * Checks the readers that turn text into numbers: readHex for a whole hexadecimal string, hexDigit
 * for one character and readNumber for decimals. Input that does not fit gives an empty optional,
 * or -1 from hexDigit. Decimals are compared for exact equality with std::from_chars, since being
 * merely close would hide a rounding error.
 */
#include "core/text/numbertext.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <string>

namespace {

TEST(NumberText, HexReadsOneToSixteenDigitsOfEitherCaseAndNothingElse)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // Sixteen digits fill 64 bits. Seventeen are refused for their count alone, even when a
    // leading zero would keep the value small.
    const Case cases[] = {
        {"0", 0},
        {"09aF", 0x9AF},
        {"ffffffffffffffff", 0xFFFFFFFFFFFFFFFFu},
        {"00000000000000001", std::nullopt},
        {"", std::nullopt},
        {"0x1", std::nullopt},
        {" 1", std::nullopt},
        {"1g", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readHex(c.text), c.value) << c.text;
}

TEST(NumberText, HexDigitGivesEachDigitsValueAndMinusOneForEveryOtherCharacter)
{
    const std::string digits = "0123456789abcdef";
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        // tolower gets the int and not the char, because a negative char would be outside the
        // range it accepts. The zero byte is not found either, as find does not look at the
        // string's terminator.
        const auto lower = digits.find(static_cast<char>(std::tolower(c)));
        const int expected = lower == std::string::npos ? -1 : static_cast<int>(lower);
        EXPECT_EQ(hexDigit(ch), expected) << c;
    }
}

// Plain decimals take a quicker road than other numbers; both must give the very double
// that the general conversion gives.
TEST(NumberText, DecimalsReadAsTheNearestDoubleWhateverTheirForm)
{
    // Includes texts at the edge of what a double holds: 9007199254740993 is 2^53 + 1, lies
    // between two doubles and reads as 9007199254740992.
    const char* texts[] = {"0", "7", "2.5", "0.1", "12.34", "0.30", "1.005", "999999999999999", "99999999999999.9",
                           "0.000000000000001", "1234567890123.45", "9007199254740993", "1.0000000000000001",
                           "123456789012345678", "00012.5000", "5.", ".5", "1e3", "2.5E-1", "-3.75", "+4.2", " 6.5 "};
    for (const char* text : texts) {
        std::string_view t = text;
        // from_chars takes neither leading spaces nor a plus sign, so spaces and sign are removed
        // here and a minus is applied again at the end. The loops rely on every text having a
        // character that is not a space.
        while (t.front() == ' ')
            t.remove_prefix(1);
        while (t.back() == ' ')
            t.remove_suffix(1);
        const bool negative = t.front() == '-';
        if (t.front() == '-' || t.front() == '+')
            t.remove_prefix(1);
        double expected = 0;
        std::from_chars(t.data(), t.data() + t.size(), expected, std::chars_format::general);
        auto got = readNumber(text);
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(*got, negative ? -expected : expected) << text;
    }
    for (const char* bad : {"", ".", "1.2.3", "1,5", "12a"})
        EXPECT_FALSE(readNumber(bad)) << bad;
}

} // namespace
