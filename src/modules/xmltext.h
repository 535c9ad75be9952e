#pragma once
// Text rules shared by the two XML readers: escaping for output, decoding of character
// references and entities, tag-name characters and the attribute scan.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xmltext {

// The most elements either reader keeps open at once; deeper text is refused.
inline constexpr std::size_t kMaxDepth = 256;
// The largest text either reader takes (a programming reply is a few megabytes).
inline constexpr std::size_t kMaxTextBytes = 256u * 1024u * 1024u;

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
inline bool needsDecoding(std::string_view text)
{
    return text.find('&') != std::string_view::npos;
}

// Space, tab, line feed, vertical tab, form feed, carriage return.
bool isSpace(unsigned char c);
bool isOnlySpace(std::string_view text);
bool isAlnum(unsigned char c);

// Characters of a tag name: letters, digits and ":", and "_" when allowed.
bool isNameChar(unsigned char c, bool allowUnderscore);

// Calls found(name, rawValue) for every name of letters and digits that is immediately
// followed by "=", a quote, a value and the same quote, in the order found. The value is
// not decoded.
template <typename Found>
void scanAttributes(std::string_view args, Found&& found)
{
    const char* s = args.data();
    const std::size_t n = args.size();
    std::size_t resume = 0;  // a name cannot reach back before the last match
    std::size_t i = 0;
    while (i < n) {
        const void* hit = std::char_traits<char>::find(s + i, n - i, '=');
        if (!hit)
            return;
        std::size_t eq = static_cast<const char*>(hit) - s;
        i = eq + 1;
        if (eq == resume || !isAlnum(static_cast<unsigned char>(s[eq - 1])) || eq + 1 >= n)
            continue;
        char quote = s[eq + 1];
        if (quote != '"' && quote != '\'')
            continue;
        const void* close = std::char_traits<char>::find(s + eq + 2, n - eq - 2, quote);
        if (!close)
            continue;
        std::size_t end = static_cast<const char*>(close) - s;
        std::size_t nameStart = eq - 1;
        while (nameStart > resume && isAlnum(static_cast<unsigned char>(s[nameStart - 1])))
            --nameStart;
        found(args.substr(nameStart, eq - nameStart), args.substr(eq + 2, end - eq - 2));
        resume = end + 1;
        i = end + 1;
    }
}

} // namespace xmltext
