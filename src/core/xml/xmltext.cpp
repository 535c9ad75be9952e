/*
 * Turns text into XML-safe form and back. The escaping side walks the input byte by byte, decodes
 * what lies outside ASCII, and either copies a character or writes it as an entity or reference.
 * The decoding side jumps from one '&' to the next, copies the stretch between unchanged, and
 * tries a numeric reference before the named entities. That logic exists twice, once appending to
 * a string and once writing to a raw buffer, so a change to one form has to be made in the other
 * too.
 */
#include "core/xml/xmltext.h"

#include "core/text/numbertext.h"
#include "device/utf8.h"

#include <cstring>

namespace xmltext {
namespace {

// Code points outside ASCII that are no letter, digit, mark, punctuation or symbol:
// controls, format characters, separators, private use and non-characters.
bool isUnprintable(std::uint32_t cp)
{
    struct Range {
        std::uint32_t lo, hi;
    };
    static constexpr Range kRanges[] = {
        {0x80, 0xA0},     {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
        {0x6DD, 0x6DD},   {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},
        {0x2000, 0x200F}, {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
        {0xD800, 0xF8FF}, {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0xFFFE, 0xFFFF}, {0x110BD, 0x110BD}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
        {0xF0000, 0x10FFFF},
    };
    for (const auto& r : kRanges)
        if (cp >= r.lo && cp <= r.hi)
            return true;
    // Catches the last two code points of every plane, which the table lists only for plane 0:
    // 0x1FFFE & 0xFFFE is 0xFFFE, and so is 0x1FFFF & 0xFFFE.
    return (cp & 0xFFFE) == 0xFFFE;
}

void appendHexReference(std::string& out, std::uint32_t cp)
{
    // Digits come out lowest first, so they are buffered and then emitted backwards: 0xAD stores
    // 'D', 'A' and gives "&#xAD;". A 32-bit value needs at most 8 places.
    char buf[16];
    static const char* kHex = "0123456789ABCDEF";
    int len = 0;
    // The test comes last so that 0 still yields one digit.
    do {
        buf[len++] = kHex[cp & 0xF];
        cp >>= 4;
    } while (cp);
    out += "&#x";
    while (len)
        out += buf[--len];
    out += ';';
}

// Decodes one UTF-8 sequence at s[i]; 0 bytes when it is not valid.
std::size_t decodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp)
{
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t min;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start an overlong form, so
    // none of them is accepted as a first byte.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The minimum rejects overlong forms that the first byte alone does not reveal: E0 80 80
    // decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Reads a character reference at text[i] == '&'; the number of bytes it spans, or 0.
std::size_t readReference(std::string_view text, std::size_t i, std::uint32_t& cp)
{
    std::size_t n = text.size();
    std::size_t p = i + 1;
    if (p >= n || text[p] != '#')
        return 0;
    ++p;
    bool hex = p < n && text[p] == 'x';
    if (hex)
        ++p;
    std::size_t digitsStart = p;
    std::uint64_t value = 0;
    bool tooBig = false;
    for (; p < n; ++p) {
        const int d = hexDigit(text[p]);
        if (d < 0 || (!hex && d > 9))
            break;
        // Once the value passes 0x10FFFF it is no longer accumulated, so a long run of digits
        // cannot wrap round to a valid code point. The loop still consumes the remaining digits.
        if (!tooBig) {
            value = value * (hex ? 16 : 10) + d;
            if (value > 0x10FFFF)
                tooBig = true;
        }
    }
    if (p == digitsStart || p >= n || text[p] != ';')
        return 0;
    if (tooBig || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    cp = static_cast<std::uint32_t>(value);
    // The span includes both '&' and ';': for "&#65;" at i = 0, p stops at 4 and the result is 5.
    return p + 1 - i;
}

} // namespace

void appendEscaped(std::string& out, std::string_view text, Escape mode)
{
    out.reserve(out.size() + text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            // Each continue here goes on with the outer for loop, so these four characters never
            // reach the checks below.
            switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            default: break;
            }
            if (mode == Escape::Socket && c == '\n') {
                out += "&#10;";
            } else if (mode == Escape::Socket && c == '\r') {
                out += "&#13;";
            } else if (isAlnum(c) || isPunct(c) || c == ' ' || c == '\t') {
                out += static_cast<char>(c);
            } else {
                // Control characters and DEL end up here; in Plain mode a line feed becomes
                // "&#xA;".
                appendHexReference(out, c);
            }
            continue;
        }
        std::uint32_t cp = 0;
        std::size_t len = decodeUtf8(text, i, cp);
        // Only the one byte is consumed, so the bytes after it get a fresh chance: C3 28 gives
        // "&#xC3;" followed by a plain "(".
        if (len == 0) {
            appendHexReference(out, c);
            ++i;
            continue;
        }
        if (isUnprintable(cp))
            appendHexReference(out, cp);
        else
            out.append(text.substr(i, len));
        i += len;
    }
}

std::string escape(std::string_view text, Escape mode)
{
    std::string out;
    appendEscaped(out, text, mode);
    return out;
}

void appendDecoded(std::string& out, std::string_view text, bool legacyEuro)
{
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const void* hit = std::memchr(text.data() + i, '&', n - i);
        if (!hit) {
            out.append(text.substr(i));
            return;
        }
        std::size_t amp = static_cast<const char*>(hit) - text.data();
        // Output is never scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
        out.append(text.substr(i, amp - i));
        std::string_view rest = text.substr(amp);
        std::uint32_t cp = 0;
        if (std::size_t len = readReference(text, amp, cp)) {
            // Compares the value, not the spelling, so "&#128;" and "&#x80;" are both mapped.
            if (legacyEuro && cp == 128)
                cp = 0x20AC;
            dev::utf8::append(out, cp);
            i = amp + len;
        } else if (rest.starts_with("&quot;")) {
            out += '"', i = amp + 6;
        } else if (rest.starts_with("&apos;")) {
            out += '\'', i = amp + 6;
        } else if (rest.starts_with("&gt;")) {
            out += '>', i = amp + 4;
        } else if (rest.starts_with("&lt;")) {
            out += '<', i = amp + 4;
        } else if (rest.starts_with("&amp;")) {
            out += '&', i = amp + 5;
        } else {
            // Only the '&' itself is consumed; what follows is scanned as ordinary text, and a
            // reference starting right after it is still found.
            out += '&', i = amp + 1;
        }
    }
}

// The buffer must not overlap the text, because the stretches are copied with memcpy. No
// terminating zero is written; the caller has only the returned length to go by.
std::size_t decodeInto(char* out, std::string_view text, bool legacyEuro)
{
    char* o = out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const void* hit = std::memchr(text.data() + i, '&', n - i);
        // Without another '&' the stretch runs to the end of the text, and the loop stops after
        // copying it.
        const std::size_t amp = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
        std::memcpy(o, text.data() + i, amp - i);
        o += amp - i;
        if (amp == n)
            break;
        const std::string_view rest = text.substr(amp);
        std::uint32_t cp = 0;
        // The output fits because a reference is longer than its UTF-8 form: "&#128;" takes 6
        // bytes and the euro sign 3, while a four-byte character needs at least "&#65536;", 8
        // bytes.
        if (std::size_t len = readReference(text, amp, cp)) {
            if (legacyEuro && cp == 128)
                cp = 0x20AC;
            // A valid code point (readReference takes no other) as UTF-8.
            if (cp < 0x80) {
                *o++ = static_cast<char>(cp);
            } else if (cp < 0x800) {
                *o++ = static_cast<char>(0xC0 | (cp >> 6));
                *o++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                *o++ = static_cast<char>(0xE0 | (cp >> 12));
                *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                *o++ = static_cast<char>(0xF0 | (cp >> 18));
                *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (cp & 0x3F));
            }
            i = amp + len;
        } else if (rest.starts_with("&quot;")) {
            *o++ = '"', i = amp + 6;
        } else if (rest.starts_with("&apos;")) {
            *o++ = '\'', i = amp + 6;
        } else if (rest.starts_with("&gt;")) {
            *o++ = '>', i = amp + 4;
        } else if (rest.starts_with("&lt;")) {
            *o++ = '<', i = amp + 4;
        } else if (rest.starts_with("&amp;")) {
            *o++ = '&', i = amp + 5;
        } else {
            *o++ = '&', i = amp + 1;
        }
    }
    return static_cast<std::size_t>(o - out);
}

std::string decode(std::string_view text, bool legacyEuro)
{
    std::string out;
    appendDecoded(out, text, legacyEuro);
    return out;
}

} // namespace xmltext
