#pragma once
// Small text helpers for the till protocol: XML escaping, lenient tag scanning, money and
// quantities as the wire writes them, hex text.
#include <optional>
#include <string>
#include <string_view>

namespace sampletill {

std::string escapeXml(std::string_view text);
// Entity and character references back to text (the five named ones, &#N; and &#xH;).
std::string unescapeXml(std::string_view text);

// The name of the first element of a line ("SENDSALE" for "<SENDSALE>..."), "" if none.
std::string rootTag(std::string_view line);
// The raw text between the first <tag ...> and the next </tag>, without parsing, for
// requests that are not well-formed XML as sent. Empty when absent.
std::optional<std::string> rawElementText(std::string_view line, std::string_view tag);
// The value of name="..." or name='...' inside the first start tag of the line.
std::optional<std::string> rawAttribute(std::string_view line, std::string_view name);

// A data file as one reply line: each line's surrounding blanks are dropped and the lines
// are joined, with one blank where neither side is a tag boundary.
std::string oneLine(std::string_view fileText);

// Money in minor units; text with the given number of decimals, blanks allowed around it.
std::optional<long long> parseMoney(std::string_view text, int decimals);
std::string formatMoney(long long minor, int decimals);
// Quantities in hundredths ("2.00" -> 200); written in their shortest form ("2", "1.5").
std::optional<long long> parseQuantity(std::string_view text);
std::string formatQuantity(long long hundredths);
std::optional<long long> parseInteger(std::string_view text);

// The till's refusal: <FAILEDERROR error="CODE">text</FAILEDERROR>, the code left out when empty.
std::string failedReply(std::string_view text, std::string_view code = "");

std::string toHex(std::string_view bytes);
std::string upper(std::string_view text);
std::string trim(std::string_view text);

// Replaces the text of every <tag>...</tag> so logs never show it; used for the socket
// password and for Base64 file data that may carry it.
std::string maskElement(std::string_view line, std::string_view tag, bool showLength);

} // namespace sampletill
