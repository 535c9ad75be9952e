/*
 * Handles UTF-8 text by code point over plain byte strings. Decoding rests on seqLen(), which
 * validates one sequence, and on stepAt(), which turns its answer into a step that moves on even
 * over bad bytes. length() and byteOffset() walk the text with those steps, and sub() and find()
 * use them to convert between 1-based positions and byte offsets. Positions are counted from the
 * start on each call, so the cost grows with the length of the text.
 */
#include "device/utf8.h"

namespace dev::utf8 {

namespace {

// Length of the valid sequence at s[i], or 0 when it is not valid.
std::size_t seqLen(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    std::size_t n;
    std::uint32_t cp;
    // The high bits of the lead byte give the sequence length, and its remaining bits start the
    // code point. A continuation byte (0x80 to 0xBF) in this place matches no pattern and returns
    // 0.
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; checking here also keeps the loop
    // below within the string.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, which spell a code point in more bytes than it needs: C0 80 decodes
    // to 0 with n = 2, and 0 is below 0x80.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000))
        return 0;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// An invalid byte steps by 1, so the walking loops always advance and count it as one position.
std::size_t stepAt(std::string_view s, std::size_t i)
{
    std::size_t n = seqLen(s, i);
    return n == 0 ? 1 : n;
}

} // namespace

bool isValid(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = seqLen(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::size_t length(std::string_view s)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += stepAt(s, i))
        ++count;
    return count;
}

std::size_t byteOffset(std::string_view s, std::size_t index)
{
    std::size_t i = 0;
    for (std::size_t k = 0; k < index && i < s.size(); ++k)
        i += stepAt(s, i);
    return i < s.size() ? i : s.size();
}

// For "héllo" with i = -3 and j = -1, len is 5 and the range becomes 3 to 5; the byte offsets are
// 3 and 6, giving "llo". Ends outside the text are pulled in, and a range that is then empty
// returns an empty string.
std::string sub(std::string_view s, long i, long j)
{
    const long len = static_cast<long>(length(s));
    if (i < 0)
        i = len + i + 1;
    if (j < 0)
        j = len + j + 1;
    if (i < 1)
        i = 1;
    if (j > len)
        j = len;
    if (i > j)
        return {};
    std::size_t a = byteOffset(s, static_cast<std::size_t>(i - 1));
    // j is inclusive and 1-based, so used as a 0-based index it names the code point just after
    // the last one wanted.
    std::size_t b = byteOffset(s, static_cast<std::size_t>(j));
    return std::string(s.substr(a, b - a));
}

std::size_t find(std::string_view s, std::string_view needle, std::size_t from)
{
    if (from < 1)
        from = 1;
    std::size_t start = byteOffset(s, from - 1);
    if (start > s.size())
        return 0;
    auto pos = s.find(needle, start);
    if (pos == std::string_view::npos)
        return 0;
    // Turns the byte position back into a code-point position: "l" in "héllo" is found at byte 3,
    // the two code points before it count 2, and the result is 3.
    return length(s.substr(0, pos)) + 1;
}

// On false nothing has been appended. U+00E9 takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80
// | 0x29 gives A9.
bool append(std::string& out, std::uint32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return true;
}

std::string sanitize(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = seqLen(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so a broken sequence can yield several replacements: E2
            // 82 at the end of the text becomes two.
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Case mapping covers ASCII and Latin-1 letters, which is what till texts use.
static std::string mapCase(std::string_view s, bool toUpper)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            char ch = static_cast<char>(c);
            if (toUpper && ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 32);
            else if (!toUpper && ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch + 32);
            out.push_back(ch);
            ++i;
            continue;
        }
        std::size_t n = seqLen(s, i);
        // n == 2 guarantees that s[i + 1] exists. Lead byte C3 covers U+00C0 to U+00FF, which is
        // why the code point is 0xC0 plus the low six bits of the second byte.
        if (n == 2 && c == 0xC3) {
            auto c2 = static_cast<unsigned char>(s[i + 1]);
            std::uint32_t cp = 0xC0 | (c2 & 0x3F);
            // Upper and lower case lie 0x20 apart here, so é (E9) becomes É (C9). The signs ÷ (F7)
            // and × (D7) sit among the letters and are skipped; ÿ (FF) stays as it is because its
            // capital lies outside Latin-1.
            if (toUpper && cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
                cp -= 0x20;
            else if (!toUpper && cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
                cp += 0x20;
            append(out, cp);
            i += 2;
            continue;
        }
        // Other sequences and invalid bytes are copied unchanged, so the result has the same byte
        // length as the input.
        std::size_t step = n == 0 ? 1 : n;
        out.append(s.substr(i, step));
        i += step;
    }
    return out;
}

std::string upper(std::string_view s) { return mapCase(s, true); }
std::string lower(std::string_view s) { return mapCase(s, false); }

} // namespace dev::utf8
