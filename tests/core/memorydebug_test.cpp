/*
 * Checks the memory overlay, from its command line switch to its labels and graph, and the report
 * on tracked objects that still live. The switch has to be set before load(), which attaches
 * nothing while it is off. Time passes only through the harness, so each advance runs a known
 * number of frames and the labels, counters and graph can be compared exactly after it.
 */
#include "core/lib/lib.h"
#include "core/lib/memorydebug.h"
#include "device/display.h"
#include "device/harness.h"
#include "device/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MemoryOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib::setConsole([this](const std::string& line) { logged.push_back(line); });
    }
    // The overlay, its switch and the console are global and would carry over into the next test.
    // The console function also holds a pointer to this fixture, so it is replaced before the
    // fixture goes. TearDown runs ahead of the members' destructors, which means the screen still
    // exists when the overlay is unloaded.
    void TearDown() override
    {
        memorydebug::unload();
        memorydebug::bMemoryDebugging = false;
        lib::setConsole(lib::writeToStdout);
    }

    dev::ScreenHarness h;
    std::vector<std::string> logged;
};

TEST_F(MemoryOverlay, IsOffUnlessAskedForOnTheCommandLine)
{
    EXPECT_FALSE(dev::parseOptions({})->memoryOverlay);
    EXPECT_TRUE(dev::parseOptions({ "--memory-overlay" })->memoryOverlay);
}

TEST_F(MemoryOverlay, LoadedWithTheSwitchOffCreatesAndAttachesNothing)
{
    const std::size_t before = h.platform().screen().stage().numChildren();
    memorydebug::load();
    EXPECT_EQ(h.platform().screen().stage().numChildren(), before);
    EXPECT_FALSE(memorydebug::overlayState().attached);
    EXPECT_FALSE(h.platform().screen().framesRunning()) << "no frame runs for an overlay that is off";
}

TEST_F(MemoryOverlay, ShowsTheMemoryInUseAndGraphsEveryThirdFrame)
{
    memorydebug::bMemoryDebugging = true;
    // Three and a half times 1,048,576 bytes, which the label gives as 3.500MB.
    h.platform().setTextureMemoryBytes(3 * 1048576 + 524288);
    memorydebug::load();
    ASSERT_TRUE(memorydebug::overlayState().attached);

    h.advance(dev::Screen::kFrameInterval);
    auto state = memorydebug::overlayState();
    EXPECT_EQ(state.systemLabel.rfind("System Memory:  ", 0), 0u) << state.systemLabel;
    EXPECT_NE(state.systemLabel.find("KB Max "), std::string::npos) << state.systemLabel;
    EXPECT_EQ(state.textureLabel, "Texture Memory: 3.500MB Max 3.500MB");
    // The counter is the slot for the next sample and starts at 1.
    EXPECT_EQ(state.nSysCount, 1) << "the graph waits for the third frame";

    // Completes the third frame, which takes the first sample and moves both counters to 2.
    h.advance(2 * dev::Screen::kFrameInterval);
    state = memorydebug::overlayState();
    EXPECT_EQ(state.nSysCount, 2);
    EXPECT_EQ(state.nMemTexCount, 2);
    EXPECT_EQ(state.graphSegments, 0u) << "one sample per ring draws no segment yet";

    // The sixth frame brings the second sample, and a segment needs two. There are two rings,
    // hence two segments.
    h.advance(3 * dev::Screen::kFrameInterval);
    state = memorydebug::overlayState();
    EXPECT_EQ(state.nSysCount, 3);
    EXPECT_EQ(state.graphSegments, 2u) << "one line for each ring";

    // One more frame is enough here because the labels change with each frame, not with each
    // sample.
    h.platform().setTextureMemoryBytes(1048576);
    h.advance(dev::Screen::kFrameInterval);
    EXPECT_EQ(memorydebug::overlayState().textureLabel, "Texture Memory: 1.000MB Max 3.500MB") << "the maximum stays";
}

TEST_F(MemoryOverlay, RingsWrapAfterTheirLastSample)
{
    memorydebug::bMemoryDebugging = true;
    memorydebug::load();
    // One sample for every three frames, so nGraphWidth samples take three times as many frames.
    // After the last slot the counter returns to 1 and does not run past the ring.
    h.advance(3 * dev::Screen::kFrameInterval * memorydebug::nGraphWidth);
    EXPECT_EQ(memorydebug::overlayState().nSysCount, 1) << "300 samples bring the slot back to the first";
    h.advance(3 * dev::Screen::kFrameInterval);
    EXPECT_EQ(memorydebug::overlayState().nSysCount, 2);
}

TEST_F(MemoryOverlay, ReportsTrackedObjectsThatStillLive)
{
    auto kept = dev::newText(&h.platform().screen().stage(), { .text = "Total" });
    auto gone = dev::newGroup(nullptr);
    memorydebug::trackObject(kept);
    memorydebug::trackObject(gone);
    // The group has no parent, so this handle is its only owner. The object must die here although
    // it is tracked, which shows that tracking does not keep objects alive.
    gone.reset();
    memorydebug::checkUnreferencedObjects();
    std::vector<std::string> alive;
    // The console may hold other lines as well, so only the reports of living objects are picked
    // out. The index is the order of tracking, counted from 1.
    for (const auto& line : logged)
        if (line.find("is still alive") != std::string::npos)
            alive.push_back(line);
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_NE(alive[0].find("Object at index 1 is still alive Total"), std::string::npos) << alive[0];
}

} // namespace
