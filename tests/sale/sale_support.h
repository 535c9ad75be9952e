/*
 * Gives the sale tests one fixture that drives the real sale code through global state and reads
 * the outcome back from that same state. SetUp rebuilds the globals, programming, journal, dialogs
 * and link, and a test then adds its own products before it sells. Requests go through AddToSale;
 * where that opens a dialog, the helpers find its controls by name and tap them on the harness
 * screen, whose time moves only when a test advances it. Results are read from g_tCurrentSale, the
 * dialogs and the journal's written and waiting lines. TearDown closes what is still open, because
 * the globals outlive the fixture.
 */
#pragma once
// What the sale tests share: a screen on virtual time with fresh Globals, an empty sale, a
// small programming built in the test, the journal's waiting lines, and the user's answers
// to the dialogs given the way a user gives them (keys of the pad, rows of a list).
#include "comms/communications.h"
#include "core/lib/journal.h"
#include "core/programming/programming.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/harness.h"
#include "device/tableview.h"
#include "dlgs/dialogs.h"
#include "sale/sale.h"
#include "sale/setmenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace saletest {

class SaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything set in Globals below depends on this coming first, since it puts back the
        // default of every setting a former test changed.
        Globals = tGlobals();
        Globals.currentScreenWidth = h.screen().visibleArea().width;
        Globals.currentScreenHeight = h.screen().visibleArea().height;
        // With no clerk signed on, AddToSale asks for a sign-on instead of adding the line. The
        // clerk's own entry, with the sign-on number 11, follows once the table exists.
        Globals.nCurrentClerk = 1;
        resetProgramming();
        // The tables must be there before plu() and list() dereference them.
        g_tPLUs = tPLUTable {};
        g_tListPLUs = tListPLUTable {};
        g_tSetMenus = tSetMenuTable {};
        g_tClerks = tClerkTable {};
        (*g_tClerks)[1].Name = "Mara Quill";
        (*g_tClerks)[1].SignOn = 11;
        journal::load();
        dlgs::load();
        // The link as created at start: nothing remembered from another test's sale.
        comms::load();
        resetSale();
    }
    // Runs while the harness screen still exists; the dialogs, the set-menu thread and the chain
    // end are held in globals and would otherwise reach into the next test.
    void TearDown() override
    {
        dlgs::killDialogs();
        Globals.dialogStack.clear();
        g_SetMenuThread.reset();
        dlgs::setListChainEnd({});
    }

    // A product at level 1, shift 1.
    tPLU& plu(long long number, const std::string& name, double price1)
    {
        // A second call with the same number finds the existing entry: name, code and level 1
        // price are overwritten, but flags set earlier stay.
        tPLU& p = (*g_tPLUs)[number];
        p.Name = name;
        p.RandomCode = std::to_string(number);
        // The index operator creates the level when it is missing, so levels 2 to 9 exist without
        // prices. A test that wants a level to be absent has to erase it.
        for (int level = 1; level <= 9; ++level)
            p.PriceLevels[level];
        p.PriceLevels[1].Price1 = price1;
        return p;
    }
    tListPLU& list(long long number, const std::string& name, std::vector<long long> products)
    {
        // Calling this again with the same number adds to the products already listed.
        tListPLU& l = (*g_tListPLUs)[number];
        l.name = name;
        for (long long p : products)
            l.products.push_back({ p });
        return l;
    }

    static tSetMenuItem course(long long number, const std::string& type, std::optional<double> subsPrice = std::nullopt)
    {
        tSetMenuItem c;
        c.number = number;
        c.itemType = type;
        c.subsPrice = subsPrice;
        return c;
    }

    // A quantity left out is passed on as not given, which leaves the choice to AddToSale.
    static void sell(long long number, std::optional<double> qty = std::nullopt)
    {
        tAddToSaleArgs a;
        a.thingToAdd = static_cast<double>(number);
        a.szType = tLineKind::PLU;
        a.qty = qty;
        AddToSale(a);
    }
    // Passes the kind as its word, the way a key or dialog does, whereas sell() passes the kind
    // itself. Both routes into AddToSale are covered that way.
    static void add(const std::string& kind, const lib::Value& thing) { AddToSale(thing, kind); }

    static const tSaleItem& line(int position) { return g_tCurrentSale.line(position); }
    static int lines() { return g_tCurrentSale.nNumOfLines; }
    static std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const auto& l : g_tCurrentSale.tItems)
            out.push_back(l.name);
        return out;
    }
    // The selection counts the reopened table's lines first: with three of them, position 1 of the
    // new sale is item 4.
    static void select(int position) { Globals.nSelectedItem = position + g_tOldCheckItems.nNumOfLines; }

    // ---- the dialogs on screen ----

    dlgs::DialogRef top() const { return Globals.currentDialogs.empty() ? nullptr : Globals.currentDialogs.back(); }
    std::string topId() const { return top() ? top()->ID : std::string(); }
    // The title may be a text or a group holding one, in which case the group's first text counts.
    // The dialog's own title is the last resort, and with no dialog the result is empty.
    std::string topTitle()
    {
        auto d = top();
        if (!d)
            return {};
        if (auto* t = dynamic_cast<dev::Text*>(d->findByName("title")))
            return t->text();
        if (auto* g = dynamic_cast<dev::Group*>(d->findByName("title"))) {
            for (const auto& child : g->children())
                if (auto* t = dynamic_cast<dev::Text*>(child.get()))
                    return t->text();
        }
        return d->title;
    }
    // Touches the centre of the named object as a user would. A failed assertion here ends only
    // this helper; the test that called it carries on.
    void tapNamed(const std::string& name)
    {
        auto d = top();
        ASSERT_TRUE(d) << "no dialog on screen";
        dev::DisplayObject* o = d->findByName(name);
        ASSERT_NE(o, nullptr) << "no \"" << name << "\" in " << d->ID;
        h.tap(dev::ScreenHarness::centreOf(*o));
    }
    // Types digits on the number pad and presses OK.
    void answerNumber(const std::string& digits)
    {
        // Checked first so that digits are not sent to some other dialog. Every character must
        // have a key of its own, such as "key:4".
        ASSERT_EQ(topId(), dlgs::kNumberPadDialogId);
        for (char c : digits)
            tapNamed(std::string("key:") + c);
        tapNamed("key:OK");
    }
    void escapeNumber()
    {
        ASSERT_EQ(topId(), dlgs::kNumberPadDialogId);
        tapNamed("key:ESC");
    }
    // The rows of the list on screen, as shown.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        auto d = top();
        auto* view = d ? dynamic_cast<dev::TableView*>(d->findByName("list")) : nullptr;
        if (!view)
            return out;
        // Only rows that are drawn can be read; those scrolled out of view do not appear.
        for (std::size_t i = 0; i < view->renderedRowCount(); ++i) {
            dev::Group* row = view->renderedRow(i);
            std::string text;
            // A row can hold several texts, and the last one that is not empty stands for it.
            for (const auto& child : row->children())
                if (auto* t = dynamic_cast<dev::Text*>(child.get()); t && !t->text().empty())
                    text = t->text();
            out.push_back(text);
        }
        return out;
    }
    // Touches row `index` (from 0) and presses OK.
    void pickRow(std::size_t index)
    {
        ASSERT_EQ(topId(), dlgs::kListDialogId);
        auto* view = dynamic_cast<dev::TableView*>(top()->findByName("list"));
        ASSERT_NE(view, nullptr);
        dev::Group* row = view->renderedRow(index);
        ASSERT_NE(row, nullptr) << "row " << index << " is not drawn";
        h.tap(dev::ScreenHarness::centreOf(*row));
        // Timers started by the touch run only when the clock is moved, so they get 200 ms before
        // OK is pressed.
        h.advance(200);
        // The button is named after its text, which is looked up so that the helper follows the
        // language in use.
        tapNamed("button:" + language::get(71));
    }
    void cancelList()
    {
        ASSERT_EQ(topId(), dlgs::kListDialogId);
        tapNamed("button:" + language::get(72));
    }
    // Releases the button directly rather than by a tap. Buttons are counted from 1.
    void pressAlert(int index = 1)
    {
        auto alert = dlgs::topAlert();
        ASSERT_TRUE(alert) << "no alert on screen";
        ASSERT_TRUE(dlgs::releaseAlertButton(alert, index));
    }
    std::string alertText()
    {
        auto alert = dlgs::topAlert();
        return alert ? alert->message : std::string();
    }

    // Every journal line of the day, written or waiting, as its fields.
    static std::vector<std::vector<std::string>> journalEntries()
    {
        std::vector<std::string> all;
        // Written lines come before waiting ones, which keeps the order of entry, so
        // entries.back() is the newest whether or not the journal has been saved.
        if (auto written = dev::files().read(dev::Folder::Documents, journal::dayFileName(journal::currentFileDate()))) {
            std::size_t start = 0;
            while (start < written->size()) {
                const auto end = written->find('\n', start);
                // The line break stays on, so written and waiting lines have the same shape and
                // the last character can be dropped from both below.
                all.push_back(written->substr(start, end - start + 1));
                start = end + 1;
            }
        }
        all.insert(all.end(), journal::pendingLines().begin(), journal::pendingLines().end());
        std::vector<std::vector<std::string>> out;
        for (const auto& l : all) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            std::string body = l.substr(0, l.size() - 1);
            while (true) {
                auto bar = body.find('|', start);
                // Empty fields are kept, so a field's index never shifts: "a||b" gives three
                // fields.
                fields.push_back(body.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
                if (bar == std::string::npos)
                    break;
                start = bar + 1;
            }
            // The first field is compared without the blanks that fill it up at the end; the other
            // fields are left as they are.
            auto& text = fields[0];
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            out.push_back(fields);
        }
        return out;
    }

    dev::ScreenHarness h;
};

} // namespace saletest
