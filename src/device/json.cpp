#include "device/json.h"

#include <optional>
#include <string_view>

namespace dev {

namespace {

// The offset of the bracket that opens a level beyond kMaxJsonDepth, found before the
// parser builds anything, so that no deep value ever exists to be walked.
std::optional<std::size_t> tooDeepAt(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > kMaxJsonDepth)
                return i;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace

Result<Json> parseJson(const std::string& text, JsonParseError* error)
{
    if (auto at = tooDeepAt(text)) {
        if (error) {
            error->position = *at + 1;
            error->message = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            error->tooDeep = true;
        }
        return Result<Json>::failure("JSON nested too deeply");
    }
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
