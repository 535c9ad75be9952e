#pragma once
// Readable names for the cases of parameterised tests: a test's name is made from the
// case's own text, so every case reads in the list of tests and in the results.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testing_support {

// Letters and digits kept, every other run of characters one '_'; never empty.
inline std::string testName(std::string_view text)
{
    std::string name;
    bool gap = false;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            if (gap && !name.empty())
                name += '_';
            name += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? "empty" : name;
}

// The name generator for cases that carry a `label`.
struct ByLabel {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return testName(info.param.label);
    }
};

} // namespace testing_support
