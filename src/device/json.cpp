#include "device/json.h"

namespace dev {

Result<Json> parseJson(const std::string& text, JsonParseError* error)
{
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        if (error) {
            error->position = e.byte;
            error->message = e.what();
        }
        return Result<Json>::failure("malformed JSON");
    } catch (const std::exception& e) {
        if (error) {
            error->position = 0;
            error->message = e.what();
        }
        return Result<Json>::failure("malformed JSON");
    }
}

std::string encodeJson(const Json& value, int indent)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace dev
