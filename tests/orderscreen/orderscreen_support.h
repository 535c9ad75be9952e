#pragma once
// What the order-screen tests share: a screen on virtual time in portrait or landscape,
// fresh Globals, the order screen built as start-up builds it, the sample till's
// programming, and taps on what a user would touch.
#include "app/hardwarekeys.h"
#include "app/screenshell.h"
#include "app/sharedstate.h"
#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "device/harness.h"
#include "device/widgets.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"
#include "orderscreen/infoarea.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "orderscreen/salewindow.h"
#include "orderscreen/screenobjects.h"
#include "sale/sale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostest {

enum class Shape { Portrait, Landscape };

struct ScreenCase {
    Shape shape = Shape::Portrait;
    bool modern = true;
};

inline std::string describe(const ScreenCase& c)
{
    return std::string(c.shape == Shape::Portrait ? "Portrait" : "Landscape") + (c.modern ? "Modern" : "Classic");
}

inline std::string caseName(const ::testing::TestParamInfo<ScreenCase>& info)
{
    return describe(info.param);
}

inline void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << describe(c);
}

inline const ScreenCase kAllCases[] = {
    { Shape::Portrait, true }, { Shape::Portrait, false }, { Shape::Landscape, true }, { Shape::Landscape, false }
};

inline std::string sampleFile(const std::string& name)
{
    auto text = dev::readWholeFile(std::filesystem::path(VARNOY_SOURCE_DIR) / "tools/sampletill/data" / name);
    return text ? *text : std::string();
}

inline XmlNodePtr parseXml(const std::string& text)
{
    auto r = comms::replyReader().ParseXmlText(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : XmlNodePtr();
}

// The screen, the state and the order screen as start-up leaves them.
class OrderScreen {
public:
    // Like a handset, the screen starts upright and is then turned when landscape is wanted.
    explicit OrderScreen(Shape shape = Shape::Portrait, bool modern = true, bool build = true)
        : h(options())
    {
        lib::resetPrinting();
        lib::setConsole([this](const std::string& line) { console.push_back(line); });
        NewGlobalData();
        Globals.bEnableModernUI = modern;
        Globals.newStyleButtons = modern;
        app::resetSharedState();
        resetSale();
        resetKeyListeners();
        chooseKeyTable("Win");
        dlgs::setListChainEnd({});
        dlgs::load();
        salewindow::load();
        kb::load();
        Keyboard = kb::NewKeyboardBuilder();
        MA::load();
        menubar::load();
        infoArea::load();
        dev::platform().events().orientation.add(onResizeByOrientation);
        dev::platform().screen().addResizeListener(onResizeByWindow);
        if (build)
            buildScreen();
        if (shape == Shape::Landscape)
            turn(Shape::Landscape);
    }

    void turn(Shape shape)
    {
        if (shape == Shape::Landscape)
            h.setWindowSize(480, 320);
        else
            h.setWindowSize(320, 480);
        h.advance(5);
    }
    ~OrderScreen()
    {
        dlgs::killDialogs();
        dlgs::UnShowMessage();
        Globals.dialogStack.clear();
        dlgs::setListChainEnd({});
        resetKeyListeners();
        menubar::destroyMenuBar();
        lib::destroyAndClear(GroupsGroup);
        lib::destroyAndClear(g_tKeyboard);
        lib::destroyAndClear(g_backButton);
        lib::destroyAndClear(pendingBanner);
        kb::destroyFloatingMenuToolbar();
        salewindow::load();
        infoArea::load();
        g_tOrderScreen.saleWindow.reset();
        resetProgramming();
        resetSale();
        lib::setConsole(nullptr);
        lib::resetPrinting();
    }

    // initApp's screen steps, in its order.
    void buildScreen()
    {
        setOrientationStuff();
        createMainScrollView();
        g_backButton = doBackButton();
        g_tOrderScreen.menuBarGroup = menubar::createMenuBar();
        salewindow::DrawSaleWindow();
        orderWindows();
        h.advance(5);
    }

    // The sample till's groups, products, lists, fixed characters and clerks, then the
    // full refresh a sync ends with.
    void loadProgramming(bool refreshScreen = true)
    {
        g_tGroups = groupsFromReply(*parseXml(sampleFile("ProductGroups.xml")));
        tPLUTable plus;
        addProductsFromReply(*parseXml(sampleFile("ProductsInGroups.xml")), plus);
        addProductsFromReply(*parseXml(sampleFile("ProductsInLists.xml")), plus);
        g_tPLUs = plus;
        g_tListPLUs = listPLUsFromReply(*parseXml(sampleFile("ListPLUs.xml")));
        g_tFixedCharacters = fixedCharactersFromReply(*parseXml(sampleFile("FixedCharacter.xml")));
        g_tClerks = clerksFromReply(*parseXml(sampleFile("Clerks.xml")));
        g_tSetMenus = setMenusFromReply(*parseXml(sampleFile("SetMenus.xml")));
        if (refreshScreen) {
            refresh();
            h.advance(5);
        }
    }

    // A clerk signed on, so products can be sold.
    void signOn(int clerk = 1)
    {
        Globals.nCurrentClerk = clerk;
        infoArea::update();
    }

    void tap(dev::Point p)
    {
        h.tap(p);
        h.advance(1);
    }
    void tap(const dev::DisplayObject& o) { tap(dev::ScreenHarness::centreOf(o)); }

    // Button `menu` of the menu bar, counted from 0 as the bar holds them.
    void tapBar(int menu)
    {
        auto* bar = dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get());
        ASSERT_NE(bar, nullptr);
        auto* button = bar->child(static_cast<std::size_t>(menu));
        ASSERT_NE(button, nullptr) << "no menu " << menu;
        tap(*button);
    }
    // The visible menu button of that name.
    void tapButton(const std::string& name)
    {
        for (auto* b : MA::findButtons(name))
            if (b->isVisible() && b->parent() && b->parent()->isVisible()) {
                tap(*b);
                return;
            }
        FAIL() << "no visible button " << name;
    }
    // Keys of the number pad on top: digits, 'K' for OK, 'E' for ESC.
    // Taps the keys; then, unless told not to, lets the pad's own timers run.
    void typeOnPad(const std::string& keys, bool settle = true)
    {
        for (char c : keys) {
            ASSERT_FALSE(Globals.currentDialogs.empty()) << "no pad for " << c;
            const std::string name = c == 'K' ? "key:OK" : c == 'E' ? "key:ESC" : std::string("key:") + c;
            dev::DisplayObject* key = Globals.currentDialogs.back()->findByName(name);
            ASSERT_NE(key, nullptr) << name;
            tap(*key);
        }
        if (settle)
            h.advance(300);
    }

    // A key of the open level (or of the group page) by its label.
    dev::Text* keyLabel(const std::string& text)
    {
        return h.findText(text);
    }
    void tapKey(const std::string& text)
    {
        dev::Text* label = keyLabel(text);
        ASSERT_NE(label, nullptr) << "no key \"" << text << "\"";
        tap(*label);
    }

    // The keys of a page (key groups holding a touch target or a filler), in slot order.
    static std::vector<dev::DisplayObject*> keysOf(const DisplayRef& page)
    {
        std::vector<dev::DisplayObject*> keys;
        auto* view = dynamic_cast<dev::ScrollView*>(page.get());
        if (!view)
            return keys;
        for (const auto& child : view->content().children())
            if (dynamic_cast<dev::Group*>(child.get()))
                keys.push_back(child.get());
        return keys;
    }

    long consoleIndexOf(const std::string& text) const
    {
        for (std::size_t i = 0; i < console.size(); ++i)
            if (console[i].find(text) != std::string::npos)
                return static_cast<long>(i);
        return -1;
    }

    bool docExists(const std::string& name) const { return dev::files().exists(dev::Folder::Documents, name); }
    std::string readDoc(const std::string& name) const
    {
        auto text = dev::files().read(dev::Folder::Documents, name);
        return text ? *text : std::string();
    }

    // A PNG for a person to look at, when a renderer is installed.
    void snapshot(const std::string& name)
    {
        if (!dev::sceneRenderer())
            return;
        const auto dir = std::filesystem::path(VARNOY_BINARY_DIR) / "screens";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(h.renderPng(dir / (name + ".png"), 2).ok());
    }

    dev::ScreenHarness h;
    std::vector<std::string> console;

private:
    static dev::HarnessOptions options()
    {
        dev::HarnessOptions o;
        o.resources = std::filesystem::path(VARNOY_SOURCE_DIR) / "resources";
        return o;
    }
};

// A parameterised test over both looks and both orientations.
class OrderScreenTest : public ::testing::TestWithParam<ScreenCase> {
protected:
    OrderScreenTest() : s(GetParam().shape, GetParam().modern) {}
    bool landscape() const { return GetParam().shape == Shape::Landscape; }
    bool modern() const { return GetParam().modern; }
    OrderScreen s;
};

} // namespace ostest
