#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace dev::base64 {

std::string encode(std::string_view data);
// Standard alphabet; white space is skipped; anything else invalid gives nothing.
std::optional<std::string> decode(std::string_view text);

} // namespace dev::base64
