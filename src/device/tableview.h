#pragma once
// A vertical list of rows drawn on demand: only the rows in view (and a margin) exist as
// display objects; a callback fills each row's group when it comes into view or is
// reloaded. A touch on a row is reported as a tap (lifted before the press delay, without
// moving), a press (held for the press delay, 110 ms), the press's release, or a swipe
// (lifted with the list at rest after a mainly horizontal movement past the swipe
// distance). A vertical movement past the drag threshold scrolls instead.
#include "device/scrollview.h"

#include <functional>
#include <optional>
#include <vector>

namespace dev {

struct TableViewOptions {
    double width = 320;
    double height = 480;
    std::optional<Color> background {};
    bool momentum = true;
    Ms pressDelay = 110;
    double swipeDistance = 50;
    double dragThreshold = 10;
    // Scrolled to its end, the row at the top shows whole: room is left below the last row
    // up to the next row boundary, rather than a row cut in half at the top.
    bool wholeRowsAtEnd = false;
};

struct RowOptions {
    double height = 40;
    ColorPair colors { { 1, 1, 1, 1 }, Color::grey(0.8) };
    std::optional<Color> lineColor {};  // a separator 1 point high along the row's foot
};

class TableView;

struct RowRenderEvent {
    TableView& view;
    std::size_t index;  // from 0
    Group& row;         // (0, 0) is the row's top-left; the background is already in it
    double width;
    double height;
};

enum class RowPhase { Tap, Press, Release, SwipeLeft, SwipeRight, Cancelled };
const char* rowPhaseName(RowPhase phase);

struct RowEvent {
    RowPhase phase = RowPhase::Tap;
    std::size_t index = 0;
    Point pos;
    TableView* view = nullptr;
};

class TableView final : public ScrollView {
public:
    using RowRenderer = std::function<void(const RowRenderEvent&)>;
    using RowListener = std::function<void(const RowEvent&)>;

    static std::shared_ptr<TableView> create(const TableViewOptions& options);
    explicit TableView(const TableViewOptions& options);
    ~TableView() override;
    const char* kindName() const override { return "tableView"; }

    void setRowRenderer(RowRenderer renderer) { m_renderer = std::move(renderer); }
    void setRowListener(RowListener listener) { m_listener = std::move(listener); }
    // Told after every change of the scroll offset.
    void setScrollListener(std::function<void()> listener) { m_scrolled = std::move(listener); }

    // Appends a row and returns its index.
    std::size_t insertRow(const RowOptions& options = {});
    void deleteAllRows();
    std::size_t rowCount() const { return m_rows.size(); }
    const RowOptions& rowOptions(std::size_t index) const { return m_rows.at(index).options; }
    // New colours show when the row is next drawn (reloadData).
    void setRowColors(std::size_t index, const ColorPair& colors);
    void setLineColor(std::size_t index, const std::optional<Color>& color);
    // Draws every row in view again.
    void reloadData();

    // Scrolls so the row is at the top, as far as the content allows.
    void scrollToIndex(std::size_t index, Ms time = 0);
    double rowTop(std::size_t index) const;
    // The row under a point given in content coordinates of the screen.
    std::optional<std::size_t> rowAt(Point contentPos) const;
    // The row's group while it is drawn, else null.
    Group* renderedRow(std::size_t index) const;
    std::size_t renderedRowCount() const;

protected:
    Point contentExtent() const override;
    void contentMoved() override;
    bool handleTouch(const TouchEvent& event) override;
    void onRemoved() override;

private:
    struct Row {
        RowOptions options;
        double top = 0;
        std::shared_ptr<Group> group;
        std::shared_ptr<Rectangle> background;
        bool pressed = false;
    };
    struct RowTouch {
        int id = 0;
        Point start;
        std::optional<std::size_t> row;
        bool scrolling = false;
        bool stoppedScroll = false;  // the touch stopped a moving list: it selects nothing
        bool pressed = false;
        double wandered = 0;
    };

    void updateVisibleRows();
    void renderRow(std::size_t index);
    void unrenderRow(std::size_t index);
    void showPressed(std::size_t index, bool pressed);
    void firePress(int touchId);
    void cancelPressTimer();
    void emit(RowPhase phase, std::size_t index, Point pos);

    TableViewOptions m_tableOptions;
    std::vector<Row> m_rows;
    double m_totalHeight = 0;
    RowRenderer m_renderer;
    std::function<void()> m_scrolled;
    RowListener m_listener;
    std::optional<RowTouch> m_touch;
    TimerHandle m_pressTimer;
    EventLoop* m_timerLoop = nullptr;
};

} // namespace dev
