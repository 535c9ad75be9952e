#pragma once
// UI texts by number. Until the text table is in place every number reads as its
// placeholder, "langID " followed by the number.
#include <string>

namespace language {

inline std::string GetText(int id)
{
    return "langID " + std::to_string(id);
}

} // namespace language
