#include "device/json.h"

namespace dev {

Result<Json> parseJson(const std::string& text)
{
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded())
        return Result<Json>::failure("malformed JSON");
    return j;
}

std::string encodeJson(const Json& value, int indent)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace dev
