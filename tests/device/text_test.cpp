/*
 * Checks UTF-8 handling, Base64 and JSON reading against literal bytes and known results. The
 * cases call free functions and share no state, so they can run in any order. Failure comes back
 * as a value that tests false, not as an exception. Positions from find and from a JSON error
 * count from one, which leaves zero free to mean that there is none.
 */
#include "device/base64.h"
#include "device/json.h"
#include "device/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf8, LengthsAndPositionsCountCodePoints)
{
    // Seven bytes make four code points: one for a, two for the pound sign, one for b, three for
    // the euro sign. The literal is split because b is a hex digit and would otherwise be read as
    // part of the escape before it.
    const std::string s = "a\xC2\xA3" "b\xE2\x82\xAC";  // a £ b €
    EXPECT_EQ(dev::utf8::length(s), 4u);
    EXPECT_TRUE(dev::utf8::isValid(s));
    // Both ends of sub are counted from one and included, so 2 to 2 is a single code point. A
    // negative start counts back from the end, a start of 0 is treated as 1, and an end before the
    // start gives an empty string.
    EXPECT_EQ(dev::utf8::sub(s, 2, 2), "\xC2\xA3");
    EXPECT_EQ(dev::utf8::sub(s, -1), "\xE2\x82\xAC");
    EXPECT_EQ(dev::utf8::sub(s, 3), "b\xE2\x82\xAC");
    EXPECT_EQ(dev::utf8::sub(s, 0, 1), "a");
    EXPECT_EQ(dev::utf8::sub(s, 3, 2), "");
    EXPECT_EQ(dev::utf8::find(s, "b"), 3u);
    EXPECT_EQ(dev::utf8::find(s, "a", 2), 0u);
    // The offset is the number of bytes that the first two code points take, 1 + 2 = 3. A count
    // beyond the text stops at its size.
    EXPECT_EQ(dev::utf8::byteOffset(s, 2), 3u);
    EXPECT_EQ(dev::utf8::byteOffset(s, 9), s.size());
}

TEST(Utf8, InvalidBytesCountOneEachAndAreReplacedBySanitize)
{
    const std::string bad = "a\xC3(b\xFF";
    EXPECT_FALSE(dev::utf8::isValid(bad));
    // The lead byte C3 has no continuation byte after it, so it counts as one and the bracket that
    // follows is still read as itself: a, C3, (, b, FF.
    EXPECT_EQ(dev::utf8::length(bad), 5u);
    EXPECT_EQ(dev::utf8::sanitize(bad), "a\xEF\xBF\xBD(b\xEF\xBF\xBD");
    EXPECT_FALSE(dev::utf8::isValid("\xC0\x80"));        // overlong
    EXPECT_FALSE(dev::utf8::isValid("\xED\xA0\x80"));    // surrogate
    EXPECT_FALSE(dev::utf8::isValid("\xE2\x82"));        // cut short
}

TEST(Utf8, CaseCoversAsciiAndLatin1)
{
    // The sharp s stays as it is, since Latin-1 has no capital for it.
    EXPECT_EQ(dev::utf8::upper("caf\xC3\xA9 \xC3\x9F"), "CAF\xC3\x89 \xC3\x9F");
    EXPECT_EQ(dev::utf8::lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(dev::utf8::upper("\xC3\xB7"), "\xC3\xB7");  // the division sign has no case
}

TEST(Utf8, AppendEncodesScalarValuesOnly)
{
    std::string out;
    EXPECT_TRUE(dev::utf8::append(out, 0x20AC));
    EXPECT_TRUE(dev::utf8::append(out, 0x1F600));
    // Surrogates and values above 0x10FFFF are refused, and the final comparison shows that a
    // refused call adds no bytes to out.
    EXPECT_FALSE(dev::utf8::append(out, 0xD800));
    EXPECT_FALSE(dev::utf8::append(out, 0x110000));
    EXPECT_EQ(out, "\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Base64, StandardVectors)
{
    struct Case {
        const char* plain;
        const char* encoded;
    };
    // Lengths 0 to 6 take in every remainder by three, and so two, one and no padding signs.
    // Decoding an empty text succeeds with an empty string, which is not the same as a failure.
    for (const Case& c : { Case { "", "" }, Case { "f", "Zg==" }, Case { "fo", "Zm8=" }, Case { "foo", "Zm9v" },
                           Case { "foob", "Zm9vYg==" }, Case { "fooba", "Zm9vYmE=" }, Case { "foobar", "Zm9vYmFy" } }) {
        EXPECT_EQ(dev::base64::encode(c.plain), c.encoded);
        EXPECT_EQ(dev::base64::decode(c.encoded), std::string(c.plain));
    }
}

TEST(Base64, DecodeSkipsLineBreaksAndRefusesOtherText)
{
    EXPECT_EQ(dev::base64::decode("Zm9v\r\nYmFy"), std::string("foobar"));
    EXPECT_FALSE(dev::base64::decode("Zm9v*"));
    // Missing padding is an error, as is text after the padding. A single symbol before the
    // padding carries six bits, too few for a byte.
    EXPECT_FALSE(dev::base64::decode("Zm9"));
    EXPECT_FALSE(dev::base64::decode("Zg==Zg=="));
    EXPECT_FALSE(dev::base64::decode("Z==="));
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // All 256 byte values go through, zero included, so neither direction may stop at a NUL.
    EXPECT_EQ(dev::base64::decode(dev::base64::encode(all)), all);
}

// The reader builds what nlohmann's own parser builds, repeated names included, for small
// objects and for ones large enough to be read through an index.
TEST(Json, ReadsAsTheLibraryParserDoesWhateverTheObjectsSize)
{
    std::string large = "{";
    // Names run from 0 to 14999 and then 0 to 4999 come again, so 20000 entries leave 15000 names;
    // "last" makes 15001.
    for (int i = 0; i < 20000; ++i)
        large += "\"" + std::to_string(i % 15000) + "\":[" + std::to_string(i) + ",{\"k\":" + std::to_string(i) + "}],";
    large += "\"last\":{\"a\":1,\"a\":2}}";
    std::string manyDuplicates = "{";
    for (int i = 0; i < 40; ++i)
        manyDuplicates += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
    manyDuplicates += "\"end\":null}";
    const std::vector<std::string> texts = {
        "{}", "[]", "1", "-2", "1.5e3", "\"x\"", "null", "true",
        "{\"b\":1,\"a\":2}",
        "{\"a\":1,\"b\":2,\"a\":3}",
        "[{\"x\":[1,[2,{}]],\"y\":{\"z\":[]}},[],{}]",
        manyDuplicates,
        large,
    };
    for (const std::string& text : texts) {
        auto ours = dev::parseJson(text);
        ASSERT_TRUE(ours) << text.substr(0, 80);
        // Comparing the encoded texts makes the order of the names count, which comparing values
        // alone might not.
        EXPECT_EQ(dev::encodeJson(*ours), dev::encodeJson(dev::Json::parse(text))) << text.substr(0, 80);
    }
    auto read = dev::parseJson(large);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 15001u);
    EXPECT_EQ((*read)["14999"][0], 14999);
    EXPECT_EQ((*read)["0"][0], 15000); // a repeated name takes the last value, in its first place
    EXPECT_EQ(read->begin().key(), "0");
}

TEST(Json, ParseFailureGivesPositionAndMessage)
{
    dev::JsonParseError err;
    auto bad = dev::parseJson("{\"a\": }", &err);
    ASSERT_FALSE(bad);
    // Counted from one, the closing brace is the seventh character: it stands where a value was
    // due.
    EXPECT_EQ(err.position, 7u);
    EXPECT_FALSE(err.message.empty());
    auto good = dev::parseJson("[1,2]");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->size(), 2u);
    // An invalid byte is encoded as the replacement character; the library's own dump throws on it
    // by default.
    EXPECT_EQ(dev::encodeJson(dev::Json("\xFF")), "\"\xEF\xBF\xBD\"");
}

TEST(Json, NestingBeyondTheBoundIsAnErrorWhereverItStands)
{
    struct Case {
        std::string text;
        std::size_t tooDeepAt;  // the position of the bracket refused; 0 when the text reads
    };
    const std::size_t bound = dev::kMaxJsonDepth;
    // Exactly as many levels as the bound allows, so one more bracket around it is the smallest
    // text to be refused.
    const std::string deepest = std::string(bound, '[') + std::string(bound, ']');
    const std::string oneTooDeep = "[" + deepest + "]";
    const Case cases[] = {
        { deepest, 0 },
        { oneTooDeep, bound + 1 },
        // The object's own brace is a level too.
        { R"({"a":)" + oneTooDeep + "}", bound + 5 },
        // Brackets inside texts are no nesting, escaped quotes included.
        { R"(["\"[[[[", ")" + std::string(200, '{') + R"("])", 0 },
        // Unclosed nesting, as a cut file holds it, is refused before the parser sees it.
        { std::string(100'000, '['), bound + 1 },
    };
    for (const auto& c : cases) {
        // A fresh error for each case, so tooDeep cannot carry over from the one before.
        dev::JsonParseError err;
        auto parsed = dev::parseJson(c.text, &err);
        EXPECT_EQ(parsed.ok(), c.tooDeepAt == 0) << c.text.substr(0, 40);
        EXPECT_EQ(err.tooDeep, c.tooDeepAt != 0) << c.text.substr(0, 40);
        if (c.tooDeepAt) {
            EXPECT_EQ(err.position, c.tooDeepAt);
        }
    }
}

} // namespace
