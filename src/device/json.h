#pragma once
// JSON for the app: nlohmann's, behind one name, with non-throwing helpers.
#include "device/result.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace dev {

using Json = nlohmann::ordered_json;

// Where and why a parse failed.
struct JsonParseError {
    std::size_t position = 0;  // byte offset, counted from 1
    std::string message;
};

// Parses text; malformed text is an error value, never an exception. When `error` is given
// it receives the position and the parser's message of a failure.
Result<Json> parseJson(const std::string& text, JsonParseError* error = nullptr);
// Encodes; invalid UTF-8 in strings is replaced rather than thrown on.
std::string encodeJson(const Json& value, int indent = -1);

} // namespace dev
