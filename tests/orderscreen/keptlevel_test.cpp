// A closed level's keys are kept and shown again when the level opens with nothing they
// show changed; any change they show builds them anew. Painted keys come from pictures the
// painter keeps, which must follow every change too.
#include "orderscreen_support.h"
#include "orderscreen/screenobjects.h"

#include "device/scenedump.h"

#include <functional>

#ifdef VARNOY_WITH_QT
#include "device/qt/scenepainter.h"

#include <QImage>
#endif

namespace {

using namespace ostest;

// The address of the open level's first key, or null when there are no keys. The tests compare it
// across a closing and an opening: the same address means the kept keys came back, another means
// they were built anew.
dev::DisplayObject* firstKey()
{
    const auto keys = OrderScreen::keysOf(g_tKeyboard);
    return keys.empty() ? nullptr : keys.front();
}

// The open level's keys as a scene dump, and the dump of the same level built anew.
std::pair<std::string, std::string> shownAndFresh(int level)
{
    // The order matters: the level on show is dumped before it is closed, and the kept keys are
    // forgotten before the level opens again, or the second dump would merely show them once more.
    // The level is left open with new keys, so look up labels and keys again after calling this.
    const std::string shown = dev::dumpScene(*g_tKeyboard);
    kb::unshowKeyboard(true);
    kb::forgetKeptLevel();
    kb::showKeyBoardLevel(level);
    return { shown, dev::dumpScene(*g_tKeyboard) };
}

// The index is a console size taken earlier and must not exceed the present one. Lines written
// before that moment are left out, so a message from an earlier opening can't satisfy a check on a
// later one.
std::vector<std::string> linesSince(const OrderScreen& s, std::size_t from)
{
    return { s.console.begin() + static_cast<std::ptrdiff_t>(from), s.console.end() };
}

TEST(KeptLevels, ALevelOpenedAgainShowsTheSameKeysWhichStillSell)
{
    OrderScreen s;
    s.loadProgramming();
    s.signOn();
    s.tapKey("Draught");
    dev::DisplayObject* key = firstKey();
    ASSERT_NE(key, nullptr);
    kb::PressBackButton();
    s.h.advance(5);
    EXPECT_TRUE(GroupsGroup->isVisible());
    // Taken after the level has closed, so that the lines searched below are those of the second
    // opening.
    const std::size_t from = s.console.size();
    s.tapKey("Draught");
    EXPECT_EQ(firstKey(), key) << "the kept keys, not new ones";
    const auto lines = linesSince(s, from);
    // The four keys are Draught's products; the five fillers are one row of the portrait grid,
    // which is five keys across.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Keyboard level 1 shown again as built: 4 keys and 5 fillers") != std::string::npos;
    }));
    EXPECT_FALSE(GroupsGroup->isVisible());
    // The same address proves only that the objects were kept; this tap shows that their touch
    // handling came back with them.
    s.tapKey("Wrenfield Pale");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1) << "the kept keys' touches still sell";
    EXPECT_EQ(g_tCurrentSale.tItems[0].number, 101);
    const auto [shown, fresh] = shownAndFresh(1);
    EXPECT_EQ(shown, fresh);
}

// A key held down when its level closed, and a level scrolled down, come back as a level
// built anew shows: every key released, at the top.
TEST(KeptLevels, AKeptLevelComesBackReleasedAndAtTheTop)
{
    OrderScreen s;
    s.loadProgramming();
    s.signOn();
    s.tapKey("Mains");
    auto* page = dynamic_cast<dev::ScrollView*>(g_tKeyboard.get());
    ASSERT_NE(page, nullptr);
    const dev::Text* label = s.h.findText("Sirloin Steak");
    ASSERT_NE(label, nullptr);
    // The touch begins but isn't ended before the level closes, so the key goes away while it is
    // still held.
    s.h.touch(dev::TouchPhase::Began, dev::ScreenHarness::centreOf(*label));
    page->scrollTo({ 0, 25 });
    // A dump of the disturbed level. If it matched the fresh one, the closing comparison would say
    // nothing about the reset.
    const std::string pressed = dev::dumpScene(*g_tKeyboard);
    kb::unshowKeyboard(true);
    // The finger is lifted while the level is closed, so the held key is off the stage when the
    // touch ends.
    s.h.touch(dev::TouchPhase::Ended, { 5, 5 });
    s.h.advance(5);
    // The level number is read back from Globals, so this relies on unshowKeyboard(true) leaving
    // nCurrentScreen set.
    kb::showKeyBoardLevel(*Globals.nCurrentScreen);
    EXPECT_EQ(g_tKeyboard.get(), page) << "nothing the keys show changed";
    EXPECT_EQ(page->scrollOffset().y, 0);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0) << "a touch that ended off the stage sells nothing";
    const auto [shown, fresh] = shownAndFresh(*Globals.nCurrentScreen);
    EXPECT_NE(pressed, fresh) << "the key did show pressed";
    EXPECT_EQ(shown, fresh);
}

TEST(KeptLevels, AnythingTheKeysShowThatChangedBuildsThemAnew)
{
    struct Change {
        const char* what;
        std::function<void(OrderScreen&)> setup;  // before the programming loads
        std::function<void(OrderScreen&)> apply;  // while the level is closed
    };
    auto none = [](OrderScreen&) {};
    // The rounded corners, gradient and label alignment cases start from here, so the look is the
    // same at both openings and the one setting is what differs.
    auto classic = [](OrderScreen&) {
        Globals.bEnableModernUI = false;
        Globals.newStyleButtons = false;
    };
    // Product 102 starts with the figure 3 on its key. The cases that use this then turn it into 2
    // or empty the list.
    auto stockShown = [](OrderScreen&) {
        Globals.updateStockRegularly = true;
        Globals.showStockBelowMinimum = true;
        g_tOutOfStockProducts = { { 102, tStockInfo { false, false, 5, 3 } } };
    };
    const Change changes[] = {
        { "a sync renames a product", none,
          [](OrderScreen&) {
              tPLUTable plus = *g_tPLUs;
              plus[101].Name = "Wrenfield Amber";
              g_tPLUs = plus;
          } },
        { "a sync gives a key another colour", none,
          [](OrderScreen&) {
              // The first A0522D in the sample groups is replaced. If that text left the sample,
              // find would give npos and replace would throw std::out_of_range. The colour must
              // also show on level 1, since its dump is expected to change.
              std::string groups = sampleFile("ProductGroups.xml");
              groups.replace(groups.find("A0522D"), 6, "2E8B57");
              g_tGroups = groupsFromReply(*parseXml(groups));
          } },
        { "the classic look", none,
          [](OrderScreen&) {
              Globals.bEnableModernUI = false;
              Globals.newStyleButtons = false;
          } },
        { "rounded corners", classic, [](OrderScreen&) { Globals.pluButtonsRoundedCorners = true; } },
        { "a gradient", classic, [](OrderScreen&) { Globals.pluButtonsGradient = true; } },
        { "the label font size", none, [](OrderScreen&) { Globals.nKeyboardFontSize = 13; } },
        { "the label alignment", classic, [](OrderScreen&) { Globals.keyboardFontHorizontalAlignment = 3; } },
        { "the key height", none, [](OrderScreen&) { Globals.nButtonHeight = 52; } },
        { "the key colour when pressed", none,
          [](OrderScreen&) { Globals.colours.newstyleButtonBackgroundTouched = { 0.5, 0.1, 0.1, 1 }; } },
        { "the key body colour", none, [](OrderScreen&) { Globals.colours.newstyleButtonBackground = { 0.3, 0.3, 0.1, 1 }; } },
        { "the at-shift", none, [](OrderScreen&) { g_tCurrentSale.nCurrentAtShift = 2; } },
        { "a product goes out of stock", [](OrderScreen&) { Globals.updateStockRegularly = true; },
          [](OrderScreen&) { g_tOutOfStockProducts = { { 102, tStockInfo { false, true, 5, 3 } } }; } },
        { "the stock figure changes", stockShown,
          [](OrderScreen&) { g_tOutOfStockProducts = { { 102, tStockInfo { false, false, 5, 2 } } }; } },
        { "a product comes back into stock", stockShown, [](OrderScreen&) { g_tOutOfStockProducts.clear(); } },
        { "the screen turns", none, [](OrderScreen& s) { s.turn(Shape::Landscape); } },
    };
    for (const Change& change : changes) {
        OrderScreen s;
        change.setup(s);
        s.loadProgramming();
        s.tapKey("Draught");
        const dev::DisplayObject* before = firstKey();
        const std::string dumpBefore = dev::dumpScene(*g_tKeyboard);
        kb::unshowKeyboard(false);
        s.h.advance(5);
        change.apply(s);
        kb::showKeyBoardLevel(1);
        ASSERT_TRUE(g_tKeyboard) << change.what;
        // Three checks work together: a new address shows that the keys were rebuilt, equality
        // with a fresh build shows that nothing stale is left, and the difference from the former
        // dump shows that the change does reach the keys.
        EXPECT_NE(firstKey(), before) << change.what << ": the keys are built anew";
        const auto [shown, fresh] = shownAndFresh(1);
        EXPECT_EQ(shown, fresh) << change.what;
        // This case is recognised by its text, so rewording it in the table means rewording it
        // here.
        if (std::string(change.what) != "the key colour when pressed") {
            EXPECT_NE(shown, dumpBefore) << change.what << " shows on the keys";
            continue;
        }
        // That colour shows only while a key is held.
        const dev::Text* label = s.h.findText("Wrenfield Pale");
        ASSERT_NE(label, nullptr);
        // The label had to be found after shownAndFresh, which replaced the level's keys. The
        // touch stays down so that the face can be read in its pressed colour.
        s.h.touch(dev::TouchPhase::Began, dev::ScreenHarness::centreOf(*label));
        auto* face = dynamic_cast<dev::Shape*>(dynamic_cast<dev::Group*>(label->parent())->findByName("face"));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(std::get<dev::Color>(face->fill()), (dev::Color { 0.5, 0.1, 0.1, 1 }));
        // Cancelled instead of Ended, so that letting go isn't taken as a tap.
        s.h.touch(dev::TouchPhase::Cancelled, dev::ScreenHarness::centreOf(*label));
    }
}

TEST(KeptLevels, AnOpeningWritesOneLineForItsKeysNotLinesForEachKey)
{
    OrderScreen s;
    s.loadProgramming();
    const std::size_t from = s.console.size();
    kb::showKeyBoardLevel(5);
    const auto lines = linesSince(s, from);
    const std::size_t keys = OrderScreen::keysOf(g_tKeyboard).size();
    // The count includes fillers, and one portrait row of them is five, so more than five means
    // that product keys are there too.
    ASSERT_GT(keys, 5u);
    EXPECT_LT(lines.size(), 20u) << "a handful of lines, whatever the number of keys";
    // Counted instead of merely looked for: a level built twice for one opening would give 2 here.
    const long built = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Keyboard level 5 built: ") != std::string::npos;
    });
    EXPECT_EQ(built, 1);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("buildKey"), std::string::npos) << line;
        EXPECT_EQ(line.find("changing font size"), std::string::npos) << line;
    }
}

#ifdef VARNOY_WITH_QT
// The whole road: a level opened and painted, closed, changed, opened and painted again,
// by the one painter that keeps pictures of keys, against a painter that never saw it.
TEST(KeptLevels, APaintedLevelShowsEveryChangeOnItsNextFrame)
{
    struct Change {
        const char* what;
        const char* shows;  // a label the new frame must hold, or none
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "a sync renames a product", "Wrenfield Amber",
          [] {
              tPLUTable plus = *g_tPLUs;
              plus[101].Name = "Wrenfield Amber";
              g_tPLUs = plus;
          } },
        { "the classic look", nullptr,
          [] {
              Globals.bEnableModernUI = false;
              kb::RebuildKeyboard();
          } },
        { "a product goes out of stock", nullptr,
          [] {
              Globals.updateStockRegularly = true;
              g_tOutOfStockProducts = { { 102, tStockInfo { false, true, 5, 3 } } };
          } },
    };
    for (const Change& change : changes) {
        OrderScreen s;
        s.loadProgramming();
        s.tapKey("Draught");
        const double scale = 2;
        dev::qt::ScenePainter painter(dev::qt::installQtBackend());
        // Several frames give the painter the chance to keep pictures. The check after them
        // matters: with no pictures kept, nothing stale could show and the comparison below would
        // prove little.
        for (int frame = 0; frame < 3; ++frame)
            dev::qt::renderScreen(painter, s.h.screen(), scale);
        ASSERT_GT(painter.pictureCount(), 0u);
        const QImage before = dev::qt::renderScreen(painter, s.h.screen(), scale);
        kb::PressBackButton();
        s.h.advance(5);
        change.apply();
        kb::showKeyBoardLevel(1);
        s.h.advance(5);
        if (change.shows) {
            EXPECT_NE(s.h.findText(change.shows), nullptr) << change.what;
        }
        for (int frame = 0; frame < 3; ++frame) {
            const QImage after = dev::qt::renderScreen(painter, s.h.screen(), scale);
            // A new painter for each frame holds no pictures from earlier ones, so its image is
            // the reference for what the screen holds now.
            dev::qt::ScenePainter fresh(dev::qt::installQtBackend());
            EXPECT_TRUE(after == dev::qt::renderScreen(fresh, s.h.screen(), scale)) << change.what << ", frame " << frame;
            // Needed beside the equality above, which would also hold if the change had not
            // reached the screen at all.
            EXPECT_FALSE(after == before) << change.what << " shows, frame " << frame;
        }
    }
}
#endif

} // namespace
