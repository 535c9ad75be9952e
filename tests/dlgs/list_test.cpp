/*
 * Lists are opened through GetListOption, worked by tapping rows and buttons, and judged by the
 * answers a Recorder collects from the callback. The first tests settle what a choice, a cancel or
 * a single option answers. Later ones cover the rules that bring a list back, and the queue in
 * Globals.dialogStack, from which waiting dialogs open one after another. A callback runs before
 * the next dialog opens, so it may push an entry or open a list itself, and several tests depend
 * on that order. Globals.bShowingGetList is set while a list is up and must be clear once the last
 * one has gone.
 */
#include "dialogs_support.h"

#include "core/lib/lib.h"
#include "core/text/language.h"

using namespace dlgtest;

namespace {

class ListChooser : public DialogTest {
protected:
    // The buttons are found by a name built from their caption in the language table, so no
    // caption is spelled out in the tests.
    void ok() { tapNamed("button:" + language::get(71)); }
    void cancel() { tapNamed("button:" + language::get(72)); }
    void choose(std::size_t row)
    {
        tapRow(row);
        ok();
    }
    bool listShowing() const
    {
        // Looks at the top dialog alone: a list covered by a number pad counts as not showing.
        auto d = top();
        return d && d->ID == dlgs::kListDialogId;
    }
    static lib::Value rules(std::initializer_list<std::pair<std::string, lib::Value>> fields)
    {
        return lib::Value::record(fields);
    }
    static lib::Value three() { return dlgs::optionsFromTexts({ "Soup", "Salad", "Bread" }); }
};

TEST_P(ListChooser, TheTillsListAnswersThePositionOr0ForCancel)
{
    Recorder rec;
    auto dialog = dlgs::GetListOption(rec.details("a1", "a2", "a3"), "Choose", three());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(Globals.bShowingGetList);
    // Rows are tapped by an index from 0 while the answer is a position from 1, so row 1 answers
    // 2.
    choose(1);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.last(), lib::Value(2));
    // The three context values given when the list was opened come back unchanged with the answer.
    EXPECT_EQ(rec.answers[0].Arg1, lib::Value("a1"));
    EXPECT_EQ(rec.answers[0].Arg2, lib::Value("a2"));
    EXPECT_EQ(rec.answers[0].Arg3, lib::Value("a3"));
    EXPECT_FALSE(Globals.bShowingGetList);
    EXPECT_EQ(count(), 0);

    dlgs::GetListOption(rec.details(), "Choose", three());
    cancel();
    // Positions start at 1 here, which leaves 0 free to mean Cancel.
    EXPECT_EQ(rec.last(), lib::Value(0));
    EXPECT_EQ(count(), 0);
}

TEST_P(ListChooser, AZeroBasedListAnswers0ForItsFirstRowAndNothingForCancel)
{
    lib::Value options = lib::Value::table();
    // Keys run from 0 to 8, giving nine rows. The first row now answers 0, so Cancel can't use
    // that value and answers nil instead.
    for (int i = 0; i <= 8; ++i)
        options.set(i, "Level " + std::to_string(i + 1));
    Recorder rec;
    dlgs::GetListOption(rec.details(), "Price level", options);
    ASSERT_EQ(listView()->rowCount(), 9u);
    choose(0);
    EXPECT_EQ(rec.last(), lib::Value(0));
    dlgs::GetListOption(rec.details(), "Price level", options);
    cancel();
    ASSERT_EQ(rec.count(), 2u);
    EXPECT_TRUE(rec.last().isNil());
}

TEST_P(ListChooser, ASingleOptionIsAnsweredAtOnceUnseen)
{
    lib::Value options = lib::Value::table();
    options.set(1, lib::Value::record({ { "text", "Chips" }, { "ID", 3 } }));
    Recorder rec;
    // Starts at -1, so a 0 afterwards proves both that the callback ran and that no dialog was
    // registered while it did.
    int countInside = -1;
    rec.then = [&](const Answer&) { countInside = count(); };
    auto dialog = dlgs::GetListOption(rec.details(), "Sides", options);
    // Nothing was opened, so there is no dialog to return; callers have to be ready for null.
    EXPECT_EQ(dialog, nullptr);
    ASSERT_EQ(rec.count(), 1u);
    // The answer is the record's ID, 3, and not its position, 1.
    EXPECT_EQ(rec.last(), lib::Value(3));
    EXPECT_EQ(countInside, 0);
    EXPECT_FALSE(Globals.bShowingGetList);
}

TEST_P(ListChooser, ASingleOptionShownOnRequestAnswersTheDefault)
{
    lib::Value options = lib::Value::table();
    options.set(1, lib::Value::record({ { "text", "Contains nuts" }, { "ID", 1 }, { "image", "allergens/1.png" } }));
    Recorder rec;
    // The showSingleItem rule turns off the immediate answer, and the last argument is the
    // default. OK without a tap on any row then answers 1.
    auto dialog = dlgs::GetListOption(rec.details(), "Allergens", options, false,
                                      rules({ { "showSingleItem", true } }), 1);
    ASSERT_TRUE(dialog);
    EXPECT_NE(text("Contains nuts"), nullptr);
    ok();
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.last(), lib::Value(1));
}

TEST_P(ListChooser, ASingleOptionThatStaysUntilEscapeIsShown)
{
    Recorder rec;
    // The stay flag also keeps a lone option from being answered unseen, since the user is the one
    // to end such a list.
    auto dialog = dlgs::GetListOption(rec.details(), "One", dlgs::optionsFromTexts({ "Only" }), true);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(rec.count(), 0u);
    cancel();
    EXPECT_EQ(rec.last(), lib::Value(0));
}

TEST_P(ListChooser, OKWithoutASelectionOrDefaultDoesNothing)
{
    Recorder rec;
    dlgs::GetListOption(rec.details(), "Choose", three());
    // With no row selected and no default, OK neither answers nor closes the list.
    ok();
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_TRUE(listShowing());
    tapRow(2);
    // A second tap on the same row must not take the selection away: OK still answers 3.
    tapRow(2);
    ok();
    EXPECT_EQ(rec.last(), lib::Value(3));
}

TEST_P(ListChooser, RecordsAnswerTheirIDOrTheirPosition)
{
    lib::Value options = lib::Value::table();
    // An ID given as text is answered as a number, so "7" gives 7. A record without an ID, or with
    // one that is no number such as "x", falls back to its position, here 2 and 3.
    options.set(1, lib::Value::record({ { "text", "A" }, { "ID", "7" } }));
    options.set(2, lib::Value::record({ { "text", "B" } }));
    options.set(3, lib::Value::record({ { "text", "" }, { "ID", "x" } }));
    Recorder rec;
    for (std::size_t row : { 0u, 1u, 2u }) {
        dlgs::GetListOption(rec.details(), "Pick", options);
        choose(row);
    }
    ASSERT_EQ(rec.count(), 3u);
    EXPECT_EQ(rec.answers[0].result, lib::Value(7));
    EXPECT_EQ(rec.answers[1].result, lib::Value(2));
    EXPECT_EQ(rec.answers[2].result, lib::Value(3));
}

TEST_P(ListChooser, TheSelectionSurvivesARelayout)
{
    Recorder rec;
    dlgs::GetListOption(rec.details(), "Choose", three());
    tapRow(1);
    h.setWindowSize(480, 320);
    // Laying the dialogs out again for the new window size must carry the selected row over. If it
    // were lost, OK would do nothing and no answer would arrive.
    dlgs::orderDialogs();
    ok();
    EXPECT_EQ(rec.last(), lib::Value(2));
}

// One run of a repeating list: the rules it is opened with, how the user behaves, and what the
// loop in the test should then have counted.
struct RepeatCase {
    const char* name;
    std::vector<std::pair<std::string, lib::Value>> rules;
    bool stay;
    bool tryCancelFirst;  // the user tries Cancel on every list before choosing
    int choicesWanted;    // then chooses this many times before pressing Cancel
    int listsShown;
    int choicesMade;
    bool endedByCancel;
};

TEST_P(ListChooser, RepeatRulesDecideHowOftenTheListComesBack)
{
    // With minRepeat 3, Cancel is refused until three choices are made, and the list then ends by
    // itself. With stayTilEsc and minRepeat 2, Cancel is refused on lists one and two and works on
    // the third, hence 3 shown and 2 chosen. A maxRepeat of 3 ends the run after three choices,
    // though Cancel works from the first list. When minRepeat 3 exceeds maxRepeat 2 the maximum no
    // longer ends the run: six choices are taken and the seventh list is cancelled.
    const RepeatCase cases[] = {
        { "all defaults", {}, false, false, 9, 1, 1, false },
        { "minRepeat 3", { { "minRepeat", 3 } }, false, true, 9, 3, 3, false },
        { "stayTilEsc", { { "stayTilEsc", true } }, false, false, 5, 6, 5, true },
        { "the stay flag", {}, true, false, 2, 3, 2, true },
        { "stayTilEsc maxRepeat 3", { { "stayTilEsc", true }, { "maxRepeat", 3 } }, false, false, 9, 3, 3, false },
        { "stayTilEsc maxRepeat 3, Cancel works", { { "stayTilEsc", true }, { "maxRepeat", 3 } }, false, true, 9, 1, 0,
          true },
        { "stayTilEsc maxRepeat 1", { { "stayTilEsc", true }, { "maxRepeat", 1 } }, false, false, 9, 1, 1, false },
        { "stayTilEsc minRepeat 2", { { "stayTilEsc", true }, { "minRepeat", 2 } }, false, true, 9, 3, 2, true },
        { "stayTilEsc minRepeat 3 maxRepeat 2", { { "stayTilEsc", true }, { "minRepeat", 3 }, { "maxRepeat", 2 } },
          false, true, 9, 4, 3, true },
        { "stayTilEsc minRepeat 3 maxRepeat 2, no Cancel", { { "stayTilEsc", true }, { "minRepeat", 3 }, { "maxRepeat", 2 } },
          false, false, 6, 7, 6, true },
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        lib::Value r = lib::Value::table();
        for (const auto& [k, v] : c.rules)
            r.set(k, v);
        dlgs::GetListOption(rec.details(), "Extras", three(), c.stay, r);
        int shown = 0, chosen = 0;
        bool cancelled = false;
        // The limit of 20 turns a list that never stops coming back into a failed count instead of
        // a hang. The longest case needs 7.
        while (listShowing() && shown < 20) {
            ++shown;
            if (c.tryCancelFirst) {
                auto before = top();
                cancel();
                // A refused Cancel leaves the very same dialog on top, so a changed top means it
                // was accepted. In the refused case the loop goes on to choose from that same
                // list.
                if (top() != before) {
                    cancelled = true;
                    break;
                }
            }
            if (chosen < c.choicesWanted) {
                choose(0);
                ++chosen;
            } else {
                // The wanted choices are used up, so this Cancel has to end the run; the checks
                // after the loop fail if a list is still up.
                cancel();
                cancelled = true;
                break;
            }
        }
        EXPECT_EQ(shown, c.listsShown);
        EXPECT_EQ(chosen, c.choicesMade);
        EXPECT_EQ(cancelled, c.endedByCancel);
        EXPECT_FALSE(listShowing());
        EXPECT_EQ(count(), 0);
        // A finished run must leave no repeat waiting in the queue, or the next case would start
        // with a leftover list.
        EXPECT_TRUE(Globals.dialogStack.empty());
        EXPECT_FALSE(Globals.bShowingGetList);
        // The caller's rules are never changed.
        for (const auto& [k, v] : c.rules)
            EXPECT_EQ(r.get(k), v) << k;
    }
}

TEST_P(ListChooser, ZeroPricedRepeatsEndAfterTheirCount)
{
    struct Case {
        int repeatsAtZero;
        std::vector<bool> zeroPriced;  // per choice: whether the context still carries the override
    };
    // With a count of 2, choices one and two still carry the override and choices three and four
    // do not. A count of 0 sets no limit, so all four keep it.
    for (const Case& c : { Case { 2, { true, true, false, false } }, Case { 0, { true, true, true, true } } }) {
        SCOPED_TRACE(c.repeatsAtZero);
        lib::Value context = lib::Value::record({ { "listnumber", 4 }, { "priceOveride", 0 } });
        Recorder rec;
        dlgs::GetListOption(rec.details(context), "Mixers", three(), false,
                            rules({ { "stayTilEsc", true }, { "forceZeroPrice", true }, { "repeatsAtZero", c.repeatsAtZero } }));
        for (std::size_t i = 0; i < c.zeroPriced.size(); ++i)
            choose(0);
        cancel();
        // One answer more than the choices, because the closing Cancel answers too.
        ASSERT_EQ(rec.count(), c.zeroPriced.size() + 1);
        for (std::size_t i = 0; i < c.zeroPriced.size(); ++i) {
            // Tests for presence and not for value: the override is itself 0, so comparing with 0
            // would not tell a kept one from a dropped one as clearly.
            EXPECT_EQ(!rec.answers[i].Arg1.get("priceOveride").isNil(), c.zeroPriced[i]) << "choice " << i + 1;
            EXPECT_EQ(rec.answers[i].Arg1.get("listnumber"), lib::Value(4));
        }
        // The override disappears from what later answers receive, while the caller's own record
        // keeps it.
        EXPECT_EQ(context.get("priceOveride"), lib::Value(0));
    }
}

TEST_P(ListChooser, APriceEntryPushedByTheCallbackOpensBeforeTheRepeat)
{
    Recorder list, price;
    std::vector<std::string> order;
    list.then = [&](const Answer& a) {
        order.push_back("list " + lib::toText(a.result));
        if (a.result == lib::Value(2)) {
            dlgs::tGetNumberParams p;
            p.returnDetails = price.details();
            p.titleString = "Price";
            // Pushed at the front so that the pad opens ahead of anything already waiting, while
            // the list is still due to come back.
            Globals.dialogStack.push_front(dlgs::pendingNumber(p));
        }
    };
    price.then = [&](const Answer& a) {
        order.push_back("price " + lib::toText(a.result));
        // The pad's callback moves the queue on itself, and the list is showing again afterwards.
        dlgs::openNextQueuedDialog();
    };
    dlgs::GetListOption(list.details(), "Extras", three(), true);
    choose(1);
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->ID, dlgs::kNumberPadDialogId);
    typeOnPad("250");
    tapNamed("key:OK");
    ASSERT_TRUE(listShowing());
    cancel();
    EXPECT_EQ(order, (std::vector<std::string> { "list 2", "price 250", "list 0" }));
}

TEST_P(ListChooser, ACallbackThatOpensAListLeavesTheQueueWaiting)
{
    Recorder first, second, queued;
    Globals.dialogStack.push_back(dlgs::pendingList(queued.details(), "Queued", three()));
    // Opens a list directly instead of queueing it. The queue must then hold still, or its entry
    // would open over the second list.
    first.then = [&](const Answer&) { dlgs::GetListOption(second.details(), "Second", three()); };
    dlgs::GetListOption(first.details(), "First", three());
    choose(0);
    ASSERT_TRUE(listShowing());
    EXPECT_NE(text("Second"), nullptr);
    EXPECT_EQ(Globals.dialogStack.size(), 1u);
    // Answering the second list, whose callback opens nothing, lets the queued one open by itself.
    choose(0);
    ASSERT_TRUE(listShowing());
    EXPECT_NE(text("Queued"), nullptr);
    EXPECT_TRUE(Globals.dialogStack.empty());
    choose(2);
    EXPECT_EQ(queued.last(), lib::Value(3));
}

TEST_P(ListChooser, QueuedListsOpenInOrderAndTheChainEndTidiesTheSale)
{
    int placeholders = 0, chainEnds = 0, resumed = 0;
    std::vector<std::string> order;
    // The first function reports how many placeholder lines were left and resets the count in the
    // same step, so a second call would report none. The second function counts how often the sale
    // is resumed.
    dlgs::setListChainEnd({ [&] {
                               ++chainEnds;
                               return std::exchange(placeholders, 0);
                           },
                            [&] {
                                ++resumed;
                                return true;
                            } });
    Recorder rec;
    rec.then = [&](const Answer& a) {
        order.push_back(lib::toText(a.result));
        // A cancelled list PLU leaves a placeholder line, selected.
        if (a.result == lib::Value(0)) {
            ++placeholders;
            ++Globals.nSelectedItem;
        }
    };
    Globals.nSelectedItem = 3;
    Globals.dialogStack.push_back(dlgs::pendingList(rec.details(), "Course 1", three()));
    Globals.dialogStack.push_back(dlgs::pendingList(rec.details(), "Course 2", three()));
    Globals.dialogStack.push_back(dlgs::pendingList(rec.details(), "Course 3", three()));
    // Just the first list is opened by hand. Each answer, a Cancel included, opens the next, and
    // the chain end must wait until the queue has run dry.
    ASSERT_TRUE(dlgs::openNextQueuedDialog());
    EXPECT_NE(text("Course 1"), nullptr);
    choose(0);
    EXPECT_NE(text("Course 2"), nullptr);
    cancel();
    EXPECT_NE(text("Course 3"), nullptr);
    EXPECT_EQ(chainEnds, 0);
    // The cancelled second course moved the selection from 3 to 4. At the chain end the one
    // reported placeholder is taken off again, which brings it back to 3.
    EXPECT_EQ(Globals.nSelectedItem, 4);
    choose(2);
    EXPECT_EQ(order, (std::vector<std::string> { "1", "0", "3" }));
    EXPECT_EQ(chainEnds, 1);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(Globals.nSelectedItem, 3);
    EXPECT_EQ(count(), 0);
}

TEST_P(ListChooser, KillDialogsLetsTheQueueMoveAgain)
{
    Recorder rec, queued;
    dlgs::GetListOption(rec.details(), "Shown", three());
    Globals.dialogStack.push_back(dlgs::pendingList(queued.details(), "Next", three()));
    // While a list is up the queue refuses to move and its entry stays in place.
    EXPECT_FALSE(dlgs::openNextQueuedDialog());
    // Takes the shown list away without answering it, clears the showing flag and leaves the queue
    // as it is. A flag left set would leave the state saying that a list is still up.
    dlgs::killDialogs();
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(Globals.bShowingGetList);
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_TRUE(dlgs::openNextQueuedDialog());
    EXPECT_NE(text("Next"), nullptr);
}

TEST_P(ListChooser, EmptyTextsStillShowRows)
{
    Recorder rec;
    // Rows without text still count and can be tapped, so the second one answers its position, 2.
    dlgs::GetListOption(rec.details(), "Blank", dlgs::optionsFromTexts({ "", "" }));
    ASSERT_EQ(listView()->rowCount(), 2u);
    choose(1);
    EXPECT_EQ(rec.last(), lib::Value(2));
}

INSTANTIATE_TEST_SUITE_P(Looks, ListChooser, ::testing::Bool(), lookName);

} // namespace
