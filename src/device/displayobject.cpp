/*
 * Keeps the tree of display objects, their places in it and the way events reach them. Groups own
 * their children through shared pointers, while a child points back to its parent with a plain
 * pointer that insertion, removal and the group's destructor keep right. Coordinates, the screen
 * and the removed state are found by walking up those parents. A change goes up the same way
 * through changed, which asks the screen to redraw. Touches and taps go to listeners first, and
 * for touches then to the object's own handling.
 */
#include "device/displayobject.h"

#include "device/screen.h"

#include <algorithm>

namespace dev {

namespace {

// Read only when an object is constructed, so a new default leaves existing objects as they are.
Point g_defaultAnchor { 0, 0 };

// Guards the casts to Group below. A group class with a kind of its own must be listed here, or
// the searches for its screen and its children pass it by.
bool isGroupKind(DisplayKind k)
{
    return k == DisplayKind::Group || k == DisplayKind::Container || k == DisplayKind::Widget;
}

} // namespace

// ---- DisplayObject ----

DisplayObject::DisplayObject(DisplayKind kind)
    : m_kind(kind), m_anchorX(g_defaultAnchor.x), m_anchorY(g_defaultAnchor.y)
{
}

DisplayObject::~DisplayObject() = default;

const char* DisplayObject::kindName() const
{
    switch (m_kind) {
    case DisplayKind::Group: return "group";
    case DisplayKind::Container: return "container";
    case DisplayKind::Widget: return "widget";
    case DisplayKind::Rect: return "rect";
    case DisplayKind::RoundedRect: return "roundedRect";
    case DisplayKind::Circle: return "circle";
    case DisplayKind::Polygon: return "polygon";
    case DisplayKind::Line: return "line";
    case DisplayKind::Text: return "text";
    case DisplayKind::Image: return "image";
    }
    return "object";
}

void DisplayObject::setX(double x)
{
    // Setting the same value again asks for no redraw.
    if (x != m_x) {
        m_x = x;
        changed();
    }
}

void DisplayObject::setY(double y)
{
    if (y != m_y) {
        m_y = y;
        changed();
    }
}

void DisplayObject::setPosition(double x, double y)
{
    if (x != m_x || y != m_y) {
        m_x = x;
        m_y = y;
        changed();
    }
}

void DisplayObject::setAnchor(double anchorX, double anchorY)
{
    m_anchorX = anchorX;
    m_anchorY = anchorY;
    changed();
}

void DisplayObject::setDefaultAnchor(double anchorX, double anchorY) { g_defaultAnchor = { anchorX, anchorY }; }

Point DisplayObject::defaultAnchor() { return g_defaultAnchor; }

void DisplayObject::setRotation(double degrees)
{
    if (degrees != m_rotation) {
        m_rotation = degrees;
        changed();
    }
}

void DisplayObject::setScale(double xScale, double yScale)
{
    if (xScale != m_xScale || yScale != m_yScale) {
        m_xScale = xScale;
        m_yScale = yScale;
        changed();
    }
}

void DisplayObject::setAlpha(double alpha)
{
    // Clamped before the comparison, so 1.5 on an opaque object is no change.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha != m_alpha) {
        m_alpha = alpha;
        changed();
    }
}

void DisplayObject::setVisible(bool visible)
{
    if (visible != m_visible) {
        m_visible = visible;
        changed();
    }
}

double DisplayObject::width() const { return 0; }
double DisplayObject::height() const { return 0; }

Rect DisplayObject::localBounds() const { return { 0, 0, width(), height() }; }

// Shifts the frame so that the anchor lands on the object's position: a 5 by 14 object with anchor
// (0.5, 1) moves by (-2.5, -14).
Point DisplayObject::frameOffset() const { return { -m_anchorX * width(), -m_anchorY * height() }; }

// The rightmost factor acts on a point first: anchor shift, scale, rotation, then position.
// Rotation and scale therefore work about the anchor; another order would swing the object around
// a corner. Steps that change nothing are skipped.
Transform DisplayObject::localTransform() const
{
    Transform t = Transform::translation(m_x, m_y);
    if (m_rotation != 0)
        t = t * Transform::rotation(m_rotation);
    if (m_xScale != 1 || m_yScale != 1)
        t = t * Transform::scaling(m_xScale, m_yScale);
    const Point off = frameOffset();
    if (off.x != 0 || off.y != 0)
        t = t * Transform::translation(off.x, off.y);
    return t;
}

Transform DisplayObject::contentTransform() const
{
    Transform t = localTransform();
    // Each parent goes on the left, so a point passes through the innermost transform first and
    // the root's last.
    for (const DisplayObject* p = m_parent; p; p = p->m_parent)
        t = p->localTransform() * t;
    return t;
}

Rect DisplayObject::contentBounds() const { return contentTransform().mapRect(localBounds()); }

Point DisplayObject::localToContent(Point p) const { return contentTransform().map(p); }

Point DisplayObject::contentToLocal(Point p) const
{
    // A scale of 0 leaves no inverse; the default point then stands in for the answer.
    auto inv = contentTransform().inverted();
    return inv ? inv->map(p) : Point {};
}

// Only the root's screen pointer is read, so moving a whole subtree needs no update below it. A
// tree that hangs on no screen gives null.
Screen* DisplayObject::screen() const
{
    const DisplayObject* p = this;
    while (p->m_parent)
        p = p->m_parent;
    if (isGroupKind(p->m_kind))
        return static_cast<const Group*>(p)->m_screen;
    return nullptr;
}

// remove marks just the object taken out; what lies under it counts as removed through this walk.
bool DisplayObject::isRemoved() const
{
    for (const DisplayObject* p = this; p; p = p->m_parent)
        if (p->m_removed)
            return true;
    return false;
}

void DisplayObject::removeSelf()
{
    // The parent's pointer may be the last owner, so this object can be gone when the call
    // returns; touch no member after it.
    if (m_parent)
        m_parent->remove(*this);
}

void DisplayObject::toFront()
{
    if (!m_parent)
        return;
    // The last child is the frontmost one.
    if (auto i = m_parent->indexOf(*this))
        m_parent->moveChild(*i, m_parent->m_children.size() - 1);
}

void DisplayObject::toBack()
{
    if (!m_parent)
        return;
    if (auto i = m_parent->indexOf(*this))
        m_parent->moveChild(*i, 0);
}

ListenerId DisplayObject::addTouchListener(TouchListener listener)
{
    // Made on first use, so an object without listeners carries just an empty pointer.
    if (!m_listeners)
        m_listeners = std::make_unique<Listeners>();
    return m_listeners->touch.add(std::move(listener));
}

ListenerId DisplayObject::addTapListener(TapListener listener)
{
    if (!m_listeners)
        m_listeners = std::make_unique<Listeners>();
    return m_listeners->tap.add(std::move(listener));
}

bool DisplayObject::removeListener(ListenerId id)
{
    // The id does not tell which list it came from, so both are tried.
    return m_listeners && (m_listeners->touch.remove(id) || m_listeners->tap.remove(id));
}

void DisplayObject::removeAllListeners() { m_listeners.reset(); }

bool DisplayObject::hasTouchListeners() const { return m_listeners && !m_listeners->touch.empty(); }

bool DisplayObject::hasTapListeners() const { return m_listeners && !m_listeners->tap.empty(); }

bool DisplayObject::containsLocal(Point p) const { return localBounds().contains(p); }

void DisplayObject::changed()
{
    // Outside a screen there is nothing to redraw, which lets objects be set up before insertion.
    if (Screen* s = screen())
        s->invalidate();
}

bool DisplayObject::handleTouch(const TouchEvent&) { return false; }

bool DisplayObject::dispatchTouch(const TouchEvent& event)
{
    Screen* s = screen();
    if (!s)
        return false;
    // Copied so that target can name this object while the caller's event stays unchanged.
    TouchEvent e = event;
    e.target = this;
    bool consumed = false;
    if (m_listeners)
        consumed = deliver(s->loop(), m_listeners->touch, e, "touch");
    // A listener may have removed the object: its own handling then no longer applies.
    if (!consumed && !isRemoved()) {
        // Starts as true, so the touch counts as consumed if handleTouch ends without giving a
        // result.
        bool result = true;
        s->loop().dispatch("touch", [&] { result = handleTouch(e); });
        consumed = result;
    }
    return consumed;
}

bool DisplayObject::dispatchTap(const TapEvent& event)
{
    Screen* s = screen();
    // Taps have no handling besides listeners, so without any the tap is left to others.
    if (!s || !m_listeners)
        return false;
    TapEvent e = event;
    e.target = this;
    return deliver(s->loop(), m_listeners->tap, e, "tap");
}

void DisplayObject::dropSubtreeListeners()
{
    m_listeners.reset();
    // Lets a class release its own handlers, as Button does, and with them whatever they captured.
    // A child's onRemoved must not change its parent's list, because the loop below is running
    // over it.
    onRemoved();
    if (isGroupKind(m_kind))
        for (const auto& c : static_cast<Group*>(this)->m_children)
            c->dropSubtreeListeners();
}

// ---- Group ----

Group::Group(DisplayKind kind) : DisplayObject(kind) {}

Group::~Group()
{
    // Children someone else still holds lose their tree with this group.
    for (const auto& c : m_children) {
        // Without this a surviving child would point to a destroyed group. Its listeners stay,
        // unlike after remove.
        c->m_parent = nullptr;
        c->m_removed = true;
    }
}

std::shared_ptr<Group> Group::create() { return std::shared_ptr<Group>(new Group()); }

bool Group::insertObject(std::size_t index, const DisplayPtr& child)
{
    if (!child)
        return false;
    // Refuses this group itself and its ancestors: such an insertion would close a ring, and the
    // walks up the parents would not end.
    for (const DisplayObject* p = this; p; p = p->m_parent)
        if (p == child.get())
            return false;
    // Already a child here: it only changes place, and since the count does not grow the last
    // valid index is size() - 1.
    if (child->m_parent == this) {
        auto from = indexOf(*child);
        moveChild(*from, std::min(index, m_children.size() - 1));
        return true;
    }
    DisplayPtr keep = child;
    if (Group* old = child->m_parent) {
        // Taken out directly and not through remove, so the object keeps its listeners and
        // handlers when it changes groups.
        auto it = std::find(old->m_children.begin(), old->m_children.end(), child);
        old->m_children.erase(it);
        old->changed();
    }
    // An index past the end appends.
    index = std::min(index, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), keep);
    child->m_parent = this;
    // A removed object may come back, but the listeners dropped by remove do not return with it.
    child->m_removed = false;
    // Needs the new parent set, since the screen is found through it.
    child->changed();
    return true;
}

bool Group::remove(DisplayObject& child)
{
    auto i = indexOf(child);
    if (!i)
        return false;
    remove(*i);
    return true;
}

DisplayPtr Group::remove(std::size_t index)
{
    if (index >= m_children.size())
        return nullptr;
    // Keeps the child alive after its slot is erased, through the clean-up and until the caller
    // lets go.
    DisplayPtr child = m_children[index];
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
    child->m_parent = nullptr;
    child->m_removed = true;
    // The child is already detached here, so its onRemoved finds it marked as removed and without
    // a parent.
    child->dropSubtreeListeners();
    // Called on the group, because the child can no longer reach the screen.
    changed();
    return child;
}

void Group::removeAll()
{
    // Removing from the end spares shifting the remaining children.
    while (!m_children.empty())
        remove(m_children.size() - 1);
}

std::optional<std::size_t> Group::indexOf(const DisplayObject& child) const
{
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == &child)
            return i;
    return std::nullopt;
}

// Searches depth first in child order and stops at the first match, so a later object with the
// same name stays hidden.
DisplayObject* Group::findByName(std::string_view name)
{
    if (this->name() == name)
        return this;
    for (const auto& c : m_children) {
        if (c->name() == name)
            return c.get();
        if (isGroupKind(c->m_kind))
            if (DisplayObject* found = static_cast<Group*>(c.get())->findByName(name))
                return found;
    }
    return nullptr;
}

// Unites the children's boxes, each mapped into this group's coordinates. Invisible children count
// too.
Rect Group::localBounds() const
{
    std::optional<Rect> acc;
    for (const auto& c : m_children) {
        const bool isGroup = c->m_kind == DisplayKind::Group;
        // An empty plain group has no extent, but its position would still stretch the box: beside
        // a child spanning 0 to 10, one at x = 100 would make it 100 wide. Containers and widgets
        // have a size of their own and count even when empty.
        if (isGroup && static_cast<const Group&>(*c).m_children.empty())
            continue;
        const Rect r = c->localTransform().mapRect(c->localBounds());
        acc = acc ? acc->united(r) : r;
    }
    return acc.value_or(Rect {});
}

void Group::setClipsChildren(bool on)
{
    m_clips = on;
    changed();
}

// The index `to` is the place after the move: with A, B, C, moving 0 to 2 gives B, C, A. Parent
// and listeners stay untouched.
void Group::moveChild(std::size_t from, std::size_t to)
{
    if (from == to || from >= m_children.size() || to >= m_children.size())
        return;
    DisplayPtr c = m_children[from];
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(from));
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(to), c);
    changed();
}

// ---- Container ----

Container::Container(double width, double height)
    : Group(DisplayKind::Container), m_width(width), m_height(height)
{
    setClipsChildren(true);
}

std::shared_ptr<Container> Container::create(double width, double height)
{
    return std::shared_ptr<Container>(new Container(width, height));
}

void Container::setSize(double width, double height)
{
    m_width = width;
    m_height = height;
    changed();
}

// The frame lies around the anchor: a width of 200 with anchor 0.5 clips from -100 to 100.
Rect Container::clipRect() const { return { -anchorX() * m_width, -anchorY() * m_height, m_width, m_height }; }

// ---- Widget ----

Widget::Widget(double width, double height) : Group(DisplayKind::Widget), m_width(width), m_height(height) {}

// Changes only the widget's own frame; children keep their sizes and places.
void Widget::setFrameSize(double width, double height)
{
    m_width = width;
    m_height = height;
    changed();
}

} // namespace dev
