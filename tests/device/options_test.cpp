/*
 * Checks that parseOptions turns arguments into options and yields an empty result when a value is
 * unusable, while reportFramesMs inside a good result stays empty unless its flag was given.
 */
#include "device/options.h"

#include <gtest/gtest.h>

namespace {

TEST(Options, ReportFramesTakesMilliseconds)
{
    auto o = dev::parseOptions({ "--headless", "--report-frames", "8000" });
    ASSERT_TRUE(o);
    ASSERT_TRUE(o->reportFramesMs);
    EXPECT_EQ(*o->reportFramesMs, 8000);
    EXPECT_TRUE(o->headless);
    EXPECT_FALSE(dev::parseOptions({ "--headless" })->reportFramesMs);
}

TEST(Options, QuietIsAFlag)
{
    EXPECT_TRUE(dev::parseOptions({ "--quiet" })->quiet);
    EXPECT_FALSE(dev::parseOptions({ "--headless" })->quiet);
    EXPECT_NE(dev::optionsUsage().find("--quiet"), std::string::npos);
}

TEST(Options, ReportFramesRefusesAMissingOrBadValue)
{
    // An empty value, letters, trailing letters and a minus sign each fail the whole parse.
    for (const char* bad : { "", "abc", "12x", "-5" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(dev::parseOptions({ "--report-frames", bad }));
    }
    EXPECT_FALSE(dev::parseOptions({ "--report-frames" }));
}

} // namespace
