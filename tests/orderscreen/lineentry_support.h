#pragma once
// The order screen for the line actions: menus that hold every line entry, the sample
// till's programming with its preset messages and kitchen-printer categories, a clerk
// signed on, and the user's side of the dialogs the actions open (the number pad, the list,
// the text entry, the alerts), each answered the way a user answers it.
#include "orderscreen_support.h"

#include "core/lib/journal.h"
#include "core/text/language.h"
#include "device/tableview.h"
#include "dlgs/onScreenKeyboard.h"
#include "orderscreen/screenobjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostest {

// The default Final and Order menus, and a Lines menu with the entries that are in no
// default menu (Discount Percent, PLU Number, Scan Barcode) beside the Misc ones.
inline constexpr const char* kLineMenus =
    R"([{"name":"Final","label":"Finish","text":"Final","image":"tick.png","order":[12,28,11,10,9,8,7]},)"
    R"({"name":"Order","label":"Order","text":"Order","image":"ToolBarIcon4","order":[21,20,19,18,17,16],"openBigSaleWindow":true},)"
    R"({"name":"Lines","label":"Lines","text":"Lines","image":"ToolBarIcon5","order":[30,29,27,26,25,24,23,22]}])";

class LineEntryTest : public ::testing::Test {
protected:
    LineEntryTest() : s(Shape::Portrait, true, false)
    {
        EXPECT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt", kLineMenus));
        s.buildScreen();
        journal::load();
        s.loadProgramming();
        g_tPresetMessages = presetMessagesFromReply(*parseXml(sampleFile("PresetMessages.xml")));
        g_tKPCategories = kpCategoriesFromReply(*parseXml(sampleFile("KPCategories.xml")));
        Globals.nProtocolInUse = 3.3;
        s.signOn();
    }

    // Presses a catalogue entry as a user does: its menu first when that sidebar is shut.
    void press(const std::string& name)
    {
        menubar::tSideBarButton* button = entry(name);
        ASSERT_NE(button, nullptr) << "no entry " << name;
        for (std::size_t k = 0; k < g_tToolBars.size(); ++k) {
            if (g_tToolBars[k].get() == button->parent() && !g_tToolBars[k]->isVisible()) {
                auto* bar = dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get());
                s.tap(*bar->child(k + 1));
            }
        }
        s.tap(*button);
        s.h.advance(50);
    }
    static menubar::tSideBarButton* entry(const std::string& name)
    {
        auto found = MA::findButtons(name);
        return found.empty() ? nullptr : found.back();
    }

    static void sell(long long plu)
    {
        tAddToSaleArgs a;
        a.thingToAdd = static_cast<double>(plu);
        a.szType = tLineKind::PLU;
        AddToSale(a);
    }
    static void select(int position) { Globals.nSelectedItem = position + g_tOldCheckItems.nNumOfLines; }
    static std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const auto& l : g_tCurrentSale.tItems)
            out.push_back(l.name);
        return out;
    }
    static const tSaleItem& line(int position) { return g_tCurrentSale.line(position); }

    // ---- the dialogs ----

    static dlgs::DialogRef top() { return Globals.currentDialogs.empty() ? nullptr : Globals.currentDialogs.back(); }
    static std::string topId() { return top() ? top()->ID : std::string(); }
    void tapNamed(const std::string& name)
    {
        dev::DisplayObject* o = top() ? top()->findByName(name) : nullptr;
        ASSERT_NE(o, nullptr) << "no \"" << name << "\" in " << topId();
        s.tap(*o);
    }
    // Types on the number pad and presses OK; "ESC" presses ESC instead.
    void pad(const std::string& digits)
    {
        ASSERT_EQ(topId(), dlgs::kNumberPadDialogId);
        if (digits == "ESC")
            return tapNamed("key:ESC");
        for (char c : digits)
            tapNamed(std::string("key:") + c);
        tapNamed("key:OK");
    }
    dev::TableView* listView() { return top() ? dynamic_cast<dev::TableView*>(top()->findByName("list")) : nullptr; }
    // The rows of the list on screen, as shown.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        dev::TableView* view = listView();
        for (std::size_t i = 0; view && i < view->renderedRowCount(); ++i) {
            std::string text;
            for (const auto& child : view->renderedRow(i)->children())
                if (auto* t = dynamic_cast<dev::Text*>(child.get()); t && !t->text().empty())
                    text = t->text();
            out.push_back(text);
        }
        return out;
    }
    // Touches the row that shows the text and presses OK.
    void pick(const std::string& text)
    {
        ASSERT_EQ(topId(), dlgs::kListDialogId);
        const auto shown = rows();
        const auto at = std::find(shown.begin(), shown.end(), text);
        ASSERT_NE(at, shown.end()) << "no row " << text;
        s.tap(*listView()->renderedRow(static_cast<std::size_t>(at - shown.begin())));
        s.h.advance(200);
        tapNamed("button:" + language::get(71));
    }
    void cancelList()
    {
        ASSERT_EQ(topId(), dlgs::kListDialogId);
        tapNamed("button:" + language::get(72));
    }
    // Types the text into the text entry and presses the keyboard's OK, or its CANCEL.
    void type(const std::string& text, const std::string& key = "OK")
    {
        ASSERT_EQ(topId(), dlgs::kEnterTextDialogId);
        dlgs::osKeyboard()->setText(text);
        tKeyboardKey* k = dlgs::osKeyboard()->findKey(key);
        ASSERT_NE(k, nullptr) << key;
        s.tap(*k);
    }
    static std::string alertText()
    {
        auto a = dlgs::topAlert();
        return a ? a->message : std::string("<no alert>");
    }
    void dismiss()
    {
        ASSERT_NE(dlgs::topAlert(), nullptr);
        dlgs::releaseAlertButton(dlgs::topAlert(), 1);
        s.h.advance(300);
    }

    OrderScreen s;
};

} // namespace ostest
