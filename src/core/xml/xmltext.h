#pragma once
// Text rules shared by the two XML readers: escaping for output, decoding of character
// references and entities, tag-name characters and the attribute scan.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xmltext {

// The most elements either reader keeps open at once; deeper text is refused.
inline constexpr std::size_t kMaxDepth = 256;
// The largest text either reader takes; the largest programming replies are a few megabytes
// and a tree takes some times its text in memory.
inline constexpr std::size_t kMaxTextBytes = 64u * 1024u * 1024u;

enum class Escape { Plain, Socket };

// &, <, > and " as entities, then every character that is no letter, digit, punctuation
// mark, tab or space as an upper-case hexadecimal reference. Socket mode writes line feed
// and carriage return as decimal references. Bytes that are not UTF-8 are written as the
// reference of their byte value.
std::string escape(std::string_view text, Escape mode = Escape::Plain);
void appendEscaped(std::string& out, std::string_view text, Escape mode = Escape::Plain);

// One pass over the text: hexadecimal (lower-case x) and decimal references and the five
// named entities. A reference to 0, a surrogate or beyond U+10FFFF stays as it stands, as
// does every form that is not recognised. With legacyEuro a reference to 128 gives the
// euro sign (the till's older protocols).
void appendDecoded(std::string& out, std::string_view text, bool legacyEuro);
std::string decode(std::string_view text, bool legacyEuro);
// The same into out, which has room for text.size() bytes (decoding never lengthens a
// text): the bytes written.
std::size_t decodeInto(char* out, std::string_view text, bool legacyEuro);
inline bool needsDecoding(std::string_view text)
{
    return text.find('&') != std::string_view::npos;
}

namespace detail {

enum : unsigned char { kSpace = 1, kAlnum = 2, kName = 4, kUnderscore = 8, kPunct = 16 };

constexpr std::array<unsigned char, 256> makeClasses()
{
    std::array<unsigned char, 256> t {};
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'})
        t[c] |= kSpace;
    for (int c = '0'; c <= '9'; ++c)
        t[c] |= kAlnum | kName;
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] |= kAlnum | kName;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] |= kAlnum | kName;
    t[':'] |= kName;
    t['_'] |= kUnderscore;
    for (int c = 33; c < 127; ++c)
        if (!(t[c] & kAlnum))
            t[c] |= kPunct;
    return t;
}

inline constexpr std::array<unsigned char, 256> kClasses = makeClasses();

} // namespace detail

// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool isSpace(unsigned char c)
{
    return detail::kClasses[c] & detail::kSpace;
}

inline bool isAlnum(unsigned char c)
{
    return detail::kClasses[c] & detail::kAlnum;
}

// ASCII punctuation and symbols.
inline bool isPunct(unsigned char c)
{
    return detail::kClasses[c] & detail::kPunct;
}

// Characters of a tag name: letters, digits and ":", and "_" when allowed.
inline bool isNameChar(unsigned char c, bool allowUnderscore)
{
    return (detail::kClasses[c] & detail::kName) || (allowUnderscore && (detail::kClasses[c] & detail::kUnderscore));
}

inline bool isOnlySpace(std::string_view text)
{
    for (char c : text)
        if (!isSpace(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Calls found(name, rawValue) for every name of letters and digits that is immediately
// followed by "=", a quote, a value and the same quote, in the order found. The value is
// not decoded.
template <typename Found>
void scanAttributes(std::string_view args, Found&& found)
{
    const char* s = args.data();
    const std::size_t n = args.size();
    std::size_t resume = 0;  // a name cannot reach back before the last match
    for (std::size_t eq = 0; eq < n; ++eq) {
        if (s[eq] != '=')
            continue;
        if (eq == resume || !isAlnum(static_cast<unsigned char>(s[eq - 1])) || eq + 1 >= n)
            continue;
        const char quote = s[eq + 1];
        if (quote != '"' && quote != '\'')
            continue;
        std::size_t end = eq + 2;
        while (end < n && s[end] != quote)
            ++end;
        if (end >= n)
            continue;
        std::size_t nameStart = eq - 1;
        while (nameStart > resume && isAlnum(static_cast<unsigned char>(s[nameStart - 1])))
            --nameStart;
        found(args.substr(nameStart, eq - nameStart), args.substr(eq + 2, end - eq - 2));
        resume = end + 1;
        eq = end;
    }
}

} // namespace xmltext
