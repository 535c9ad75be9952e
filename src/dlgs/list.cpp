// The list chooser and the queue of waiting dialogs (Globals.dialogStack): a list's
// repeats and the sale engine's price entries wait there until no list shows, and the end
// of a chain of them tidies the sale and lets the set-menu walk go on.
#include "core/lib/lib.h"
#include "core/sale/salechanges.h"
#include "device/platform.h"
#include "dlgs/frame.h"

#include <algorithm>
#include <cmath>

namespace dlgs {

using namespace frame;

namespace {

// One row of the list. The answer is what the callback receives when the row is chosen: the
// entry's index, or its ID where it has a numeric one.
struct Option {
    lib::Value answer;
    std::string text;
    std::string image;
};

// How a list repeats. A maxRepeat of 0 means no limit, a minRepeat of 0 no obligation. priceShift
// and priceLevel are just handed on to the repeats; the chooser does not act on them.
struct Rules {
    bool stayTilEsc = false;
    bool forceZeroPrice = false;
    bool showSingleItem = false;
    double priceShift = 0;
    double minRepeat = 0;
    double maxRepeat = 0;
    double priceLevel = 0;
    double repeatsAtZero = 0;
};

// State of one open list. Once GetListOption has returned, the dialog's onDismiss closure keeps it
// alive; the buttons, the table and redraw hold weak references. The raw options are kept because
// a repeat is queued with them.
struct ListState {
    ::returnDetails details;
    std::string title;
    lib::Value options;
    bool stay = false;
    Rules rules;
    lib::Value defaultChoice;
    std::vector<Option> items;
    bool zeroBased = false;
    std::optional<std::size_t> selectedRow;
    std::weak_ptr<DialogGroup> group;
    std::shared_ptr<dev::TableView> view;
    // Set once the list is answered, cancelled or dismissed, and not cleared again. It stops a
    // second press, a late row tap or a redraw from acting on a list that is over.
    bool closed = false;
};
using ListRef = std::shared_ptr<ListState>;

tListChainEnd g_chainEnd;

Rules readRules(const lib::Value& v, bool stay)
{
    Rules r;
    r.stayTilEsc = v.get("stayTilEsc").truthy() || stay;
    r.forceZeroPrice = v.get("forceZeroPrice").truthy();
    r.showSingleItem = v.get("showSingleItem").truthy();
    r.priceShift = numberOf(v.get("priceShift")).value_or(0);
    r.minRepeat = numberOf(v.get("minRepeat")).value_or(0);
    r.maxRepeat = numberOf(v.get("maxRepeat")).value_or(0);
    r.priceLevel = numberOf(v.get("priceLevel")).value_or(0);
    r.repeatsAtZero = numberOf(v.get("repeatsAtZero")).value_or(0);
    return r;
}

// An entry at key 0 makes the list zero-based. With a length of 2 the loop then reads keys 0, 1
// and 2, and otherwise 1 and 2. cancel needs zeroBased to pick its answer.
std::vector<Option> readOptions(const lib::Value& options, bool& zeroBased)
{
    std::vector<Option> out;
    zeroBased = !options.get(0).isNil();
    const std::size_t last = options.length();
    for (std::size_t i = zeroBased ? 0 : 1; i <= last; ++i) {
        const lib::Value entry = options.get(static_cast<double>(i));
        Option o;
        o.answer = static_cast<double>(i);
        if (entry.isTable()) {
            const lib::Value text = entry.get("text");
            o.text = text.isString() ? text.asString() : (text.isNumber() ? lib::numberText(text.asNumber()) : "");
            if (auto id = numberOf(entry.get("ID")))
                o.answer = *id;
            if (entry.get("image").isString())
                o.image = entry.get("image").asString();
        } else if (entry.isString()) {
            o.text = entry.asString();
        } else if (entry.isNumber()) {
            o.text = lib::numberText(entry.asNumber());
        }
        if (o.text.empty())
            o.text = " ";
        out.push_back(std::move(o));
    }
    return out;
}

// Counts the chain down by one per repeat. maxRepeat 3 with stayTilEsc shows three lists, carrying
// 3, 2 and 1, and the one with 1 queues no more. maxRepeat 0 turns to -1, which confirm still
// reads as no limit.
lib::Value rulesForRepeat(const Rules& r)
{
    lib::Value v = lib::Value::table();
    v.set("stayTilEsc", r.stayTilEsc);
    v.set("forceZeroPrice", r.forceZeroPrice);
    v.set("priceShift", r.priceShift);
    v.set("priceLevel", r.priceLevel);
    v.set("minRepeat", r.minRepeat - 1);
    v.set("maxRepeat", r.maxRepeat - 1);
    v.set("repeatsAtZero", r.repeatsAtZero - 1);
    return v;
}

bool anyListRegistered()
{
    return std::any_of(Globals.currentDialogs.begin(), Globals.currentDialogs.end(),
                       [](const DialogRef& d) { return d && d->ID == kListDialogId; });
}

// Closes the list without answering. closed is set first, so an onDismiss that runs while the
// group closes leaves bShowingGetList to the caller. Callers need their own reference to the list,
// as closing may release the one in onDismiss.
void takeDown(ListState& list)
{
    list.closed = true;
    if (dev::hasPlatform())
        dev::screen().transitions().cancelAll();
    if (auto group = list.group.lock()) {
        if (list.view)
            list.view->removeSelf();
        closeGroup(group);
    }
    list.view.reset();
}

// Runs when no list shows and the queue is empty. The selection moves up by as many lines as were
// removed, but not above 0: with 2 removed, item 5 becomes 3 and item 1 becomes 0.
void chainEnded()
{
    lib::ScopedTrace trace("chainEnded", kTag);
    int removed = g_chainEnd.removeListPlaceholders ? g_chainEnd.removeListPlaceholders() : 0;
    if (removed > 0) {
        Globals.nSelectedItem = std::max(0, Globals.nSelectedItem - removed);
        salechanges::announce(tSaleChangeKind::Lines);
        orderDialogs();
    }
    if (g_chainEnd.resumeSetMenuThread && g_chainEnd.resumeSetMenuThread())
        orderDialogs(true);
}

// If the callback has just opened a list, the flag is set again and this returns: the new list
// comes here itself when confirmed or cancelled. Otherwise one waiting dialog opens, or the chain
// ends.
void continueQueue()
{
    if (Globals.bShowingGetList)
        return;
    if (!Globals.dialogStack.empty()) {
        openNextQueuedDialog();
        return;
    }
    chainEnded();
}

// OK on the list. The repeat is put at the front of the queue before the callback runs, so a
// dialog the callback pushes to the front opens ahead of it.
void confirm(const ListRef& list)
{
    if (list->closed)
        return;
    auto group = list->group.lock();
    lib::Value answer = group ? group->selectedItem : lib::Value();
    // Without a chosen row OK falls back on the default choice; with no default either, the list
    // stays open.
    if (answer.isNil()) {
        if (list->defaultChoice.isNil())
            return;
        answer = list->defaultChoice;
    }
    takeDown(*list);
    const Rules& r = list->rules;
    // Repeats while stayTilEsc holds and maxRepeat is either unlimited or above 1, or while
    // choices are still owed: minRepeat 2 without stayTilEsc asks twice, since the repeat carries
    // 1.
    if ((r.stayTilEsc && (r.maxRepeat <= 0 || r.maxRepeat > 1)) || r.minRepeat > 1) {
        ::returnDetails copy = list->details;
        // The callback below gets the original arguments and may change their tables; the repeat
        // needs its own copies to start from the same values.
        copy.Arg1 = lib::deepCopy(copy.Arg1);
        copy.Arg2 = lib::deepCopy(copy.Arg2);
        copy.Arg3 = lib::deepCopy(copy.Arg3);
        // From the repeat after the last zero-priced choice on, products go at their price.
        if (r.forceZeroPrice && r.repeatsAtZero == 1 && copy.Arg1.isTable())
            copy.Arg1.set("priceOveride", lib::Value());
        tPendingDialog repeat;
        repeat.dialog = "list";
        repeat.details = std::move(copy);
        // This is the order openNextQueuedDialog reads: title, options, stay, rules. No default
        // choice is passed, so in a repeat a row must be chosen before OK works.
        repeat.params = { lib::Value(list->title), list->options, lib::Value(list->stay), rulesForRepeat(r) };
        Globals.dialogStack.push_front(std::move(repeat));
    }
    // Cleared before the callback rather than after it, or a list opened by the callback would
    // lose its flag and the queue would open another dialog over it.
    Globals.bShowingGetList = false;
    const ::returnDetails& rd = list->details;
    if (rd.functionToCall)
        rd.functionToCall(answer, rd.Arg1, rd.Arg2, rd.Arg3);
    continueQueue();
}

void cancel(const ListRef& list)
{
    if (list->closed)
        return;
    if (dev::hasPlatform())
        dev::screen().transitions().cancelAll();
    // A choice is still owed, so Cancel leaves the list open. With minRepeat 2 the first list and
    // its repeat both refuse; a further one under stayTilEsc carries 0 and can be left.
    if (list->rules.minRepeat >= 1)
        return;
    takeDown(*list);
    Globals.bShowingGetList = false;
    const ::returnDetails& rd = list->details;
    // A cancelled one-based list answers 0. In a zero-based list 0 can be a real row, so
    // cancelling answers nil instead. No repeat is queued, which ends the chain.
    if (rd.functionToCall)
        rd.functionToCall(list->zeroBased ? lib::Value() : lib::Value(0), rd.Arg1, rd.Arg2, rd.Arg3);
    continueQueue();
}

void renderRow(const ListRef& list, const dev::RowRenderEvent& e)
{
    if (e.index >= list->items.size())
        return;
    const Option& option = list->items[e.index];
    const bool modern = isModernLook();
    const bool selected = list->selectedRow && *list->selectedRow == e.index;
    const double size = Globals.ListItemSize;
    const double dw = *Globals.dialogWidth;
    const double bandW = modern ? dw : dw - 30;
    auto band = dev::Rectangle::create(bandW, 2 * size);
    band->setAnchor(0, 0.5);
    band->setPosition(modern ? 0 : 5, e.height / 2);
    if (modern)
        band->setFill(toColor(selected ? Globals.colours.newstyleSaleWindowSelected : Globals.colours.newstyleDialogLightBg));
    else
        band->setFill(selected ? toColor(Globals.unPressedColour) : dev::Color::grey(0.9));
    e.row.insert(band);
    auto text = dev::Text::create(option.text, listFont());
    text->setColor(modern ? dev::Color { 1, 1, 1, 1 } : dev::Color { 0, 0, 0, 1 });
    text->setAnchor(0, 0.5);
    text->setPosition(42, e.height / 2);
    e.row.insert(text);
    if (!option.image.empty()) {
        auto image = dev::Image::create(option.image, 2 * size, 2 * size);
        image->setAnchor(1, 0.5);
        image->setPosition(dw - 30, e.height / 2);
        e.row.insert(image);
    }
}

void draw(DialogGroup& dialog, const ListRef& list)
{
    if (list->closed)
        return;
    // A single option is confirmed without being drawn, which is why GetListOption may return
    // null.
    if (list->items.size() == 1 && !list->rules.showSingleItem) {
        // Under stayTilEsc each automatic confirm would queue another list that confirms itself,
        // without end when maxRepeat is 0, so such a list is shown after all.
        if (!list->rules.stayTilEsc) {
            dialog.selectedItem = list->items.front().answer;
            list->selectedRow = 0;
            confirm(list);
            return;
        }
        lib::print("single option list that stays until escape is shown");
    }
    beginRedraw(dialog, false);
    if (list->view)
        list->view->removeSelf();
    list->view.reset();
    const bool modern = isModernLook();
    const double dw = *Globals.dialogWidth, dh = *Globals.dialogHeight;
    const double margin = Globals.xMargins;
    dialog.background = doDialogBackground(&dialog);
    auto contents = makeContents(dialog);
    const TitleInfo title = doDialogTitle(*contents, list->title);

    const double buttonH = std::min(Globals.nButtonHeight, 0.125 * safeRect().height);
    std::weak_ptr<ListState> weak = list;
    buttonParams ok;
    ok.dialog = &dialog;
    ok.buttonType = "OK";
    ok.buttonWidth = std::string("half");
    if (modern) {
        ok.Color = dev::ColorPair { toColor(Globals.colours.affirmationGreen),
                                    toColor(Globals.colours.affirmationGreenHightLight) };
        ok.buttonWidth = dw * 0.5 - 3 * margin;
        ok.position = "left";
    }
    ok.handler = [weak](dev::TouchPhase phase) {
        if (auto l = weak.lock(); l && phase == dev::TouchPhase::Ended)
            confirm(l);
    };
    doDialogButton(ok);
    buttonParams cancelButton;
    cancelButton.dialog = &dialog;
    cancelButton.buttonType = "Cancel";
    cancelButton.buttonWidth = std::string("half");
    cancelButton.handler = [weak](dev::TouchPhase phase) {
        if (auto l = weak.lock(); l && phase == dev::TouchPhase::Ended)
            cancel(l);
    };
    doDialogButton(cancelButton);

    const double side = std::max(dw, dh);
    double width, height, top = title.bottom;
    // The modern look gives up half a button height more than the classic one, a quarter of it
    // above the table. With dh 400, buttonH 40, margin 10 and a title of 50, height is 280.
    if (modern) {
        width = dw - buttonH / 2;
        top += buttonH / 4;
        height = dh - buttonH * 1.5 - margin - title.height;
    } else {
        width = (side + margin) / 2;
        height = dh - buttonH - margin - title.height;
    }
    const dev::Color bg = modern ? toColor(Globals.colours.newstyleDialogBg) : dev::Color { 1, 1, 1, 1 };
    dev::TableViewOptions options;
    options.width = std::max(1.0, width);
    options.height = std::max(1.0, height);
    options.background = bg;
    auto view = dev::TableView::create(options);
    view->setAnchor(0, 0);
    view->setPosition(-width / 2, top);
    view->setName("list");
    for (std::size_t i = 0; i < list->items.size(); ++i) {
        dev::RowOptions row;
        row.height = 2.1 * Globals.ListItemSize;
        row.colors = { bg, dev::Color::grey(0.8) };
        row.lineColor = bg;
        view->insertRow(row);
    }
    view->setRowRenderer([weak](const dev::RowRenderEvent& e) {
        if (auto l = weak.lock())
            renderRow(l, e);
    });
    view->setRowListener([weak, weakDialog = std::weak_ptr<DialogGroup>(list->group)](const dev::RowEvent& e) {
        auto l = weak.lock();
        auto d = weakDialog.lock();
        if (!l || !d || l->closed || e.index >= l->items.size())
            return;
        if (e.phase != dev::RowPhase::Tap && e.phase != dev::RowPhase::Release)
            return;
        // A tap just marks the row; OK confirms it. selectedRow drives the highlight and
        // selectedItem the answer, so they must change together.
        l->selectedRow = e.index;
        d->selectedItem = l->items[e.index].answer;
        if (l->view)
            l->view->reloadData();
    });
    contents->insert(view);
    view->reloadData();
    list->view = view;
}

} // namespace

lib::Value optionsFromTexts(const std::vector<std::string>& texts)
{
    lib::Value v = lib::Value::table();
    for (std::size_t i = 0; i < texts.size(); ++i)
        v.set(static_cast<double>(i + 1), texts[i]);
    return v;
}

// Shows a list and answers through details. The flag goes up first and holds the queue back while
// the list is open. When the result is null, the callback has already run.
DialogRef GetListOption(const ::returnDetails& details, const std::string& title, const lib::Value& options,
                        bool stay, const lib::Value& repeatOptions, const lib::Value& defaultChoice)
{
    lib::ScopedTrace trace("GetListOption", kTag);
    calcSizes();
    Globals.bShowingGetList = true;
    auto list = std::make_shared<ListState>();
    list->details = details;
    list->title = title;
    list->options = options;
    list->stay = stay;
    list->rules = readRules(repeatOptions, stay);
    list->defaultChoice = defaultChoice;
    list->items = readOptions(options, list->zeroBased);

    DialogRef dialog = openGroup(kListDialogId);
    dialog->selectedItem = lib::Value();
    list->group = dialog;
    std::weak_ptr<DialogGroup> weakDialog = dialog;
    std::weak_ptr<ListState> weakList = list;
    dialog->redraw = [weakDialog, weakList]() {
        auto d = weakDialog.lock();
        auto l = weakList.lock();
        if (d && l)
            draw(*d, l);
    };
    // Taken off the screen without an answer (killDialogs): the flag must not stay set, or
    // the queue would never move again.
    dialog->onDismiss = [keep = list]() {
        // takeDown has already set closed for a list that was confirmed or cancelled, so this acts
        // on one removed by other means. Its callback is not called from here.
        if (!keep->closed) {
            keep->closed = true;
            Globals.bShowingGetList = anyListRegistered();
        }
    };
    dialog->redraw();
    return list->closed ? nullptr : dialog;
}

tPendingDialog pendingList(const ::returnDetails& details, const std::string& title, const lib::Value& options,
                           bool stay, const lib::Value& repeatOptions)
{
    tPendingDialog entry;
    entry.dialog = "list";
    entry.details = details;
    entry.params = { lib::Value(title), options, lib::Value(stay), repeatOptions };
    return entry;
}

// The callback and its arguments travel in details, because toValue leaves them out;
// openNextQueuedDialog joins the two again.
tPendingDialog pendingNumber(const tGetNumberParams& params)
{
    tPendingDialog entry;
    entry.dialog = "number";
    entry.details = params.returnDetails;
    entry.params = { params.toValue() };
    return entry;
}

bool openNextQueuedDialog()
{
    if (Globals.bShowingGetList || Globals.dialogStack.empty())
        return false;
    // Taken off the queue before it opens: a single-option list can confirm itself inside
    // GetListOption and come back here for the next entry, which must not find this one again.
    tPendingDialog next = std::move(Globals.dialogStack.front());
    Globals.dialogStack.pop_front();
    auto param = [&](std::size_t i) { return i < next.params.size() ? next.params[i] : lib::Value(); };
    if (next.dialog == "list") {
        const lib::Value title = param(0);
        GetListOption(next.details, title.isString() ? title.asString() : lib::toText(title), param(1),
                      param(2).truthy(), param(3), param(4));
        return true;
    }
    if (next.dialog == "number") {
        GetNumber(tGetNumberParams::fromValue(param(0), next.details));
        return true;
    }
    // An entry of unknown kind is already off the queue at this point, so it is dropped and cannot
    // block the ones behind it.
    lib::print("unknown queued dialog:", next.dialog);
    return false;
}

// Replaces both hooks at once; chainEnded skips one that is empty.
void setListChainEnd(tListChainEnd hooks)
{
    g_chainEnd = std::move(hooks);
}

} // namespace dlgs
