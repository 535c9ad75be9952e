/*
 * Checks how key events are routed to the listener slots for digits, letters, enter and back. The
 * fixture fills each slot with a recorder, and a test picks a key table, sends events and compares
 * what was recorded.
 */
#include "app/hardwarekeys.h"

#include "support/appfixture.h"

#include <gtest/gtest.h>

namespace {

class HardwareKeys : public testsupport::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        resetKeyListeners();
        // Each recorder notes its slot and key in one list, so a test sees both the order and any
        // unexpected call.
        g_NumberListener = [this](const std::string& k) { got.push_back("digit " + k); return true; };
        g_AlphaListener = [this](const std::string& k) { got.push_back("letter " + k); return true; };
        g_EnterListener = [this] { got.push_back("enter"); return true; };
        g_BackListener = [this] { got.push_back("back"); return true; };
    }
    void TearDown() override
    {
        // The listeners hold this fixture's pointer, so they must be gone before it is.
        resetKeyListeners();
        AppFixture::TearDown();
    }

    static dev::KeyEvent up(int code, std::string name = "", bool shift = false)
    {
        return { .phase = dev::KeyPhase::Up, .keyName = std::move(name), .nativeKeyCode = code, .shift = shift };
    }

    std::vector<std::string> got;
};

TEST_F(HardwareKeys, AndroidCodesReachTheirSlots)
{
    chooseKeyTable("Android");
    struct Case {
        dev::KeyEvent event;
        std::string handled;  // "" when no slot is called
    };
    // Two codes may share a slot, as 8 and 145 do for digit 1. Shift changes a letter to upper
    // case but leaves a digit alone.
    const Case cases[] = {
        { up(8), "digit 1" },           { up(145), "digit 1" },       { up(29), "letter a" },
        { up(29, "a", true), "letter A" }, { up(8, "1", true), "digit 1" }, { up(66), "enter" },
        { up(160), "enter" },           { up(4, "back"), "back" },    { up(17), "" },
        { up(62), "" },                 { up(131), "" },
    };
    for (const auto& c : cases) {
        got.clear();
        // The release is consumed even when no slot is called, as with code 17.
        EXPECT_TRUE(onKeyEvent(c.event)) << c.event.nativeKeyCode;
        EXPECT_EQ(got, c.handled.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.handled })
            << c.event.nativeKeyCode;
    }
}

TEST_F(HardwareKeys, WindowsCodesServeEveryOtherPlatform)
{
    chooseKeyTable("Linux");
    EXPECT_NE(consoleIndexOf("WARNING: keyboard input may not work"), -1);
    onKeyEvent(up(97));
    onKeyEvent(up(65));
    onKeyEvent(up(13));
    onKeyEvent(up(107));
    // Four releases but three entries: code 107 reaches no slot.
    EXPECT_EQ(got, (std::vector<std::string> { "digit 1", "letter a", "enter" }));
    // Cleared so that the first table's warning cannot be taken for one from "Win".
    console.clear();
    chooseKeyTable("Win");
    EXPECT_EQ(consoleIndexOf("WARNING"), -1);
}

TEST_F(HardwareKeys, KeyDownIsNeverConsumed)
{
    chooseKeyTable("Android");
    dev::KeyEvent down = up(8);
    down.phase = dev::KeyPhase::Down;
    EXPECT_FALSE(onKeyEvent(down));
    EXPECT_TRUE(got.empty());
}

TEST_F(HardwareKeys, DefaultSlotsDoNothingButTheReleaseIsStillConsumed)
{
    // Drops the recorders that SetUp installed, leaving the default slots.
    resetKeyListeners();
    chooseKeyTable("Android");
    EXPECT_TRUE(onKeyEvent(up(8)));
    EXPECT_TRUE(onKeyEvent(up(4, "back")));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(keycodes::keyText(keycodes::android(), 999), "unknown key 999");
}

} // namespace
