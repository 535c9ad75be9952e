#pragma once
// UTF-8 text helpers: lengths and positions count code points, not bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dev::utf8 {

bool isValid(std::string_view s);
// Number of code points; invalid bytes count one each.
std::size_t length(std::string_view s);
// Code points i to j (1-based, inclusive, negative counts from the end), as in the UI's text facility.
std::string sub(std::string_view s, long i, long j = -1);
// 1-based code-point position of needle at or after code point `from`, or 0.
std::size_t find(std::string_view s, std::string_view needle, std::size_t from = 1);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// Appends the UTF-8 encoding of a code point; false for values that are not scalar values.
bool append(std::string& out, std::uint32_t codePoint);
// Replaces invalid sequences with U+FFFD.
std::string sanitize(std::string_view s);
// Byte offset of the start of code point index (0-based); s.size() when past the end.
std::size_t byteOffset(std::string_view s, std::size_t index);

} // namespace dev::utf8
