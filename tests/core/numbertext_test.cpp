#include "core/numbertext.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

TEST(NumberText, HexReadsOneToSixteenDigitsOfEitherCaseAndNothingElse)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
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
        const auto lower = digits.find(static_cast<char>(std::tolower(c)));
        const int expected = lower == std::string::npos ? -1 : static_cast<int>(lower);
        EXPECT_EQ(hexDigit(ch), expected) << c;
    }
}

} // namespace
