#include "device/json.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Builds the value as nlohmann's own parser does (a repeated name keeps its first place and
// takes the last value), but finds a repeated name through an index once an object is
// large: the ordered object searches its names one by one, which made a file of many
// thousands of entries (a long message queue) quadratic to read.
class OrderedBuilder {
public:
    using Members = Json::object_t::Container;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name)
    {
        Level& level = m_levels.back();
        Members& members = *level.value->get_ptr<Json::object_t*>();
        if (members.size() == kIndexFrom && level.index.empty())
            for (std::size_t i = 0; i < members.size(); ++i)
                level.index.emplace(members[i].first, i);
        std::optional<std::size_t> at;
        if (!level.index.empty()) {
            if (auto found = level.index.find(name); found != level.index.end())
                at = found->second;
        } else {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].first == name) {
                    at = i;
                    break;
                }
        }
        if (!at) {
            at = members.size();
            if (members.size() >= kIndexFrom)
                level.index.emplace(name, *at);
            members.emplace_back(std::move(name), nullptr);
        }
        m_slot = &members[*at].second;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e)
    {
        m_errorAt = position;
        m_error = e.what();
        return false;
    }

    Json take() { return std::move(m_root); }
    std::size_t errorAt() const { return m_errorAt; }
    const std::string& error() const { return m_error; }

private:
    static constexpr std::size_t kIndexFrom = 16;

    struct Level {
        Json* value;
        std::unordered_map<std::string, std::size_t> index;
    };

    Json* place(Json&& v)
    {
        if (m_levels.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        Json* container = m_levels.back().value;
        if (container->is_array()) {
            container->get_ptr<Json::array_t*>()->push_back(std::move(v));
            return &container->get_ptr<Json::array_t*>()->back();
        }
        *m_slot = std::move(v);
        return m_slot;
    }
    bool put(Json&& v)
    {
        place(std::move(v));
        return true;
    }
    // A container's place in its parent stays put while it is open: nothing is added to
    // the parent until it closes.
    bool open(Json&& empty)
    {
        m_levels.push_back({ place(std::move(empty)), {} });
        return true;
    }
    bool close()
    {
        m_levels.pop_back();
        return true;
    }

    Json m_root;
    std::vector<Level> m_levels;
    Json* m_slot = nullptr;
    std::size_t m_errorAt = 0;
    std::string m_error;
};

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
        OrderedBuilder builder;
        if (Json::sax_parse(text, &builder))
            return builder.take();
        if (error) {
            error->position = builder.errorAt();
            error->message = builder.error();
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
