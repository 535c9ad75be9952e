// The finalise keys' payment decision, cancel, the action lock, the at-shift after a sale
// request, and line actions on a product that left the programming.
#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "dlgs/configScreen.h"
#include "orderscreen/screenobjects.h"
#include "orderscreen_support.h"
#include "sale/discounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using ostest::OrderScreen;

// The tests call the MA actions directly or tap keys, then move the harness clock on before they
// look at dialogs. What an action did is read from Globals and g_tCurrentSale, which the tests
// also write to set a case up.
class SaleActions : public ::testing::Test {
protected:
    SaleActions()
    {
        // The programming comes first: the trainee case dereferences g_tClerks and changes the
        // flags of clerk 1, the clerk that is signed on.
        s.loadProgramming();
        s.signOn();
    }
    void sellLager()
    {
        s.tapKey("Draught");
        s.tapKey("Lager");
    }
    // With no alert up it returns a marker, so a failed comparison prints readable text instead of
    // dereferencing null.
    std::string alertMessage() const
    {
        auto a = dlgs::topAlert();
        return a ? a->message : std::string("<no alert>");
    }
    OrderScreen s;
};

// One way a finalise key can be refused. The setup runs on top of a one-line sale with a pay chain
// marked as running.
struct RefusalCase {
    const char* name;
    std::function<void()> setup;
    int key;
    int text;  // UI text of the alert
    bool endsChain;
};

// Some setups break two rules at once, and the expected text then shows which rule is judged
// first.
const RefusalCase kRefusals[] = {
    { "nobody signed on", [] { Globals.nCurrentClerk = 0; }, 1, 281, false },
    { "a trainee on a card key", [] {
          // A card key on this direct sale would by itself give text 385, as the last row shows,
          // so 408 proves that the trainee rule is judged earlier.
          Globals.finaliseKey2IsEFT = true;
          tClerkOperationFlags f;
          f.trainee = true;
          (*g_tClerks)[1].flags.operation = f;
      }, 2, 408, true },
    { "a card key on nothing to pay", [] {
          Globals.finaliseKey2IsEFT = true;
          // Key 2 is still a card key here, yet 391 is expected and not 385: the empty sale is
          // judged before the direct sale.
          g_tCurrentSale = tCurrentSale {};
      }, 2, 391, true },
    { "nothing to pay", [] { g_tCurrentSale = tCurrentSale {}; }, 1, 391, true },
    { "a table open without table payments", [] { g_tCurrentSale.nTableNumber = "12"; }, 1, 449, true },
    { "a table open, payments allowed, lines unsent on an old protocol", [] {
          g_tCurrentSale.nTableNumber = "12";
          // This lifts the 449 refusal of the row above, so the key reaches the later rule that
          // answers with text 52 and lets the chain go on.
          Globals.allowCheckPayments = true;
          Globals.nProtocolInUse = 1.5;
          g_tOldCheckItems.nNumberOfItems = 1;
          // The lines and their count are cleared together, so that nNumOfLines still agrees with
          // tItems.
          g_tCurrentSale.tItems.clear();
          g_tCurrentSale.nNumOfLines = 0;
      }, 1, 52, false },
    { "a table is compulsory", [] { Globals.compTable = true; }, 1, 255, false },
    { "a card key on a direct sale", [] { Globals.finaliseKey2IsEFT = true; }, 2, 385, true },
};

TEST_F(SaleActions, AFinaliseKeyRefusesWithTheTextOfTheFirstRuleThatApplies)
{
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        tAddToSaleArgs lager;
        lager.thingToAdd = 104;
        lager.szType = tLineKind::PLU;
        AddToSale(lager);
        ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
        // Set before the key is pressed, so that a false afterwards can be read as the refusal
        // having ended the chain.
        Globals.bDoingPayChain = true;
        c.setup();
        MA::doPaymentButton(c.key);
        s.h.advance(300);
        EXPECT_EQ(alertMessage(), language::get(c.text));
        EXPECT_FALSE(Globals.inComms) << "nothing was sent";
        EXPECT_EQ(Globals.bDoingPayChain, !c.endsChain) << "whether the refusal ends a running chain";
        // The setups don't undo their changes. Without this renewal compTable, for example, would
        // still be set in the card key row that follows it, and that row could not show its own
        // rule.
        dlgs::killDialogs();
        s.h.advance(300);
        resetSale();
        NewGlobalData();
        s.loadProgramming(false);
        s.signOn();
    }
}

TEST_F(SaleActions, TheCashKeyAsksTheTenderAndAnEscapedPromptTakesNoPayment)
{
    sellLager();
    Globals.finaliseKey1PromptForTender = true;
    MA::doPaymentButton(1);
    s.h.advance(300);
    ASSERT_FALSE(Globals.currentDialogs.empty());
    auto* esc = Globals.currentDialogs.back()->findByName("key:ESC");
    ASSERT_NE(esc, nullptr);
    s.tap(*esc);
    s.h.advance(300);
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);
}

TEST_F(SaleActions, TheAllergenConfirmationBeforeAPaymentShowsASingleAllergenToo)
{
    sellLager();
    Globals.promptWithAllergensBeforeSend = true;
    MA::doPaymentButton(1);
    s.h.advance(300);
    ASSERT_FALSE(Globals.currentDialogs.empty()) << "the one allergen is shown, not answered unseen";
    EXPECT_EQ(Globals.currentDialogs.back()->ID, dlgs::kListDialogId);
    EXPECT_FALSE(Globals.inComms) << "nothing is sent before the clerk confirms";
}

TEST_F(SaleActions, CancelAlwaysAsksAndNoLeavesTheSale)
{
    MA::cancelButtonAction();
    s.h.advance(300);
    ASSERT_NE(dlgs::topAlert(), nullptr) << "asked even on an empty sale";
    // Button 2 is the answer No and button 1, used at the end of this test, is the Yes that
    // empties the sale.
    dlgs::releaseAlertButton(dlgs::topAlert(), 2);
    s.h.advance(300);

    sellLager();
    MA::cancelButtonAction();
    s.h.advance(300);
    auto question = dlgs::topAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title, language::get(195));
    dlgs::releaseAlertButton(question, 2);
    s.h.advance(300);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);

    MA::cancelButtonAction();
    s.h.advance(300);
    dlgs::releaseAlertButton(dlgs::topAlert(), 1);
    s.h.advance(300);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
}

TEST_F(SaleActions, CancelIsRefusedSilentlyWhileAnExchangeRuns)
{
    Globals.inComms = true;
    MA::cancelButtonAction();
    s.h.advance(300);
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    Globals.inComms = false;
}

TEST_F(SaleActions, TheActionLockHoldsAHundredMillisecondsUnlessGivenUpToASecond)
{
    struct Case {
        std::optional<dev::Ms> interval;
        dev::Ms held;
    };
    // An interval above one second is not cut down to a second but replaced by the default: 5000
    // holds for 100. Exactly 1000 is still accepted, and 30 shows that the default is no lower
    // limit.
    for (const Case c : { Case { std::nullopt, 100 }, Case { 5000, 100 }, Case { 1000, 1000 }, Case { 30, 30 } }) {
        SCOPED_TRACE(c.held);
        ASSERT_TRUE(MA::setActionButtonLock(c.interval));
        // The refused request must not lengthen the hold either, as the lock still has to fall at
        // the time set by the first request.
        EXPECT_FALSE(MA::setActionButtonLock()) << "a second request while held";
        // The two steps pin the end to the millisecond: with 30 the lock is still on at 29 and off
        // at 30.
        s.h.advance(c.held - 1);
        EXPECT_TRUE(MA::bActionButtonLock);
        s.h.advance(1);
        EXPECT_FALSE(MA::bActionButtonLock);
    }
}

TEST_F(SaleActions, TheAtShiftIsUsedUpByTheNextProductEvenWhileAStockPollRuns)
{
    tAddToSaleArgs lager;
    lager.thingToAdd = 104;
    lager.szType = tLineKind::PLU;
    MA::doSetAtShift(2);
    ASSERT_EQ(g_tCurrentSale.nCurrentAtShift, 2);
    // A background exchange is faked around the sale, since the product must take the shift and
    // put it back to 1 even then.
    Globals.inBackgroundComms = true;
    AddToSale(lager);
    Globals.inBackgroundComms = false;
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    // A line without a stored shift counts as shift 1, hence value_or(1).
    EXPECT_EQ(g_tCurrentSale.line(1).priceShift.value_or(1), 2);
    EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 1) << "the next product sells at the first shift";
    AddToSale(lager);
    EXPECT_EQ(g_tCurrentSale.line(g_tCurrentSale.nNumOfLines).priceShift.value_or(1), 1);
}

TEST_F(SaleActions, LineActionsOnAProductGoneFromTheProgrammingAlertAndLeaveTheLine)
{
    sellLager();
    // A copy, so the price compared after the toggle is the one from before it.
    const tSaleItem before = g_tCurrentSale.line(1);
    g_tPLUs->erase(before.number);
    Globals.nSelectedItem = 1;

    MA::toggleButtonTouch(MA::releasedTouch());
    s.h.advance(300);
    EXPECT_EQ(alertMessage(), language::get(11));
    dlgs::killDialogs();
    s.h.advance(300);
    EXPECT_EQ(g_tCurrentSale.line(1).unitPrice, before.unitPrice);

    MA::multiplyButtonTouch(MA::releasedTouch());
    s.h.advance(300);
    EXPECT_EQ(alertMessage(), language::get(11));
    dlgs::killDialogs();
    s.h.advance(300);

    // Toggle and multiply alert once the product's record is gone, but a line correct must still
    // work, or such a line could not be taken out this way.
    MA::lineCorrectButtonTouch(MA::releasedTouch());
    s.h.advance(300);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0) << "a line correct still removes it";
}

} // namespace

namespace {

class ConfigEntry : public ::testing::Test {
protected:
    // Presses the Config button and types the digits into the prompt. The assertions leave just
    // this helper when they fail, so a calling test runs on after a missing prompt or key.
    void typeCode(const std::string& code)
    {
        MA::configButtonAction(*MA::findButtons(std::string("Config"))[0]);
        s.h.advance(300);
        ASSERT_FALSE(Globals.currentDialogs.empty()) << "the code prompt";
        // The K added at the end stands for the OK key; the other characters must be digits that
        // have a key of their own.
        for (char c : code + "K") {
            const std::string name = c == 'K' ? "key:OK" : std::string("key:") + c;
            auto* key = Globals.currentDialogs.back()->findByName(name);
            ASSERT_NE(key, nullptr) << name;
            s.tap(*key);
        }
        s.h.advance(300);
    }
    // Searches the whole dialog list, so the settings are found even when another dialog lies over
    // them.
    bool screensOpened() const
    {
        return std::any_of(Globals.currentDialogs.begin(), Globals.currentDialogs.end(),
                           [](const dlgs::DialogRef& d) { return d->ID == dlgs::kConfigDialogId; });
    }
    OrderScreen s;
};

TEST_F(ConfigEntry, TheRightCodeOpensTheSettingsAWrongOneClosesSilentlyAndNeitherIsTraced)
{
    Globals.configPassword = 4907;
    typeCode("1234");
    EXPECT_FALSE(screensOpened());
    EXPECT_EQ(Globals.nDialogsOnScreen, 0) << "no alert for a wrong code";
    typeCode("4907");
    EXPECT_TRUE(screensOpened());
    for (const std::string& line : s.console) {
        EXPECT_EQ(line.find("4907"), std::string::npos) << line;
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    }
}

TEST_F(ConfigEntry, FiveWrongCodesInARowShutThePromptForAMinuteAndEscapesAreNoGuesses)
{
    Globals.configPassword = 4907;
    // Presses Config and gives back the alert's text, or a marker when no alert came. It answers
    // the alert so the next press starts clear, and the two waits cost 600 ms of the minute under
    // test.
    auto refused = [this]() -> std::string {
        MA::configButtonAction(*MA::findButtons(std::string("Config"))[0]);
        s.h.advance(300);
        auto alert = dlgs::topAlert();
        if (!alert)
            return "<prompt>";
        const std::string message = alert->message;
        dlgs::releaseAlertButton(alert, 1);
        s.h.advance(300);
        return message;
    };
    auto escape = [this] {
        MA::configButtonAction(*MA::findButtons(std::string("Config"))[0]);
        s.h.advance(300);
        s.tap(*Globals.currentDialogs.back()->findByName("key:ESC"));
        s.h.advance(300);
    };
    // Builds the expected alert by putting the seconds in place of %d in text 625; replace would
    // throw if the text held no %d.
    auto textFor = [](int seconds) {
        std::string t = language::get(625);
        return t.replace(t.find("%d"), 2, std::to_string(seconds));
    };

    // A right code starts the count again; an escape is no guess.
    for (int i = 0; i < 4; ++i)
        typeCode("1111");
    escape();
    typeCode("4907");
    ASSERT_TRUE(screensOpened());
    dlgs::killDialogs();
    // Together with the four before the right code this makes eight wrong ones. The prompt still
    // opens, so the right code must have set the count back to 0, and the escape below must not
    // count as the fifth.
    for (int i = 0; i < 4; ++i)
        typeCode("1111");
    escape();
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);

    typeCode("2222");
    EXPECT_GE(s.consoleIndexOf("wrong settings access code, 5 in a row"), 0) << "each wrong code is traced";
    EXPECT_EQ(refused(), textFor(60)) << "the prompt stays shut";
    // 300 ms after the fifth wrong code, 600 in the first refusal and these 58200 make 59.1 s.
    // Less than a second is left, which the alert rounds up to 1.
    s.h.advance(58200);
    EXPECT_EQ(refused(), textFor(1));
    // The second refusal took 600 ms more, which makes 59.7 s, so this second carries the clock
    // past the minute.
    s.h.advance(1000);
    typeCode("4907");
    EXPECT_TRUE(screensOpened()) << "a minute later the right code opens the settings";
    for (const std::string& line : s.console) {
        EXPECT_EQ(line.find("1111"), std::string::npos) << line;
        EXPECT_EQ(line.find("2222"), std::string::npos) << line;
    }
}

TEST_F(ConfigEntry, WithNoCodeTheSettingsOpenAtOnce)
{
    Globals.configPassword = 0;
    MA::configButtonAction(*MA::findButtons(std::string("Config"))[0]);
    s.h.advance(300);
    EXPECT_TRUE(screensOpened());
    EXPECT_EQ(Globals.nDialogsOnScreen, 1) << "no code prompt before the screen";
}

} // namespace

namespace {

TEST(PendingMessages, AFinaliseKeyWithMessagesWaitingTakesNoPaymentAndLeavesTheLinkFree)
{
    OrderScreen s;
    s.loadProgramming();
    s.signOn();
    tAddToSaleArgs lager;
    lager.thingToAdd = 104;
    lager.szType = tLineKind::PLU;
    AddToSale(lager);
    Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT/>");
    MA::doPaymentButton(1);
    // The key marks the link busy at once, and the run must free it again within the next 100 ms
    // even though the message could not go.
    EXPECT_TRUE(Globals.inComms);
    s.h.advance(100);
    EXPECT_FALSE(Globals.inComms) << "the run ended";
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 1) << "the message stays queued";
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1) << "no payment was taken";
    EXPECT_EQ(Globals.nDialogsOnScreen, 1) << "only the alert that the till could not be reached";
}

} // namespace

namespace {

class PendingBanner : public ::testing::Test {
protected:
    // Members are built before this body runs, so the order screen already exists when the button
    // is added to it.
    PendingBanner()
    {
        Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT/>");
        addPendingSalesButton();
    }
    void pressBanner()
    {
        ASSERT_TRUE(pendingBanner);
        auto* button = dynamic_cast<dev::Group*>(pendingBanner.get())->findByName("pendingButton");
        ASSERT_NE(button, nullptr);
        s.tap(*button);
    }
    // Judged by the console trace on entering the send routine, so it tells that sending began and
    // not that a message arrived.
    bool sent() const { return s.consoleIndexOf("Entering: sendPendingEftPayments") >= 0; }
    OrderScreen s;
};

TEST_F(PendingBanner, TheButtonDoesNothingWhileAnyExchangeRunsOrADialogIsUp)
{
    struct Case {
        const char* name;
        tCommState busy;
    };
    for (const Case& c : { Case { "a stock poll", { .inBackgroundComms = true } },
                           Case { "a print job", { .inPrinterComms = true } },
                           Case { "a card exchange", { .inEFTComms = true } } }) {
        SCOPED_TRACE(c.name);
        SetCommState(c.busy);
        pressBanner();
        s.h.advance(100);
        EXPECT_FALSE(Globals.inComms);
        EXPECT_EQ(Globals.nDialogsOnScreen, 0);
        // All four flags are named, so the busy flag of one case can't hold the button back in the
        // next.
        SetCommState({ .inComms = false, .inBackgroundComms = false, .inPrinterComms = false, .inEFTComms = false });
    }
    dlgs::Alert({}, "", "up", { "OK" });
    s.h.advance(10);
    pressBanner();
    s.h.advance(100);
    EXPECT_EQ(Globals.nDialogsOnScreen, 1) << "no progress message beside the alert";
    EXPECT_FALSE(sent());
}

TEST_F(PendingBanner, TheButtonMarksTheLinkBusyAndSendsTwentyMillisecondsLater)
{
    pressBanner();
    EXPECT_TRUE(Globals.inComms);
    EXPECT_EQ(Globals.nDialogsOnScreen, 1) << "the progress message";
    // The checks at 15 and 25 ms stand on either side of the 20 ms delay.
    s.h.advance(15);
    EXPECT_FALSE(sent());
    s.h.advance(10);
    EXPECT_TRUE(sent());
    EXPECT_FALSE(Globals.inComms) << "the run that could not go ends";
}

} // namespace
