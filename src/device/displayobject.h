#pragma once
// The retained display tree: every object has a position, an anchor, rotation, scale,
// opacity and visibility, and may take touch and tap listeners. Groups hold children in
// drawing order (the last is in front).
//
// Ownership: objects live in std::shared_ptr. A group owns its children; callers may keep
// their own pointers. Removing an object (removeSelf, Group::remove) ends its life on
// screen: it leaves its parent, the listeners of its whole subtree are dropped (so
// listeners that capture their own object leak nothing) and transitions on it are
// cancelled without completing. The object itself stays valid while anyone holds it. To
// move an object to another group, insert it there: that keeps its listeners.
//
// Geometry: an object's frame is the box (0, 0, width, height). Its position is where its
// anchor point (anchorX, anchorY, fractions of the frame, default top-left) lies in the
// parent; rotation (degrees, clockwise) and scale turn about that point. Plain groups
// have no frame: their origin is their position and anchors do not apply to them.
#include "device/events.h"
#include "device/geometry.h"
#include "device/listeners.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

class Group;
class Screen;

enum class DisplayKind { Group, Container, Widget, Rect, RoundedRect, Circle, Polygon, Line, Text, Image };

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    using TouchListener = std::function<bool(const TouchEvent&)>;
    using TapListener = std::function<bool(const TapEvent&)>;

    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    DisplayKind kind() const { return m_kind; }
    // "group", "container", "rect", ...; widgets name themselves ("button", "tableView").
    virtual const char* kindName() const;

    double x() const { return m_x; }
    double y() const { return m_y; }
    Point position() const { return { m_x, m_y }; }
    void setX(double x);
    void setY(double y);
    void setPosition(double x, double y);

    double anchorX() const { return m_anchorX; }
    double anchorY() const { return m_anchorY; }
    void setAnchor(double anchorX, double anchorY);
    // The anchor new objects get; the app keeps top-left, a builder may switch for a while.
    static void setDefaultAnchor(double anchorX, double anchorY);
    static Point defaultAnchor();

    double rotation() const { return m_rotation; }
    void setRotation(double degrees);
    double xScale() const { return m_xScale; }
    double yScale() const { return m_yScale; }
    void setScale(double xScale, double yScale);
    void setScale(double scale) { setScale(scale, scale); }

    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);  // held within 0 to 1
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    // Hidden or fully transparent objects take no touches unless hit-testable.
    bool isHitTestable() const { return m_hitTestable; }
    void setHitTestable(bool on) { m_hitTestable = on; }

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // Size of the frame, unscaled. Groups report the extent of their children.
    virtual double width() const;
    virtual double height() const;

    // The object's extent in its own frame (for groups, the union of the children).
    virtual Rect localBounds() const;
    // Maps the object's frame into its parent's coordinates.
    Transform localTransform() const;
    // Maps the object's frame into content coordinates through every ancestor.
    Transform contentTransform() const;
    // The axis-aligned box the object covers on the content, through all transforms.
    Rect contentBounds() const;
    Point localToContent(Point p) const;
    Point contentToLocal(Point p) const;

    Group* parent() const { return m_parent; }
    // Whether the object hangs from a screen's stage.
    bool isOnStage() const { return screen() != nullptr; }
    Screen* screen() const;
    // True from removal until the object is inserted again, also for its descendants.
    bool isRemoved() const;
    void removeSelf();
    void toFront();
    void toBack();

    // Listeners return true to consume the event: it then goes no further.
    ListenerId addTouchListener(TouchListener listener);
    ListenerId addTapListener(TapListener listener);
    bool removeListener(ListenerId id);
    void removeAllListeners();
    bool hasTouchListeners() const;
    bool hasTapListeners() const;

    // Whether a point of the frame belongs to the object's own area (not its children's).
    virtual bool containsLocal(Point p) const;

protected:
    explicit DisplayObject(DisplayKind kind);

    // Tells the screen the object's look changed.
    void changed();
    // Where the frame's origin lies relative to the anchor point, before rotation and scale.
    virtual Point frameOffset() const;
    // Built-in input handling of widgets, run after the listeners when none consumed.
    virtual bool handleTouch(const TouchEvent& event);
    // Called on every object of a subtree that is being removed.
    virtual void onRemoved() {}

private:
    friend class Group;
    friend class Screen;

    struct Listeners {
        ListenerList<TouchListener> touch { Dispatch::UntilConsumed };
        ListenerList<TapListener> tap { Dispatch::UntilConsumed };
    };

    bool dispatchTouch(const TouchEvent& event);
    bool dispatchTap(const TapEvent& event);
    void dropSubtreeListeners();

    DisplayKind m_kind;
    Group* m_parent = nullptr;
    double m_x = 0, m_y = 0;
    double m_anchorX, m_anchorY;
    double m_rotation = 0;
    double m_xScale = 1, m_yScale = 1;
    double m_alpha = 1;
    bool m_visible = true;
    bool m_hitTestable = false;
    bool m_removed = false;
    std::string m_name;
    std::unique_ptr<Listeners> m_listeners;
};

using DisplayPtr = std::shared_ptr<DisplayObject>;

// Holds children in drawing order, back (index 0) to front.
class Group : public DisplayObject {
public:
    static std::shared_ptr<Group> create();
    ~Group() override;

    // Inserts at the front, or at index (0 = back). A child of another group moves here
    // with its listeners; a child of this group moves to the new place. Inserting a group
    // into itself or its own descendant is refused. Returns the child.
    template <typename T>
    std::shared_ptr<T> insert(std::shared_ptr<T> child)
    {
        insertObject(m_children.size(), child);
        return child;
    }
    template <typename T>
    std::shared_ptr<T> insert(std::size_t index, std::shared_ptr<T> child)
    {
        insertObject(index, child);
        return child;
    }
    bool insertObject(std::size_t index, const DisplayPtr& child);

    // Removal as described at the top of this file.
    bool remove(DisplayObject& child);
    DisplayPtr remove(std::size_t index);
    void removeAll();

    std::size_t numChildren() const { return m_children.size(); }
    DisplayObject* child(std::size_t index) const { return index < m_children.size() ? m_children[index].get() : nullptr; }
    const DisplayPtr& childPtr(std::size_t index) const { return m_children.at(index); }
    const std::vector<DisplayPtr>& children() const { return m_children; }
    std::optional<std::size_t> indexOf(const DisplayObject& child) const;
    // The first object of the subtree (depth first, this included) with the name.
    DisplayObject* findByName(std::string_view name);

    Rect localBounds() const override;
    double width() const override { return localBounds().width; }
    double height() const override { return localBounds().height; }
    bool containsLocal(Point) const override { return false; }

    // Clipping groups draw and hit-test their children only within clipRect (frame coordinates).
    bool clipsChildren() const { return m_clips; }
    virtual Rect clipRect() const { return {}; }
    // A hint that the subtree is drawn often and seldom changes (a keyboard key): a painter
    // may keep a picture of it, keyed by everything that decides its pixels, and draw that.
    void setDrawnAsPicture(bool on) { m_picture = on; }
    bool drawnAsPicture() const { return m_picture; }

protected:
    explicit Group(DisplayKind kind = DisplayKind::Group);
    Point frameOffset() const override { return {}; }
    void setClipsChildren(bool on);

private:
    friend class DisplayObject;
    friend class Screen;
    void moveChild(std::size_t from, std::size_t to);

    std::vector<DisplayPtr> m_children;
    Screen* m_screen = nullptr;  // set on the stage only
    bool m_clips = false;
    bool m_picture = false;
};

// A clipping container of a set size. Its anchor sets where the box lies around its
// position, and its children are placed relative to that anchor point (with anchor 0.5, 0.5
// children at (0, 0) sit in the box's centre).
class Container : public Group {
public:
    static std::shared_ptr<Container> create(double width, double height);

    double width() const override { return m_width; }
    double height() const override { return m_height; }
    void setSize(double width, double height);
    Rect clipRect() const override;
    Rect localBounds() const override { return clipRect(); }

protected:
    Container(double width, double height);

private:
    double m_width, m_height;
};

// Base of the widgets: a group with a frame of a set size, anchored like a shape, whose
// children are laid out from the frame's top-left corner.
class Widget : public Group {
public:
    double width() const override { return m_width; }
    double height() const override { return m_height; }
    Rect localBounds() const override { return { 0, 0, m_width, m_height }; }
    Rect clipRect() const override { return localBounds(); }
    // The whole frame is the widget's own: it takes touches where no child lies.
    bool containsLocal(Point p) const override { return localBounds().contains(p); }

protected:
    Widget(double width, double height);
    Point frameOffset() const override { return DisplayObject::frameOffset(); }
    void setFrameSize(double width, double height);

private:
    double m_width, m_height;
};

} // namespace dev
