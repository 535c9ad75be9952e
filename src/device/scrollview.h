#pragma once
// A scrolling view: a clipped frame whose content group moves under the finger, with
// momentum after a flick, held within the content's extent. A child that takes a touch
// first (a key, say) can hand it over once the finger has moved far enough: takeFocus
// lets the view scroll from where that touch began.
#include "device/color.h"
#include "device/displayobject.h"
#include "device/shapes.h"
#include "device/transition.h"

#include <deque>
#include <optional>

namespace dev {

struct ScrollViewOptions {
    double width = 320;
    double height = 480;
    bool scrollVertical = true;
    bool scrollHorizontal = false;
    std::optional<Color> background {};  // none: transparent, yet it still takes touches
    bool momentum = true;
};

class ScrollView : public Widget {
public:
    static std::shared_ptr<ScrollView> create(const ScrollViewOptions& options);
    explicit ScrollView(const ScrollViewOptions& options);
    ~ScrollView() override;
    const char* kindName() const override { return "scrollView"; }

    // Children go here; (0, 0) is the top-left of the scrolled content.
    Group& content() { return *m_content; }

    // How far the content is scrolled from its top-left, each 0 or more.
    Point scrollOffset() const;
    // The largest offset: the content's extent less the view's size, at least 0.
    Point maxScrollOffset() const;
    // Scrolls (held within the extent), animated over time ms when time > 0; the animation
    // is a transition, so cancelling all transitions stops it where it is.
    void scrollTo(Point offset, Ms time = 0);
    void scrollToTop(Ms time = 0) { scrollTo({ scrollOffset().x, 0 }, time); }
    void scrollToBottom(Ms time = 0) { scrollTo({ scrollOffset().x, maxScrollOffset().y }, time); }
    void stopScrolling();

    // The content's extent; 0 in a direction means the bounds of the content's children.
    void setScrollSize(double width, double height);
    void setScrollDirections(bool horizontal, bool vertical);
    void setBackground(const std::optional<Color>& color);
    void setSize(double width, double height);

    // Takes over a touch a child has had so far, scrolling from where it began.
    void takeFocus(const TouchEvent& event);

    bool isDragging() const { return m_drag.has_value(); }
    // Neither dragged, flung nor animating.
    bool isAtRest() const;

protected:
    // The extent of the content from its origin.
    virtual Point contentExtent() const;
    // Called after every change of the scroll offset.
    virtual void contentMoved() {}
    bool handleTouch(const TouchEvent& event) override;
    void onRemoved() override { stopScrolling(); }

    // Drag helpers for subclasses that tell taps from drags themselves.
    void beginDrag(const TouchEvent& event, Point from);
    void dragTo(const TouchEvent& event);
    void endDrag(const TouchEvent& event);
    // Ends a drag without a fling.
    void abandonDrag(const TouchEvent& event);
    void setOffset(Point offset);

    ScrollViewOptions m_options;

private:
    struct Drag {
        int id = 0;
        Point start;
        Point startOffset;
        std::deque<std::pair<Ms, Point>> samples;  // recent positions, for the flick's speed
    };

    Point clampOffset(Point offset) const;
    void startFling(Point velocity);
    void flingFrame(Ms now);
    void endAnimation();

    std::shared_ptr<Rectangle> m_background;
    std::shared_ptr<Group> m_content;
    Point m_scrollSize;
    std::optional<Drag> m_drag;
    Point m_velocity;  // points per ms
    Ms m_flingTime = 0;
    ListenerId m_flingListener = 0;
    TransitionHandle m_animation = 0;
    ListenerId m_animationListener = 0;
    Screen* m_listenerScreen = nullptr;  // where the frame listeners above were added
};

} // namespace dev
