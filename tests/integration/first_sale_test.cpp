// A clerk's first sale on a new handset, by taps on the screen only, against the sample
// till over loopback: sync, sign on, three products, a quantity, a swipe, a price shift,
// cash with a tendered amount. Then the same with a till that drops the sale's connection,
// where the next press asks the clerk to check the till before the sale goes again.
//
// The terminal runs on virtual time; before each tick of a waiting receive loop the test
// waits (in real time, bounded) for the till's next bytes.
#include "../tools/sampletill_support.h"
#include "comms/comms_test_support.h"
#include "core/lib/journal.h"
#include "core/text/language.h"
#include "core/xml/xmlSimple.h"
#include "orderscreen/orderscreen_support.h"
#include "sale/finalise.h"
#include "sampletill.h"
#include "screen_till.h"
#include "till_pump.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <tuple>

namespace {

using ostest::OrderScreen;

class FirstSale : public tilltest::ScreenOnTill {
protected:
    bool pumpUntil(const std::function<bool()>& done, int maxTicks = 4000)
    {
        return tilltest::pumpUntil(s.h, done, maxTicks, 10.0);
    }

    void snap(const std::string& name) { s.snapshot("firstsale-" + name); }

    // Taps on what the clerk sees.
    void tapBar(int menu) { s.tapBar(menu); }
    void tapButton(const std::string& name) { s.tapButton(name); }
    void typeOnPad(const std::string& keys, bool settle = true) { s.typeOnPad(keys, settle); }
    void tapRow(std::size_t index) { s.tap(*salewindow::list()->renderedRow(index)); }
    void swipeRowRight(std::size_t index)
    {
        const dev::Point p = dev::ScreenHarness::centreOf(*salewindow::list()->renderedRow(index));
        s.h.swipe(p, { p.x + 120, p.y });
        s.h.advance(10);
    }
    void okOnAlerts()
    {
        while (auto alert = dlgs::topAlert()) {
            seenAlerts.push_back(alert->title + "|" + alert->message);
            dlgs::releaseAlertButton(alert, 1);
            s.h.advance(300);
        }
    }

    std::vector<XmlNodePtr> sales() const
    {
        std::vector<XmlNodePtr> out;
        for (const auto& line : till->receivedLines()) {
            const auto blank = line.find(' ');
            const std::string text = blank == std::string::npos ? line : line.substr(blank + 1);
            if (text.rfind("<SENDSALE>", 0) != 0)
                continue;
            auto doc = xmlSimple::newParser().ParseXmlText(text);
            EXPECT_TRUE(doc && *doc) << text;
            if (doc && *doc)
                out.push_back(*doc);
        }
        return out;
    }
    static const XmlNode* node(const XmlNodePtr& doc, const std::string& path)
    {
        const XmlNode* n = doc.get();
        std::size_t start = 0;
        while (n && start < path.size()) {
            const auto slash = path.find('/', start);
            n = n->child(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            start = slash == std::string::npos ? path.size() : slash + 1;
        }
        return n;
    }
    static std::string text(const XmlNodePtr& doc, const std::string& path)
    {
        const XmlNode* n = node(doc, path);
        return n ? std::string(n->text()) : "<none>";
    }
    static std::string attr(const XmlNodePtr& doc, const std::string& path, const std::string& name)
    {
        const XmlNode* n = node(doc, path);
        auto a = n ? n->attr(name) : std::nullopt;
        return a ? std::string(*a) : "<none>";
    }
    // number -> quantity, value and price shift (0 for the first) of every product line.
    using Line = std::tuple<std::string, std::string, std::string>;
    static std::map<std::string, Line> products(const XmlNodePtr& doc)
    {
        std::map<std::string, Line> out;
        const XmlNode* content = node(doc, "SENDSALE/CONTENT");
        if (!content)
            return out;
        for (const XmlNode& p : content->all("PRODUCT")) {
            auto number = p.attr("number");
            auto qty = p.attr("quantity");
            auto value = p.attr("value");
            auto shift = p.attr("priceshift");
            out[number ? std::string(*number) : "?"] = { qty ? std::string(*qty) : "?", value ? std::string(*value) : "?",
                                                         shift ? std::string(*shift) : "0" };
        }
        return out;
    }
    static std::string journalText()
    {
        journal::flushJournal();
        std::string all;
        if (auto written = dev::files().read(dev::Folder::Documents, journal::dayFileName(journal::currentFileDate())))
            all = *written;
        for (const auto& line : journal::pendingLines())
            all += line;
        return all;
    }

    // Everything up to the tender prompt: sync, sign on and the lines.
    void ringUpTheSale()
    {
        ASSERT_FALSE(dev::files().exists(dev::Folder::Caches, "Clerks.xml")) << "the caches start empty";
        snap("01-new-handset");
        tapBar(1);
        tapButton("Sync Till");
        s.h.advance(60);
        ASSERT_TRUE(pumpUntil([] { return syncThread && syncThread->isDead() && !Globals.inComms; })) << "the sync did not end";
        s.h.advance(200);
        okOnAlerts();
        std::string alerts;
        for (const auto& a : seenAlerts)
            alerts += a + "; ";
        ASSERT_TRUE(g_tPLUs && findPLU(101)) << "the programming arrived; alerts: " << alerts;
        snap("02-synced");

        tapBar(1);
        tapButton("Sign On");
        typeOnPad("1111K");
        ASSERT_EQ(Globals.nCurrentClerk, 1) << "clerk 1 signed on";

        s.tapKey("Draught");
        s.tapKey("Wrenfield Pale");
        s.tapKey("Harrow Stout");
        s.tapKey("Orchard Cider");
        ASSERT_EQ(g_tCurrentSale.nNumOfLines, 3);
        snap("03-three-lines");

        // Three of the first line.
        tapRow(0);
        ASSERT_EQ(Globals.nSelectedItem, 1);
        tapBar(4);
        tapButton("Multiply");
        typeOnPad("3K");
        EXPECT_EQ(g_tCurrentSale.line(1).qty, 3);
        tapBar(4);  // closes the Order sidebar
        snap("04-multiplied");

        // One more of the second by a swipe.
        swipeRowRight(1);
        EXPECT_EQ(g_tCurrentSale.line(2).qty, 2);

        // The cider at its second price.
        tapRow(2);
        tapBar(4);
        tapButton("Toggle");
        EXPECT_EQ(g_tCurrentSale.line(3).priceShift.value_or(1), 2);
        tapBar(4);
        EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 3 * 4.60 + 2 * 4.80 + 2.30, 1e-9);
        snap("05-shifted");
    }
    void payCash(const std::string& tender, bool pictures)
    {
        tapBar(2);
        tapButton("Finalise 1");
        ASSERT_FALSE(Globals.currentDialogs.empty()) << "the tender prompt";
        if (pictures)
            snap("06-tender");
        // The sale goes to the till on the last key; the caller runs the exchange.
        typeOnPad(tender + "K", false);
    }

    std::vector<std::string> seenAlerts;
};

TEST_F(FirstSale, AClerkSyncsSellsAndTakesCashByTapsAlone)
{
    ringUpTheSale();
    if (HasFatalFailure())
        return;
    payCash("5000", true);
    // While the till is awaited the screen is veiled and a tap on a key does nothing.
    EXPECT_TRUE(s.h.screen().activityIndicatorShown());
    snap("06b-waiting-for-the-till");
    s.tapKey("Harrow Stout");
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 3);
    ASSERT_TRUE(pumpUntil([] { return !Globals.inComms; }));
    s.h.advance(300);
    EXPECT_FALSE(s.h.screen().activityIndicatorShown());
    snap("07-change");
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->message, g_szCurrency + "24.30");
    okOnAlerts();

    const auto sent = sales();
    ASSERT_EQ(sent.size(), 1u);
    const auto lines = products(sent[0]);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.at("101"), (Line { "3.00", "13.80", "0" }));
    EXPECT_EQ(lines.at("102"), (Line { "2.00", "9.60", "0" }));
    EXPECT_EQ(lines.at("103"), (Line { "1.00", "2.30", "1" }));
    EXPECT_EQ(attr(sent[0], "SENDSALE/FINAL", "total"), "25.70");
    EXPECT_EQ(text(sent[0], "SENDSALE/FINAL/PAYMENT"), "5000");
    EXPECT_EQ(text(sent[0], "SENDSALE/FINAL/CHANGE"), "2430");

    // Ready for the next sale.
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    EXPECT_EQ(salewindow::list()->rowCount(), 0u);
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_FALSE(Globals.bDoingPayChain);
    snap("08-next-sale");

    const std::string written = journalText();
    for (const char* name : { "Wrenfield Pale", "Harrow Stout", "Orchard Cider" })
        EXPECT_NE(written.find(name), std::string::npos) << name;
    EXPECT_NE(written.find("5000"), std::string::npos);
}

TEST_F(FirstSale, ASaleWhoseConnectionDropsStaysOnScreenAndGoesAgainWhenTheClerkSaysSo)
{
    ringUpTheSale();
    if (HasFatalFailure())
        return;
    auto armed = till->command("next SENDSALE drop");
    ASSERT_TRUE(armed) << armed.error();
    payCash("5000", false);
    ASSERT_TRUE(pumpUntil([] { return !Globals.inComms; }));
    s.h.advance(300);
    snap("09-dropped");
    EXPECT_NE(dlgs::topAlert(), nullptr) << "the failure is reported";
    okOnAlerts();
    EXPECT_EQ(sales().size(), 1u) << "the till read the sale and closed without carrying it out";
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 3) << "the sale stays on screen";
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 25.70, 1e-9);
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_FALSE(Globals.bDoingPayChain);

    // The action lock has long run out. The till may have booked the sale before the
    // connection dropped, so the same key first asks the clerk to look.
    s.h.advance(200);
    payCash("5000", false);
    auto ask = dlgs::topAlert();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title, language::get(450));
    EXPECT_EQ(sales().size(), 1u) << "nothing goes before the clerk answers";
    snap("10-check-the-till");
    dev::DisplayObject* again = ask->findByName("button:" + language::get(453));
    ASSERT_NE(again, nullptr);
    s.tap(*again);
    ASSERT_TRUE(pumpUntil([] { return !Globals.inComms; }));
    s.h.advance(300);
    okOnAlerts();
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    const auto sent = sales();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(products(sent[1]), products(sent[0])) << "the same lines the second time";
    EXPECT_EQ(text(sent[1], "SENDSALE/FINAL/PAYMENT"), "5000");
}

// Cash pressed while the till does not answer its connect at all, as one switched off on
// the network: for the whole connect time-out the screen stays veiled with its spinner
// turning and a tap changes nothing; then the alert says the till was not reached, and the
// sale waits on screen for a till that answers.
TEST_F(FirstSale, CashOnATillThatDoesNotAnswerKeepsTheScreenDrawingUntilTheAlert)
{
    ringUpTheSale();
    if (HasFatalFailure())
        return;
    command("hang on");
    payCash("5000", false);
    EXPECT_TRUE(Globals.inComms);
    EXPECT_TRUE(s.h.screen().activityIndicatorShown());
    EXPECT_TRUE(s.h.screen().framesRunning()) << "the spinner turns";
    s.h.advance(1000);
    snap("11-connect-awaited");
    s.tapKey("Harrow Stout");
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 3);
    s.h.advance(static_cast<dev::Ms>(Globals.nShortTimeout * 1000));
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(s.h.screen().activityIndicatorShown());
    snap("12-till-not-reached");
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->message, "Timeout Connecting to Till\n127.0.0.1:" + std::to_string(till->port()));
    okOnAlerts();
    EXPECT_TRUE(sales().empty());
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 3) << "the sale stays on screen";
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 25.70, 1e-9);
    EXPECT_FALSE(Globals.bDoingPayChain);

    command("hang off");
    s.h.advance(200);
    payCash("5000", false);
    ASSERT_TRUE(pumpUntil([] { return !Globals.inComms; }));
    s.h.advance(300);
    okOnAlerts();
    EXPECT_EQ(seenAlerts.back(), "Change:|" + g_szCurrency + "24.30");
    EXPECT_EQ(sales().size(), 1u);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
}

} // namespace
