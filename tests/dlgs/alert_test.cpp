/*
 * Opens alerts, message prompts and the receipt reprint list through the dlgs calls, then taps
 * their buttons by name and checks what comes back. Answers reach a Recorder through the details
 * it hands to a call, while print jobs are read from captured console lines. Open dialogs live in
 * the shared Globals, so a test counts them there after a tap to see that the right one closed.
 * Layout checks compare the bounds of drawn parts with the panel's, and have to read them while
 * the dialog is still open.
 */
#include "dialogs_support.h"

#include "core/lib/lib.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/frame.h"

#include <filesystem>

using namespace dlgtest;

namespace {

// Buttons carry the name "button:" plus the label they show. A lookup therefore needs the shown
// label, which can differ from the text the caller passed: an alert given "OK" has a button
// labelled language::get(71).
class Alerts : public DialogTest {
protected:
    dev::Rect buttonBounds(const std::string& label)
    {
        // A label without a button gives an empty rectangle, so a width check fails with a
        // readable message instead of the test crashing on a null pointer.
        dev::DisplayObject* b = named("button:" + label);
        return b ? b->contentBounds() : dev::Rect {};
    }
    void tapButton(const std::string& label) { tapNamed("button:" + label); }
};

TEST_P(Alerts, OneToThreeButtonsShareTheRowWithoutOverlapAndAnswerTheirPosition)
{
    const std::vector<std::vector<std::string>> rows = {
        { "OK" }, { language::get(33), language::get(34) }, { "Print", "Email", "Later" }
    };
    for (const auto& buttons : rows) {
        // A tap closes the alert, so every button to be pressed needs an alert of its own: rows of
        // one, two and three buttons make 1 + 2 + 3 = 6 alerts.
        for (std::size_t pick = 0; pick < buttons.size(); ++pick) {
            SCOPED_TRACE(std::to_string(buttons.size()) + " buttons, pressing " + std::to_string(pick + 1));
            Recorder rec;
            dlgs::Alert(rec.details(), "Title", "Message", buttons);
            EXPECT_TRUE(Globals.bShowingAlert);
            // The panel and button bounds are taken before the tap, because afterwards no dialog
            // is left to measure.
            const dev::Rect panel = top()->background->getBgRect();
            std::vector<dev::Rect> rects;
            for (const auto& b : buttons)
                rects.push_back(buttonBounds(dlgs::frame::buttonLabel(b)));
            for (std::size_t i = 0; i < rects.size(); ++i) {
                EXPECT_GT(rects[i].width, 10);
                EXPECT_GE(rects[i].x, panel.x);
                EXPECT_LE(rects[i].right(), panel.right());
                EXPECT_LE(rects[i].bottom(), panel.bottom());
                if (i > 0) {
                    // Touching edges are allowed, overlap is not. The equal widths checked next
                    // mean the row is shared evenly, whatever the length of the labels.
                    EXPECT_LE(rects[i - 1].right(), rects[i].x) << "button " << i << " overlaps";
                    EXPECT_NEAR(rects[i - 1].width, rects[i].width, 0.01);
                }
            }
            tapButton(dlgs::frame::buttonLabel(buttons[pick]));
            ASSERT_EQ(rec.count(), 1u);
            EXPECT_EQ(rec.last().get("action"), lib::Value("clicked"));
            // The answer counts from one while pick counts from zero, so pressing the third
            // button, pick 2, must answer 3.
            EXPECT_EQ(rec.last().get("index"), lib::Value(static_cast<int>(pick) + 1));
            // Nothing was passed to details() here, so the extra argument comes back nil. The
            // yes/no test below passes a value and expects it returned.
            EXPECT_TRUE(rec.answers[0].Arg1.isNil());
            EXPECT_EQ(count(), 0);
            EXPECT_FALSE(Globals.bShowingAlert);
        }
    }
}

TEST_P(Alerts, ASingleOKShowsItsTextCentred)
{
    Recorder rec;
    dlgs::Alert(rec.details(), "Done", "All sent", { "OK" });
    EXPECT_NE(text(language::get(71)), nullptr);
    const dev::Rect b = buttonBounds(language::get(71));
    // The button's middle may lie up to 1.5 units from dialogX, which leaves room for rounding in
    // the layout.
    EXPECT_NEAR(b.centre().x, Globals.dialogX, 1.5);
    EXPECT_NE(text("All sent"), nullptr);
}

TEST_P(Alerts, AnAlertOverAListTakesTouchesFirstAndHasNoOverlayOfItsOwn)
{
    Recorder list, alert;
    // The order matters: the list opens first and lies at the front of currentDialogs, and the
    // alert opened after it is the top one.
    dlgs::GetListOption(list.details(), "List", dlgs::optionsFromTexts({ "a", "b" }));
    dlgs::Alert(alert.details(), "Careful", "Really?", { language::get(33), language::get(34) });
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(top()->overlay, nullptr);
    // The list underneath keeps its overlay, so the pair has one between them.
    EXPECT_NE(Globals.currentDialogs.front()->overlay, nullptr);
    tapButton(language::get(34));
    EXPECT_EQ(alert.last().get("index"), lib::Value(2));
    // The tap answered the alert alone. The list has received nothing and is the one dialog still
    // open.
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(count(), 1);
}

TEST_P(Alerts, TheTillsMessagesAnswerYesNoOrOK)
{
    // press is a zero-based index into the labels built in the loop, so { "yesno", 1 } presses
    // language::get(34) and expects "NO".
    struct Case {
        const char* kind;
        std::size_t press;
        const char* reply;
    };
    for (const Case& c : { Case { "yesno", 0, "YES" }, Case { "yesno", 1, "NO" }, Case { "ok", 0, "OK" } }) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.reply);
        Recorder rec;
        dlgs::GetMessageReply(rec.details(lib::Value("connection")), "Print the bill?", c.kind);
        ASSERT_TRUE(top());
        EXPECT_EQ(top()->title, "");
        const std::vector<std::string> labels = std::string(c.kind) == "yesno"
            ? std::vector<std::string> { language::get(33), language::get(34) }
            : std::vector<std::string> { language::get(71) };
        if (labels.size() == 2) {
            // Yes has to stand left of No.
            EXPECT_LT(buttonBounds(labels[0]).x, buttonBounds(labels[1]).x);
        }
        tapButton(labels[c.press]);
        ASSERT_EQ(rec.count(), 1u);
        // The reply is a fixed word, not the button's label, so it stays the same whatever text
        // language::get returns for the button.
        EXPECT_EQ(rec.last(), lib::Value(c.reply));
        EXPECT_EQ(rec.answers[0].Arg1, lib::Value("connection"));
    }
    // A kind that is neither "yesno" nor "ok" opens no dialog and sends no answer, so a caller
    // gets no callback in that case.
    Recorder none;
    dlgs::GetMessageReply(none.details(), "?", "maybe");
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(none.count(), 0u);
}

TEST_P(Alerts, EatInOrTakeOutComesFromTheStatusKeys)
{
    Recorder rec;
    dlgs::EITAOption(rec.details(), "Eat in?");
    // With nothing to choose from, the call answers nil at once and opens no dialog.
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_TRUE(rec.last().isNil());
    EXPECT_EQ(count(), 0);

    // This key has 12 in the place where the two entries below hold 163 and 164. It does not count
    // as a choice, so the answer is nil again.
    Globals.StatusKeys[1] = tStatusKey { "Discount", 9, 12, 0, 0 };
    dlgs::EITAOption(rec.details(), "Eat in?");
    ASSERT_EQ(rec.count(), 2u);
    EXPECT_TRUE(rec.last().isNil());

    Globals.StatusKeys[2] = tStatusKey { "Eat in", 4, 163, 2, 0 };
    Globals.StatusKeys[3] = tStatusKey { "Take out", 5, 164, 3, 0 };
    dlgs::EITAOption(rec.details(), "Eat in?");
    ASSERT_TRUE(top());
    EXPECT_NE(text("Take out"), nullptr);
    // Rows count from zero, so row 1 is "Take out". The tap only selects; the button that follows
    // sends the answer, 5, which is the second value of that key.
    tapRow(1);
    tapButton(language::get(71));
    EXPECT_EQ(rec.last(), lib::Value(5));
    dlgs::EITAOption(rec.details(), "Eat in?");
    // Leaving with the other button answers 0, which a caller can tell apart from the nil given
    // when there is no choice to make.
    tapButton(language::get(72));
    EXPECT_EQ(rec.last(), lib::Value(0));

    // With a single choice left there is nothing to ask: its 5 is answered straight away and no
    // dialog opens.
    Globals.StatusKeys.erase(2);
    dlgs::EITAOption(rec.details(), "Eat in?");
    EXPECT_EQ(rec.last(), lib::Value(5));
    EXPECT_EQ(count(), 0);
}

// Adds three stored receipts and a console that collects lines. The receipts are 11, 22 and 33
// bytes long, so the byte count in a print line tells which one was printed.
class Reprint : public Alerts {
protected:
    void SetUp() override
    {
        Alerts::SetUp();
        lib::setConsole([this](const std::string& line) { logged.push_back(line); });
        const auto now = static_cast<std::int64_t>(dev::platform().clock().wallTime());
        // Ages are taken from the platform clock: one hour, two days (172800 seconds) and one
        // minute. The entries are not in order of time, so a list that merely copied the store
        // would fail the order check.
        Globals.eftReceiptStore = std::vector<tReceiptStoreEntry> {
            { "Table 4 12.00 Mon 12:00", now - 3600, std::string(11, 'a') },
            { "Table 9 80.00 Sat 20:00", now - 2 * 86400, std::string(22, 'b') },
            { "Check 2 7.50 Mon 12:30", now - 60, std::string(33, 'c') },
        };
    }
    void TearDown() override
    {
        // The collecting console captures this fixture, so it has to be replaced before the
        // fixture is destroyed, or a later line would be written into a dead object.
        lib::setConsole(lib::writeToStdout);
        Alerts::TearDown();
    }
    // Looks for the text anywhere in a collected line, so a test can match just the part of the
    // line it cares about.
    bool printed(const std::string& what) const
    {
        for (const auto& l : logged)
            if (l.find(what) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> logged;
};

TEST_P(Reprint, ListsTheDaysReceiptsNewestFirstAndPrintsTheChosenOne)
{
    Globals.bUseLocalReceiptPrinter = true;
    dlgs::ReprintReceiptDialog();
    ASSERT_TRUE(top());
    // Two of the three receipts remain, as the one from two days ago is left out.
    ASSERT_EQ(listView()->rowCount(), 2u);
    EXPECT_EQ(text("Table 9 80.00 Sat 20:00"), nullptr);
    EXPECT_LT(text("Check 2 7.50 Mon 12:30")->contentBounds().y, text("Table 4 12.00 Mon 12:00")->contentBounds().y);
    tapRow(0);
    tapButton(language::get(71));
    // 33 bytes is the receipt from a minute ago, which shows that row 0 was the newest and not the
    // first in the store.
    EXPECT_TRUE(printed("print job of\t33\tbytes"));
    EXPECT_EQ(count(), 0);
}

TEST_P(Reprint, ToTheTillItWaitsWhileTheLinkIsBusy)
{
    Globals.inBackgroundComms = true;
    // The index counts from one in the list's order, newest first, so 1 means the 33-byte receipt.
    // While inBackgroundComms is set, an alert appears and nothing is printed.
    dlgs::PrintReceiptSelectedIndex(1);
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->ID, dlgs::kAlertDialogId);
    EXPECT_EQ(top()->message, language::get(390));
    EXPECT_FALSE(printed("print job of"));
    dlgs::killDialogs();

    Globals.inBackgroundComms = false;
    Globals.bUseReceiptPrinter2 = true;
    dlgs::PrintReceiptSelectedIndex(1);
    EXPECT_TRUE(printed("print job of\t33\tbytes for device\t11"));
    // The line of the job just printed would still match, so the log is emptied before checking
    // that 0 and nil, which name no receipt, print nothing.
    logged.clear();
    dlgs::PrintReceiptSelectedIndex(0);
    dlgs::PrintReceiptSelectedIndex(lib::Value());
    EXPECT_FALSE(printed("print job of"));
}

TEST_P(Reprint, AnEmptyStoreSaysSo)
{
    // The store is left without a value here, which is not the same as holding an empty vector.
    Globals.eftReceiptStore.reset();
    dlgs::ReprintReceiptDialog();
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->ID, dlgs::kAlertDialogId);
    EXPECT_EQ(top()->message, language::get(435));
}

// Both suites run each test twice, with the parameter false and true, and lookName turns the
// parameter into the test's name.
INSTANTIATE_TEST_SUITE_P(Looks, Alerts, ::testing::Bool(), lookName);
INSTANTIATE_TEST_SUITE_P(Looks, Reprint, ::testing::Bool(), lookName);

} // namespace

// A title too long for one line wraps, and its band (modern) or its place (classic) grows
// with it: every line stays on the band, clear of the message and within the panel.
TEST_P(Alerts, ATwoLineTitleStaysOnItsBandAndClearOfTheMessage)
{
    Recorder rec;
    const std::string title = "Payment refused by the card terminal";
    dlgs::Alert(rec.details(), title, "Ask for another card or take cash.", { "OK" });
    // The picture is saved only if a scene renderer exists. The checks after it use layout values
    // and run either way.
    if (dev::sceneRenderer()) {
        const auto png = std::filesystem::path(VARNOY_BINARY_DIR) / "screens" / (std::string("alert-long-title-") + (modern() ? "modern" : "classic") + ".png");
        std::filesystem::create_directories(png.parent_path());
        EXPECT_TRUE(h.renderPng(png, 2).ok());
    }
    dev::Text* label = text(title);
    ASSERT_NE(label, nullptr);
    // The lines as drawn: centred in the label's box, as tall as laid out.
    const dev::Rect box = label->contentBounds();
    // The label's box can be wider than its words, so the drawn extent is worked out from the
    // centre: a centre at 160 and words 100 wide start at 110.
    const dev::Rect words { box.centre().x - label->textWidth() / 2, box.y, label->textWidth(), label->textHeight() };
    // If the title fitted on one line, the checks below would pass without testing a wrapped
    // title, so the test stops here.
    ASSERT_GT(label->layout().lines.size(), 1u) << "the title wraps";
    const dev::Rect panel = top()->background->getBgRect();
    EXPECT_GE(words.x, panel.x);
    EXPECT_LE(words.right(), panel.right());
    EXPECT_GE(words.y, panel.y);
    if (modern()) {
        dev::DisplayObject* band = named("titleBand");
        ASSERT_NE(band, nullptr);
        const dev::Rect bar = band->contentBounds();
        // The words must keep 2 units from the band's top and bottom and 4 from its sides, so
        // merely touching the edge already fails.
        EXPECT_GE(words.y, bar.y + 2) << "the first line is on the band";
        EXPECT_LE(words.bottom(), bar.bottom() - 2) << "the last line is on the band";
        EXPECT_GE(words.x, bar.x + 4);
        EXPECT_LE(words.right(), bar.right() - 4);
    }
    dev::Text* message = text("Ask for another card or take cash.");
    ASSERT_NE(message, nullptr);
    EXPECT_LE(words.bottom(), message->contentBounds().y) << "the title keeps clear of the message";
}
