/*
 * Shows a long list of rows while building display objects only for those near the view. Each row
 * keeps its top and height, and insertion or scrolling leads to updateVisibleRows, which renders
 * rows coming into range and drops the others. Touches run through a small state in m_touch that
 * decides between tap, press, swipe and scroll, with a timer for the press. Renderer and listener
 * callbacks may change the table, so they are called from copies and after the state they depend
 * on is settled.
 */
#include "device/tableview.h"

#include "device/platform.h"
#include "device/screen.h"

#include <algorithm>
#include <cmath>

namespace dev {

const char* rowPhaseName(RowPhase phase)
{
    switch (phase) {
    case RowPhase::Tap: return "tap";
    case RowPhase::Press: return "press";
    case RowPhase::Release: return "release";
    case RowPhase::SwipeLeft: return "swipeLeft";
    case RowPhase::SwipeRight: return "swipeRight";
    case RowPhase::Cancelled: return "cancelled";
    }
    return "?";
}

namespace {

// Only these four settings reach the scroll view; its other options keep their own defaults.
ScrollViewOptions scrollOptions(const TableViewOptions& o)
{
    ScrollViewOptions s;
    s.width = o.width;
    s.height = o.height;
    s.background = o.background;
    s.momentum = o.momentum;
    return s;
}

} // namespace

std::shared_ptr<TableView> TableView::create(const TableViewOptions& options)
{
    return std::make_shared<TableView>(options);
}

TableView::TableView(const TableViewOptions& options) : ScrollView(scrollOptions(options)), m_tableOptions(options) {}

TableView::~TableView()
{
    if (m_timerLoop && hasPlatform() && &dev::loop() == m_timerLoop)
        m_timerLoop->cancel(m_pressTimer);
}

// Tops are running sums, so rows can only be added at the end. Heights 40, 0, 30 give tops 0, 40,
// 40; a negative height counts as 0, which keeps the tops in the ascending order that rowAt
// searches.
std::size_t TableView::insertRow(const RowOptions& options)
{
    Row row;
    row.options = options;
    row.options.height = std::max(0.0, options.height);
    row.top = m_totalHeight;
    m_totalHeight += row.options.height;
    m_rows.push_back(std::move(row));
    updateVisibleRows();
    return m_rows.size() - 1;
}

// The touch goes first because it holds a row index that is about to become meaningless; later
// events of that finger are then ignored. The rows are cleared before the offset is reset, so an
// update set off by the reset finds none.
void TableView::deleteAllRows()
{
    cancelPressTimer();
    m_touch.reset();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        unrenderRow(i);
    m_rows.clear();
    m_totalHeight = 0;
    setOffset({ 0, 0 });
}

void TableView::setRowColors(std::size_t index, const ColorPair& colors)
{
    if (index >= m_rows.size())
        return;
    Row& row = m_rows[index];
    row.options.colors = colors;
    if (row.background)
        row.background->setFill(row.pressed ? colors.pressed : colors.normal);
}

// Changes only the stored colour; a row on display shows it once it is rendered again, for
// instance by reloadData().
void TableView::setLineColor(std::size_t index, const std::optional<Color>& color)
{
    if (index < m_rows.size())
        m_rows[index].options.lineColor = color;
}

void TableView::reloadData()
{
    // Rows without a group are skipped, as they call the renderer anyway when they come into
    // range. The size is tested on every pass because a renderer may delete rows.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].group) {
            unrenderRow(i);
            renderRow(i);
        }
    }
}

void TableView::scrollToIndex(std::size_t index, Ms time)
{
    if (index >= m_rows.size())
        return;
    scrollTo({ 0, m_rows[index].top }, time);
}

// Past the last row this gives the total height, so rowTop(i + 1) - rowTop(i) is the height of any
// row, including the last.
double TableView::rowTop(std::size_t index) const { return index < m_rows.size() ? m_rows[index].top : m_totalHeight; }

std::optional<std::size_t> TableView::rowAt(Point contentPos) const
{
    const Point inView = contentToLocal(contentPos);
    if (!localBounds().contains(inView))
        return std::nullopt;
    const double y = inView.y + scrollOffset().y;
    // Finds the first row that starts below y and steps back one. With tops 0, 40, 40 and heights
    // 40, 0, 30, y = 39 gives row 0 and y = 40 gives row 2, passing over the empty row.
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), y, [](double v, const Row& r) { return v < r.top; });
    if (it == m_rows.begin())
        return std::nullopt;
    --it;
    if (y >= it->top + it->options.height)
        return std::nullopt;
    return static_cast<std::size_t>(it - m_rows.begin());
}

Group* TableView::renderedRow(std::size_t index) const
{
    return index < m_rows.size() ? m_rows[index].group.get() : nullptr;
}

std::size_t TableView::renderedRowCount() const
{
    return static_cast<std::size_t>(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.group != nullptr; }));
}

Point TableView::contentExtent() const
{
    if (!m_tableOptions.wholeRowsAtEnd || m_totalHeight <= height())
        return { width(), m_totalHeight };
    // The end's offset moves down to the first row boundary at or past the rows' own end.
    const double end = m_totalHeight - height();
    // Ten rows of 40 in a view of 100 end at offset 300, which cuts a row; the first top at or
    // past it is 320, so the extent becomes 420. If the last row is taller than the view, no top
    // qualifies and the plain height is used.
    for (const Row& row : m_rows)
        if (row.top >= end)
            return { width(), row.top + height() };
    return { width(), m_totalHeight };
}

// Rows are brought up to date first, so the scroll callback finds the current ones rendered.
void TableView::contentMoved()
{
    updateVisibleRows();
    if (m_scrolled)
        m_scrolled();
}

void TableView::updateVisibleRows()
{
    // Half a view is kept ready on either side: at offset 1000 with height 400, rows that overlap
    // 800 to 1600 are rendered.
    const double margin = height() / 2;
    const double top = scrollOffset().y - margin;
    const double bottom = scrollOffset().y + height() + margin;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Looked up afresh on each pass, since a renderer called from here may insert rows and
        // move the vector's storage.
        const Row& r = m_rows[i];
        const bool inView = r.top + r.options.height > top && r.top < bottom;
        if (inView && !r.group)
            renderRow(i);
        else if (!inView && r.group)
            unrenderRow(i);
    }
}

// Builds the background and line first and calls the renderer last. The callback can invalidate
// the row reference, so nothing may touch it after the call.
void TableView::renderRow(std::size_t index)
{
    Row& row = m_rows[index];
    const double w = width(), h = row.options.height;
    row.group = Group::create();
    row.group->setPosition(0, row.top);
    row.background = Rectangle::create(w, h);
    row.background->setAnchor(0, 0);
    row.background->setFill(row.pressed ? row.options.colors.pressed : row.options.colors.normal);
    row.group->insert(row.background);
    if (row.options.lineColor) {
        auto line = Rectangle::create(w, 1);
        line->setAnchor(0, 0);
        line->setPosition(0, std::max(0.0, h - 1));
        line->setFill(*row.options.lineColor);
        row.group->insert(line);
    }
    content().insert(row.group);
    if (!m_renderer)
        return;
    // Keep the group: the callback may reload or delete rows.
    std::shared_ptr<Group> group = row.group;
    RowRenderer renderer = m_renderer;
    const RowRenderEvent ev { *this, index, *group, w, h };
    // Captures locals by reference, so dispatch has to run it before returning.
    auto call = [&] { renderer(ev); };
    if (Screen* s = screen())
        s->loop().dispatch("rowRender", call);
    else if (hasPlatform())
        dev::loop().dispatch("rowRender", call);
    else
        call();
}

void TableView::unrenderRow(std::size_t index)
{
    Row& row = m_rows[index];
    if (!row.group)
        return;
    // The row is marked unrendered before the group leaves its parent, so code run by the removal
    // already sees it as gone.
    std::shared_ptr<Group> group = std::move(row.group);
    row.group.reset();
    row.background.reset();
    group->removeSelf();
}

void TableView::showPressed(std::size_t index, bool pressed)
{
    if (index >= m_rows.size())
        return;
    Row& row = m_rows[index];
    row.pressed = pressed;
    if (row.background)
        row.background->setFill(pressed ? row.options.colors.pressed : row.options.colors.normal);
}

void TableView::cancelPressTimer()
{
    if (m_timerLoop)
        m_timerLoop->cancel(m_pressTimer);
    m_pressTimer = {};
}

// The press counts only if the same finger is still down on a row and has not begun to scroll. The
// flag is set before the listener runs, as the listener may delete the rows and with them this
// touch.
void TableView::firePress(int touchId)
{
    m_pressTimer = {};
    if (!m_touch || m_touch->id != touchId || m_touch->scrolling || !m_touch->row || m_touch->pressed)
        return;
    m_touch->pressed = true;
    const std::size_t row = *m_touch->row;
    showPressed(row, true);
    emit(RowPhase::Press, row, m_touch->start);
}

void TableView::emit(RowPhase phase, std::size_t index, Point pos)
{
    if (!m_listener)
        return;
    // The listener may replace itself or have the table removed, which clears m_listener; the copy
    // keeps the running one alive.
    RowListener listener = m_listener;
    listener(RowEvent { phase, index, pos, this });
}

bool TableView::handleTouch(const TouchEvent& event)
{
    if (event.phase != TouchPhase::Began && (!m_touch || m_touch->id != event.id))
        return true;
    switch (event.phase) {
    case TouchPhase::Began: {
        if (m_touch)
            return true;  // one touch at a time
        // Has to be asked before beginDrag. A touch that lands on moving content only stops it: it
        // gets no row, and so no press, tap or swipe.
        const bool wasMoving = !isAtRest();
        beginDrag(event, event.pos);
        m_touch = RowTouch { event.id, event.pos, wasMoving ? std::nullopt : rowAt(event.pos), false, wasMoving, false, 0 };
        // Without a screen there is no loop to time on, so a touch can still tap but never becomes
        // a press.
        if (m_touch->row && (m_timerLoop = screen() ? &screen()->loop() : nullptr)) {
            std::weak_ptr<DisplayObject> self = weak_from_this();
            const int id = event.id;
            m_pressTimer = m_timerLoop->setTimeout(m_tableOptions.pressDelay, [self, id] {
                if (auto s = self.lock())
                    static_cast<TableView*>(s.get())->firePress(id);
            });
        }
        break;
    }
    case TouchPhase::Moved: {
        RowTouch& t = *m_touch;
        const Point d = event.pos - t.start;
        // Keeps the greatest distance so far, so a finger that strays and comes back does not
        // count as a tap.
        t.wandered = std::max(t.wandered, d.length());
        std::optional<std::size_t> cancelledRow;
        if (!t.scrolling && t.wandered > m_tableOptions.dragThreshold) {
            cancelPressTimer();
            if (t.pressed) {
                t.pressed = false;
                showPressed(*t.row, false);
                cancelledRow = t.row;
            }
            // A mainly sideways movement stays a possible swipe.
            t.scrolling = m_options.scrollVertical && std::abs(d.y) > m_tableOptions.dragThreshold
                && std::abs(d.y) >= std::abs(d.x);
        }
        if (t.scrolling)
            dragTo(event);
        // Sent last, because the listener may delete the rows and reset m_touch, to which t
        // refers.
        if (cancelledRow)
            emit(RowPhase::Cancelled, *cancelledRow, event.pos);
        break;
    }
    case TouchPhase::Ended: {
        cancelPressTimer();
        const RowTouch t = *m_touch;
        // The touch is closed before any event goes out, so a listener finds the table free for
        // the next one; the copy carries what is still needed.
        m_touch.reset();
        if (t.scrolling) {
            endDrag(event);
            break;
        }
        abandonDrag(event);
        if (!t.row || t.stoppedScroll)
            break;
        const Point d = event.pos - t.start;
        if (t.pressed)
            showPressed(*t.row, false);
        // A swipe is tried before release and tap. With a swipe distance of 50, (-60, 20) is a
        // left swipe, but (-60, 70) is none because it is mainly vertical. A finger that strayed
        // without swiping reports nothing.
        if (std::abs(d.x) > m_tableOptions.swipeDistance && std::abs(d.x) > std::abs(d.y))
            emit(d.x < 0 ? RowPhase::SwipeLeft : RowPhase::SwipeRight, *t.row, event.pos);
        else if (t.pressed)
            emit(RowPhase::Release, *t.row, event.pos);
        else if (t.wandered <= m_tableOptions.dragThreshold)
            emit(RowPhase::Tap, *t.row, event.pos);
        break;
    }
    case TouchPhase::Cancelled: {
        cancelPressTimer();
        const RowTouch t = *m_touch;
        m_touch.reset();
        abandonDrag(event);
        // Only a row that has reported Press needs a matching Cancelled; otherwise the touch ends
        // without an event.
        if (t.pressed) {
            showPressed(*t.row, false);
            emit(RowPhase::Cancelled, *t.row, event.pos);
        }
        break;
    }
    }
    return true;
}

// Dropping the callbacks also breaks the ownership cycle that arises when one of them captures a
// shared pointer to this table.
void TableView::onRemoved()
{
    cancelPressTimer();
    m_touch.reset();
    m_renderer = {};
    m_listener = {};
    ScrollView::onRemoved();
}

} // namespace dev
