#pragma once
// JSON for the app: nlohmann's, behind one name, with non-throwing helpers.
#include "device/result.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace dev {

using Json = nlohmann::ordered_json;

// The deepest nesting of lists and objects that any JSON the app reads may hold. What the
// terminal writes nests a few levels; the bound keeps every walk over a value (encoding,
// copying, comparing) far from the end of the stack, whoever wrote the text.
inline constexpr std::size_t kMaxJsonDepth = 100;

// Where and why a parse failed.
struct JsonParseError {
    std::size_t position = 0;  // byte offset, counted from 1
    std::string message;
    bool tooDeep = false;      // well formed or not, it nests deeper than kMaxJsonDepth
};

// Parses text; malformed text, and text nested deeper than kMaxJsonDepth, is an error
// value, never an exception. When `error` is given it receives the position and the
// parser's message of a failure.
Result<Json> parseJson(const std::string& text, JsonParseError* error = nullptr);
// Encodes; invalid UTF-8 in strings is replaced rather than thrown on.
std::string encodeJson(const Json& value, int indent = -1);

} // namespace dev
