#pragma once
// What the dialog tests share: a screen on virtual time with fresh Globals, a recorder of
// answers, and taps on what a user would touch (a label, a key, a row).
#include "app/hardwarekeys.h"
#include "core/settings/globaldata.h"
#include "device/harness.h"
#include "device/widgets.h"
#include "dlgs/dialogs.h"
#include "dlgs/onScreenKeyboard.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace dlgtest {

struct Answer {
    lib::Value result, Arg1, Arg2, Arg3;
};

// Collects every answer a dialog gives.
struct Recorder {
    std::vector<Answer> answers;
    std::function<void(const Answer&)> then;

    returnDetails details(lib::Value a1 = {}, lib::Value a2 = {}, lib::Value a3 = {})
    {
        returnDetails rd;
        rd.functionToCall = [this](const lib::Value& r, const lib::Value& x1, const lib::Value& x2,
                                   const lib::Value& x3) {
            answers.push_back({ r, x1, x2, x3 });
            if (then)
                then(answers.back());
        };
        rd.Arg1 = std::move(a1);
        rd.Arg2 = std::move(a2);
        rd.Arg3 = std::move(a3);
        return rd;
    }
    std::size_t count() const { return answers.size(); }
    const lib::Value& last() const { return answers.back().result; }
};

// Every test runs once in the modern look and once in the classic look.
class DialogTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        Globals = tGlobals();
        Globals.bEnableModernUI = GetParam();
        Globals.currentScreenWidth = h.screen().visibleArea().width;
        Globals.currentScreenHeight = h.screen().visibleArea().height;
        resetKeyListeners();
        chooseKeyTable("Win");
        dlgs::setListChainEnd({});
        dlgs::load();
    }
    void TearDown() override
    {
        dlgs::killDialogs();
        dlgs::UnShowMessage();
        Globals.dialogStack.clear();
        dlgs::setListChainEnd({});
        resetKeyListeners();
    }

    bool modern() const { return GetParam(); }
    dlgs::DialogRef top() const
    {
        return Globals.currentDialogs.empty() ? nullptr : Globals.currentDialogs.back();
    }
    int count() const { return Globals.nDialogsOnScreen; }

    // A text the user reads on screen, front-most first.
    dev::Text* text(const std::string& t) { return h.findText(t); }
    void tapText(const std::string& t)
    {
        dev::Text* found = text(t);
        ASSERT_NE(found, nullptr) << "no text \"" << t << "\" on screen";
        h.tap(dev::ScreenHarness::centreOf(*found));
    }
    // A named object of the newest dialog (number pad keys are "key:<name>").
    dev::DisplayObject* named(const std::string& name, const dlgs::DialogRef& in = nullptr)
    {
        auto d = in ? in : top();
        return d ? d->findByName(name) : nullptr;
    }
    void tapNamed(const std::string& name, const dlgs::DialogRef& in = nullptr)
    {
        dev::DisplayObject* o = named(name, in);
        ASSERT_NE(o, nullptr) << "no \"" << name << "\" in the dialog";
        h.tap(dev::ScreenHarness::centreOf(*o));
    }
    void typeOnPad(const std::string& keys, const dlgs::DialogRef& in = nullptr)
    {
        for (char c : keys)
            tapNamed(std::string("key:") + c, in);
    }
    // The number pad's field as shown.
    std::string padField(const dlgs::DialogRef& in = nullptr)
    {
        auto* t = dynamic_cast<dev::Text*>(named("numberField", in));
        return t ? t->text() : "<no field>";
    }
    // Taps a key of the on-screen keyboard by its label.
    void tapKey(const std::string& label)
    {
        auto kb = dlgs::osKeyboard();
        ASSERT_TRUE(kb) << "no keyboard";
        tKeyboardKey* key = kb->findKey(label);
        ASSERT_NE(key, nullptr) << "no key " << label;
        h.tap(dev::ScreenHarness::centreOf(*key));
    }
    void typeOnKeyboard(const std::string& labels)
    {
        for (char c : labels)
            tapKey(std::string(1, c));
    }
    dev::TableView* listView(const dlgs::DialogRef& in = nullptr)
    {
        return dynamic_cast<dev::TableView*>(named("list", in));
    }
    void tapRow(std::size_t index, const dlgs::DialogRef& in = nullptr)
    {
        dev::TableView* view = listView(in);
        ASSERT_NE(view, nullptr) << "no list";
        dev::Group* row = view->renderedRow(index);
        ASSERT_NE(row, nullptr) << "row " << index << " is not drawn";
        h.tap(dev::ScreenHarness::centreOf(*row));
    }
    // A hardware key as the shell hands it on: digits and "enter".
    void hardwareKey(const std::string& key)
    {
        AppKeyEventFor(key);
    }

    dev::ScreenHarness h;

private:
    void AppKeyEventFor(const std::string& key)
    {
        dev::KeyEvent e;
        e.phase = dev::KeyPhase::Up;
        e.keyName = key;
        e.nativeKeyCode = key == "enter" ? 13 : std::toupper(static_cast<unsigned char>(key[0]));
        onKeyEvent(e);
    }
};

inline std::string lookName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Modern" : "Classic";
}

} // namespace dlgtest
