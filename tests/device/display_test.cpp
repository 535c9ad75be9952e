/*
 * Builds small trees of display objects and checks their geometry, order, ownership, repaint
 * requests and text dump. Bounds run from an object's own frame through its parents' position,
 * rotation and scale to content coordinates. Parents hold their children by shared pointer while a
 * child only refers back to its parent, so several tests check what remains when either side goes.
 * Tests that need a stage, a screen or resource files make a ScreenHarness; the others work on
 * objects that are on no stage.
 */
#include "device/display.h"
#include "device/harness.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace dev;

namespace {

// Compares with a tolerance because a turn goes through sine and cosine, which leave tiny errors
// in values such as those for 90 degrees.
void expectRect(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

// Lists the names in drawing order, the rearmost child first, so toBack puts a name at the start
// and toFront at the end.
std::vector<std::string> childNames(const Group& g)
{
    std::vector<std::string> names;
    for (const auto& c : g.children())
        names.push_back(c->name());
    return names;
}

struct BoundsCase {
    const char* what;
    Point anchor;
    double rotation;
    Point scale;
    Rect expected;
};

// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// BoundsCase. Failures then show the case's words rather than its raw bytes.
void PrintTo(const BoundsCase& c, std::ostream* os)
{
    *os << c.what;
}

class ContentBounds : public ::testing::TestWithParam<BoundsCase> {};

} // namespace

TEST_P(ContentBounds, FollowAnchorRotationAndScaleThroughTheParent)
{
    const BoundsCase& c = GetParam();
    auto group = Group::create();
    group->setPosition(10, 20);
    auto rect = group->insert(Rectangle::create(40, 20));
    // The position places the anchor point, so within a group at 10,20 it lands at 110,120 in
    // content for each case. Rotation and scale work about that point.
    rect->setPosition(100, 100);
    rect->setAnchor(c.anchor.x, c.anchor.y);
    rect->setRotation(c.rotation);
    rect->setScale(c.scale.x, c.scale.y);
    expectRect(rect->contentBounds(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Display, ContentBounds,
    ::testing::Values(BoundsCase { "top-left", { 0, 0 }, 0, { 1, 1 }, { 110, 120, 40, 20 } },
                      BoundsCase { "centre", { 0.5, 0.5 }, 0, { 1, 1 }, { 90, 110, 40, 20 } },
                      BoundsCase { "bottom-right", { 1, 1 }, 0, { 1, 1 }, { 70, 100, 40, 20 } },
                      BoundsCase { "turned about its centre", { 0.5, 0.5 }, 90, { 1, 1 }, { 100, 100, 20, 40 } },
                      BoundsCase { "scaled from its corner", { 0, 0 }, 0, { 2, 2 }, { 110, 120, 80, 40 } },
                      BoundsCase { "scaled unevenly about its centre", { 0.5, 0.5 }, 0, { 2, 0.5 }, { 70, 115, 80, 10 } }),
    [](const auto& info) { return testing_support::testName(info.param.what); });

TEST(Display, NewObjectsTakeTheDefaultAnchorAtTheirMaking)
{
    DisplayObject::setDefaultAnchor(0.5, 0.5);
    auto centred = Rectangle::create(10, 10);
    // The default is shared by the whole program, so it has to go back to 0,0 or later tests would
    // place their objects differently. The object made before keeps the 0.5 it took.
    DisplayObject::setDefaultAnchor(0, 0);
    auto corner = Rectangle::create(10, 10);
    EXPECT_EQ(centred->anchorX(), 0.5);
    EXPECT_EQ(corner->anchorX(), 0);
    expectRect(centred->contentBounds(), { -5, -5, 10, 10 });
}

TEST(Display, GroupsIgnoreAnchorsAndReportTheirChildrensExtent)
{
    auto g = newGroup();
    g->setAnchor(0.5, 0.5);
    g->setPosition(50, 50);
    // A group has no size of its own; without children its width is 0.
    EXPECT_EQ(g->width(), 0);
    newRect(g.get(), 10, 0, 20, 5);
    newRect(g.get(), -10, 30, 5, 5);
    // The children span x from -10 to 30 and y from 0 to 35, which gives 40x35. In content that
    // box only moves by the group's 50,50; an anchor that counted would shift it by half its size
    // as well.
    expectRect(g->localBounds(), { -10, 0, 40, 35 });
    expectRect(g->contentBounds(), { 40, 50, 40, 35 });
}

TEST(Display, ContainerPlacesChildrenAroundItsAnchorAndReportsItsBox)
{
    auto c = newContainer(nullptr, 160, 240, 100, 50);
    c->setAnchor(0.5, 0.5);
    auto child = newRect(c.get(), 0, 0, 10, 10);
    // The child's 0,0 is the container's anchor point and not its corner, so it lands at 160,240.
    // The container's own box starts at 160-50=110 and 240-25=215.
    expectRect(child->contentBounds(), { 160, 240, 10, 10 });
    expectRect(c->contentBounds(), { 110, 215, 100, 50 });
}

TEST(Display, PointsMapBetweenContentAndAnObjectsFrame)
{
    auto g = newGroup();
    g->setPosition(100, 50);
    g->setRotation(30);
    // With position, turn and scale all set, the way back only yields the starting point if
    // contentToLocal undoes each step in reverse order.
    g->setScale(2);
    auto r = newRect(g.get(), 10, 10, 20, 20);
    const Point inside { 5, 7 };
    const Point onContent = r->localToContent(inside);
    const Point back = r->contentToLocal(onContent);
    EXPECT_NEAR(back.x, inside.x, 1e-9);
    EXPECT_NEAR(back.y, inside.y, 1e-9);
}

TEST(Display, ChildrenKeepTheirDrawingOrder)
{
    auto g = Group::create();
    for (const char* n : { "a", "b", "c" })
        newRect(g.get(), 0, 0, 1, 1)->setName(n);
    auto d = Rectangle::create(1, 1);
    d->setName("d");
    // Indexes count from 0, so 1 puts "d" between "a" and "b".
    g->insert(1, d);
    EXPECT_EQ(childNames(*g), (std::vector<std::string> { "a", "d", "b", "c" }));
    g->child(0)->toFront();
    EXPECT_EQ(childNames(*g), (std::vector<std::string> { "d", "b", "c", "a" }));
    g->child(2)->toBack();
    EXPECT_EQ(childNames(*g), (std::vector<std::string> { "c", "d", "b", "a" }));
    // Inserting a child again moves it; an index past the end means the front.
    g->insert(0, g->childPtr(3));
    EXPECT_EQ(childNames(*g), (std::vector<std::string> { "a", "c", "d", "b" }));
    g->insert(99, g->childPtr(0));
    EXPECT_EQ(childNames(*g), (std::vector<std::string> { "c", "d", "b", "a" }));
    EXPECT_EQ(g->findByName("b"), g->child(2));
}

TEST(Display, InsertingMovesBetweenGroupsAndRefusesCycles)
{
    auto outer = newGroup();
    auto inner = newGroup(outer.get());
    auto r = newRect(outer.get(), 0, 0, 1, 1);
    bool touched = false;
    // This listener is not called here; it is only there to show whether the move drops it.
    r->addTouchListener([&](const TouchEvent&) { return touched = true; });
    inner->insert(r);
    EXPECT_EQ(r->parent(), inner.get());
    EXPECT_EQ(outer->numChildren(), 1u);
    EXPECT_TRUE(r->hasTouchListeners());  // a move keeps the listeners
    // The inner group already sits in the outer one, so this insert would close a ring of owners
    // that could not be freed and a parent walk that would not end. It is refused with false, as
    // is a group inserted into itself.
    EXPECT_FALSE(inner->insertObject(0, outer));
    EXPECT_FALSE(inner->insertObject(0, inner));
    EXPECT_EQ(outer->parent(), nullptr);
}

TEST(Display, RemovalDropsTheSubtreesListenersButKeepsHeldObjectsValid)
{
    auto g = newGroup();
    auto sub = newGroup(g.get());
    auto r = newRect(sub.get(), 0, 0, 10, 10);
    // A listener that holds its own object would keep it alive forever if not dropped.
    std::weak_ptr<Rectangle> weak = r;
    r->addTouchListener([r](const TouchEvent&) { return r->width() > 0; });
    r->addTapListener([](const TapEvent&) { return true; });
    // Removing the group marks its whole subtree as removed and drops the listeners there, yet the
    // link between the group and its own child stays. Putting the group back therefore brings the
    // child back with it.
    sub->removeSelf();
    EXPECT_EQ(sub->parent(), nullptr);
    EXPECT_TRUE(sub->isRemoved());
    EXPECT_TRUE(r->isRemoved());
    EXPECT_FALSE(r->hasTouchListeners());
    EXPECT_FALSE(r->hasTapListeners());
    EXPECT_EQ(r->parent(), sub.get());
    g->insert(sub);
    EXPECT_FALSE(r->isRemoved());
    // Once these three pointers are gone, only a listener left over could still hold the
    // rectangle, so an expired weak pointer proves that the capture was released.
    r.reset();
    sub.reset();
    g.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(Display, ChildrenOfAFreedGroupLoseTheirParent)
{
    auto g = newGroup();
    auto r = newRect(g.get(), 0, 0, 10, 10);
    // The child outlives its parent through the local pointer, so its link to the parent has to be
    // cleared or it would point at freed memory.
    g.reset();
    EXPECT_EQ(r->parent(), nullptr);
    EXPECT_TRUE(r->isRemoved());
    EXPECT_FALSE(r->isOnStage());
}

TEST(Display, ChangesOnTheStageAskForOneRepaint)
{
    ScreenHarness h;
    int hooks = 0;
    h.screen().setRepaintHook([&] { ++hooks; });
    // Starts from a painted state, so a request seen below comes from the changes made here.
    h.screen().markPainted();
    auto offStage = newRect(nullptr, 0, 0, 10, 10);
    offStage->setX(5);
    EXPECT_FALSE(h.screen().needsRepaint());
    auto r = newRect(&h.stage(), 0, 0, 10, 10);
    EXPECT_TRUE(h.screen().needsRepaint());
    r->setAlpha(0.5);
    r->setFill(Color { 1, 0, 0, 1 });
    // The insert, the alpha and the fill are three changes, but the hook is called only when a
    // repaint is first asked for. It can fire again after markPainted, which is why the removal
    // below brings the count to 2.
    EXPECT_EQ(hooks, 1);
    h.screen().markPainted();
    r->setAlpha(0.5);  // no change
    EXPECT_FALSE(h.screen().needsRepaint());
    r->removeSelf();
    EXPECT_TRUE(h.screen().needsRepaint());
    EXPECT_EQ(hooks, 2);
}

TEST(Display, PolygonFrameIsItsVerticesBox)
{
    // The vertices span x from -20 to 20 and y from -10 to 10, a box of 40x20. Centred on 50,50 it
    // starts at 30,40.
    auto diamond = newPolygon(nullptr, 50, 50, { { 0, -10 }, { 20, 0 }, { 0, 10 }, { -20, 0 } });
    diamond->setAnchor(0.5, 0.5);
    expectRect(diamond->contentBounds(), { 30, 40, 40, 20 });
    // Local points count from the box's corner, so 20,10 is the middle of the diamond and 2,2 lies
    // at -18,-8 from it. There 18/20 + 8/10 = 1.7, and over 1 is outside.
    EXPECT_TRUE(diamond->containsLocal({ 20, 10 }));
    EXPECT_FALSE(diamond->containsLocal({ 2, 2 }));  // inside the box, outside the diamond
}

TEST(Display, RoundedRectAndCircleHitOnlyTheirArea)
{
    auto rr = RoundedRect::create(40, 40, 10);
    EXPECT_TRUE(rr->containsLocal({ 20, 1 }));
    // The corner's arc has its centre at 10,10 and a radius of 10; 1,1 is about 12.7 away, so it
    // misses. The point 20,1 lies between the arcs, where the edge is straight.
    EXPECT_FALSE(rr->containsLocal({ 1, 1 }));
    auto c = Circle::create(10);
    EXPECT_TRUE(c->containsLocal({ 10, 10 }));
    EXPECT_FALSE(c->containsLocal({ 1, 1 }));
}

namespace {

void writeBytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes)
{
    // Binary mode keeps the bytes as given, with no change to line ends on platforms that would
    // make one.
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(Display, ImagesTakeTheirFilesSizeAndSurviveMissingFiles)
{
    ScreenHarness h;
    // Only the headers matter for the size.
    writeBytes(h.resources() / "key.png", { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                            0, 0, 0, 48, 0, 0, 0, 24, 8, 6, 0, 0, 0 });
    writeBytes(h.resources() / "logo.jpg", { 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 17, 8, 0, 30, 0, 50, 3 });
    std::filesystem::create_directories(h.resources() / "appicons");
    // A file that exists under an image name but holds no image, which must end like a missing
    // one.
    writeBytes(h.resources() / "appicons" / "chair.png", { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e',
                                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    auto png = newImage(&h.stage(), "key.png", 0, 0);
    EXPECT_TRUE(png->isLoaded());
    EXPECT_EQ(png->width(), 48);
    EXPECT_EQ(png->height(), 24);
    auto jpg = newImage(&h.stage(), "logo.jpg", 0, 0);
    EXPECT_EQ(jpg->naturalWidth(), 50);
    EXPECT_EQ(jpg->naturalHeight(), 30);
    // A size given at the making sets only the shown size; the natural size still comes from the
    // file.
    auto sized = newImage(&h.stage(), "key.png", 0, 0, 10, 12);
    EXPECT_EQ(sized->width(), 10);
    EXPECT_EQ(sized->naturalWidth(), 48);
    // No file, a file that is no image, a name that climbs out of the folder and an absolute path
    // all give an object that is not loaded but keeps the size asked for, so a layout around it
    // holds.
    for (const char* bad : { "missing.png", "appicons/chair.png", "../key.png", "/etc/passwd" }) {
        auto img = newImage(&h.stage(), bad, 0, 0, 16, 16);
        EXPECT_FALSE(img->isLoaded()) << bad;
        EXPECT_EQ(img->width(), 16) << bad;
    }
    EXPECT_NE(h.dump().find("image [0,0 16x16] \"missing.png\" missing"), std::string::npos);
}

TEST(Display, DumpListsKindsBoundsTextsAndColours)
{
    ScreenHarness h;
    auto g = newGroup(&h.stage());
    g->setName("panel");
    auto r = newRoundedRect(g.get(), 10, 20, 100, 40, 5);
    r->setFill(Color { 1, 0, 0, 1 });
    r->setStroke(Color { 0, 0, 0, 1 }, 2);
    auto t = newText(g.get(), { .text = "Hi", .x = 10, .y = 70, .font = { "system", 12 } });
    t->setVisible(false);
    const std::string d = h.dump();
    EXPECT_NE(d.find("group #stage"), std::string::npos);
    EXPECT_NE(d.find("\n  group #panel [10,20 "), std::string::npos);
    // Each level is indented by two more spaces, so this child of a child of the stage has four.
    // Colour parts from 0 to 1 are written as hex, and the number after the slash is the stroke's
    // width.
    EXPECT_NE(d.find("\n    roundedRect [10,20 100x40] fill=#ff0000 stroke=#000000/2 radius=5"), std::string::npos);
    // Only the origin is matched, since a text's size depends on how its font is measured.
    EXPECT_NE(d.find("text [10,70 "), std::string::npos);
    EXPECT_NE(d.find("\"Hi\" font=system 12 color=#ffffff"), std::string::npos);
    EXPECT_NE(d.find("hidden"), std::string::npos);
    // Hidden objects are listed by default, with the word "hidden", and left out when the option
    // is off.
    EXPECT_EQ(h.dump({ .includeHidden = false }).find("\"Hi\""), std::string::npos);
}
