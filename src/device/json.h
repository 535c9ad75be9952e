#pragma once
// JSON for the app: nlohmann's, behind one name, with non-throwing helpers.
#include "device/result.h"

#include <nlohmann/json.hpp>
#include <string>

namespace dev {

using Json = nlohmann::ordered_json;

// Parses text; malformed text is an error value, never an exception.
Result<Json> parseJson(const std::string& text);
// Encodes; invalid UTF-8 in strings is replaced rather than thrown on.
std::string encodeJson(const Json& value, int indent = -1);

} // namespace dev
