/*
 * Text helpers for messages written as single lines of XML: escaping, picking values out of raw
 * text, number conversion and masking. The element and attribute readers scan the characters
 * directly without building a document, and return none when what they look for is missing or
 * malformed. Amounts and quantities are held as scaled integers, so no floating-point rounding
 * enters, and the quantity functions are the money ones fixed at two decimals. The functions share
 * no changing state, so they can be called in any order.
 */
#include "wire.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace sampletill {

namespace {

// The cast matters because std::isalnum is undefined for negative values, which bytes above 127
// become where char is signed.
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

// Picks one to four bytes by the size of the code point: 0xE9 becomes C3 A9 and 0x20AC becomes E2
// 82 AC. From 0x110000 up nothing is appended, which unescapeXml takes as an invalid reference.
void appendUtf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Position just after the start tag "<tag" with a following non-name character, or npos.
std::size_t findStartTag(std::string_view line, std::string_view tag, std::size_t from = 0)
{
    while (true) {
        const std::size_t lt = line.find('<', from);
        if (lt == std::string_view::npos)
            return lt;
        const std::size_t end = lt + 1 + tag.size();
        // The character after the name is checked so that a search for Item does not stop at
        // ItemList. A tag cut off at the end of the line still matches; the caller then finds no
        // closing bracket.
        if (line.compare(lt + 1, tag.size(), tag) == 0 && end <= line.size() && (end == line.size() || !isNameChar(line[end])))
            return end;
        from = lt + 1;
    }
}

} // namespace

// Line breaks become character references, so escaped text can never split a message over two
// lines. unescapeXml turns them back.
std::string escapeXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c;
        }
    }
    return out;
}

// Works in one pass and never rescans what it has replaced, so an escaped ampersand followed by
// "lt;" gives those characters and not a bracket. Anything it does not recognise is kept as
// written.
std::string unescapeXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // The longest reference needed, a six-digit hexadecimal code point, has its semicolon 9
        // places after the ampersand. A more distant one belongs to later text, so this ampersand
        // is literal.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        std::string replaced;
        if (name == "amp") replaced = "&";
        else if (name == "lt") replaced = "<";
        else if (name == "gt") replaced = ">";
        else if (name == "quot") replaced = "\"";
        else if (name == "apos") replaced = "'";
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // strtoul returns 0 for no digits and stops at the first bad character, so both cases
            // are checked here to keep them from passing as a code point.
            if (!digits.empty() && end && *end == '\0')
                appendUtf8(replaced, cp);
        }
        // Empty means an unknown name, bad digits or a code point out of range. Only the ampersand
        // is copied; the loop then copies the rest as ordinary text.
        if (replaced.empty()) {
            out += '&';
            continue;
        }
        out += replaced;
        i = semi;
    }
    return out;
}

// Returns the name without its bracket or attributes. The result is empty when there is no tag,
// and also when the first candidate has no name character after its bracket, as with a closing
// tag.
std::string rootTag(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size()) {
        i = line.find('<', i);
        if (i == std::string_view::npos)
            return "";
        // Steps over the XML declaration and other markup opening with a question or exclamation
        // mark, then searches on from there.
        if (i + 1 < line.size() && (line[i + 1] == '?' || line[i + 1] == '!')) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < line.size() && isNameChar(line[j]))
            ++j;
        return std::string(line.substr(i + 1, j - i - 1));
    }
    return "";
}

// The text comes back exactly as it stands, with references still escaped. A self-closing element
// gives an empty string, while a missing or unclosed one gives none, so callers can tell the two
// apart.
std::optional<std::string> rawElementText(std::string_view line, std::string_view tag)
{
    std::size_t at = findStartTag(line, tag);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t gt = line.find('>', at);
    if (gt == std::string_view::npos)
        return std::nullopt;
    if (gt > 0 && line[gt - 1] == '/')
        return std::string();
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t end = line.find(close, gt + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(gt + 1, end - gt - 1));
}

// Reads the first tag on the line only. The value is unescaped, and if a name occurs twice the
// first one wins.
std::optional<std::string> rawAttribute(std::string_view line, std::string_view name)
{
    std::size_t i = line.find('<');
    if (i == std::string_view::npos)
        return std::nullopt;
    ++i;
    while (i < line.size() && isNameChar(line[i]))
        ++i;
    // Attribute by attribute, so a name inside another attribute's value is never taken.
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const std::size_t nameStart = i;
        while (i < line.size() && isNameChar(line[i]))
            ++i;
        if (i == nameStart)
            return std::nullopt;  // '>' or '/': the start tag ends
        const std::string_view attrName = line.substr(nameStart, i - nameStart);
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size() || line[i] != '=')
            return std::nullopt;
        ++i;
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size() || (line[i] != '"' && line[i] != '\''))
            return std::nullopt;
        // The value runs to the same kind of quote that opened it, so the other kind may appear
        // inside.
        const char quote = line[i];
        const std::size_t end = line.find(quote, i + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        if (attrName == name)
            return unescapeXml(line.substr(i + 1, end - i - 1));
        i = end + 1;
    }
    return std::nullopt;
}

// Trims each line, which also drops carriage returns, skips blank ones and joins the rest.
std::string oneLine(std::string_view fileText)
{
    std::string out;
    std::size_t pos = 0;
    while (pos <= fileText.size()) {
        std::size_t nl = fileText.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = fileText.size();
        const std::string piece = trim(fileText.substr(pos, nl - pos));
        if (!piece.empty()) {
            // A space is added only where two pieces would otherwise run together, as between two
            // lines of text or between a tag name and an attribute on the next line. Next to a
            // bracket it would add text that was not there.
            if (!out.empty() && out.back() != '>' && piece.front() != '<')
                out += ' ';
            out += piece;
        }
        pos = nl + 1;
    }
    return out;
}

// Gives minor units, rounding halves away from zero: with two decimals "1.5" is 150, "1.005" is
// 101 and "-1.005" is -101. "5." and ".5" are accepted; a lone point, a comma or any trailing
// character gives none.
std::optional<long long> parseMoney(std::string_view text, int decimals)
{
    std::string t = trim(text);
    if (t.empty())
        return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        ++i;
    }
    long long whole = 0;
    bool digits = false;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
        // Tested before each further digit, so whole stays below about 10^12 and can still be
        // scaled by up to six decimals without overflow.
        if (whole > 100000000000LL)
            return std::nullopt;
        whole = whole * 10 + (t[i] - '0');
        digits = true;
    }
    long long frac = 0;
    int fracDigits = 0;
    int roundUp = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
            digits = true;
            if (fracDigits < decimals) {
                frac = frac * 10 + (t[i] - '0');
                ++fracDigits;
            } else if (fracDigits == decimals && roundUp == 0) {
                // The first surplus digit alone decides. Storing -1 for "down" marks the decision
                // as made, so with one decimal the 9 in "0.149" cannot round it up.
                roundUp = t[i] >= '5' ? 1 : -1;
            }
        }
    }
    if (!digits || i != t.size())
        return std::nullopt;
    long long scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    // Pads short fractions, so the 5 of "1.5" counts as 50 hundredths.
    while (fracDigits < decimals) {
        frac *= 10;
        ++fracDigits;
    }
    // Rounding is added to the combined value so that it carries: "1.999" gives 100 + 99 + 1 =
    // 200.
    long long value = whole * scale + frac + (roundUp > 0 ? 1 : 0);
    return negative ? -value : value;
}

std::string formatMoney(long long minor, int decimals)
{
    const bool negative = minor < 0;
    // Negating as unsigned keeps the smallest long long valid, whose positive value does not fit
    // the signed type.
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(minor) : static_cast<unsigned long long>(minor);
    unsigned long long scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    std::string out = std::to_string(v / scale);
    if (decimals > 0) {
        std::string frac = std::to_string(v % scale);
        // The remainder loses its leading zeros as a number, so they are put back: -5 with two
        // decimals becomes "-0.05".
        out += '.' + std::string(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
    }
    return negative ? "-" + out : out;
}

std::optional<long long> parseQuantity(std::string_view text)
{
    return parseMoney(text, 2);
}

std::string formatQuantity(long long hundredths)
{
    std::string s = formatMoney(hundredths, 2);
    // The point stops this loop, so 1000 goes from "10.00" to "10." and then "10", never to "1";
    // 150 becomes "1.5".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::optional<long long> parseInteger(std::string_view text)
{
    const std::string t = trim(text);
    // Eighteen characters always fit a long long, so std::stoll below cannot throw for range. A
    // leading plus sign is refused, unlike in parseMoney.
    if (t.empty() || t.size() > 18)
        return std::nullopt;
    std::size_t i = t[0] == '-' ? 1 : 0;
    if (i == t.size())
        return std::nullopt;
    for (std::size_t j = i; j < t.size(); ++j) {
        if (!std::isdigit(static_cast<unsigned char>(t[j])))
            return std::nullopt;
    }
    return std::stoll(t);
}

// Only the text is escaped. The code is placed in the attribute as given, so it must hold no
// character that needs escaping.
std::string failedReply(std::string_view text, std::string_view code)
{
    if (code.empty())
        return "<FAILEDERROR>" + escapeXml(text) + "</FAILEDERROR>";
    return "<FAILEDERROR error=\"" + std::string(code) + "\">" + escapeXml(text) + "</FAILEDERROR>";
}

std::string toHex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Taking each byte as unsigned keeps the shift from giving a negative index into the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Text that is all white space gives an empty string; the second loop stops where the first ended.
std::string trim(std::string_view text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

// Hides the content of every element whose start tag is written with the bare name, and keeps the
// tags themselves. The fixed row of asterisks does not reveal the length; with showLength the
// number of bytes is given instead.
std::string maskElement(std::string_view line, std::string_view tag, bool showLength)
{
    std::string out;
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = line.find(open, pos);
        if (at == std::string_view::npos)
            break;
        const std::size_t start = at + open.size();
        std::size_t end = line.find(close, start);
        const bool unclosed = end == std::string_view::npos;
        // Without a closing tag the rest of the line is treated as content, so a message cut short
        // does not show its value.
        if (unclosed)
            end = line.size();
        out.append(line.substr(pos, start - pos));
        out += showLength ? "(" + std::to_string(end - start) + " characters)" : "********";
        // The search resumes at the closing tag, which the next round or the final append copies.
        pos = end;
        if (unclosed)
            break;
    }
    out.append(line.substr(std::min(pos, line.size())));
    return out;
}

} // namespace sampletill
