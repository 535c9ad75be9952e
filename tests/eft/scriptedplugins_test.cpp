// The two plug-ins that are part of the app: the declining plug-in answers every sale at
// once, the simulator covers the screen until its green or red bar is touched, and both
// refuse every job but a sale with an error a millisecond later.
#include "eft_support.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "device/button.h"
#include "eft/eftTexts.h"
#include "eft/scriptedPlugins.h"
#include "support/appfixture.h"
#include "support/param_names.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <regex>

namespace {

using namespace efttest;
using namespace eft::scripted;

// A scripted plug-in with its events collected, as the bridge's listener would get them.
class ScriptedTest : public BridgeTest {
protected:
    // Creates the module directly, without the bridge, so the tests see the plug-in's own events
    // and timing. The listener holds a pointer to the fixture, so the plug-in must not send events
    // after the fixture is gone.
    std::shared_ptr<eft::tEftPlugin> make(const std::string& module)
    {
        auto plugin = eft::createPluginModule(module);
        plugin->init([this](const eft::tPluginEvent& e) { events.push_back(e); });
        return plugin;
    }
    // Null while no simulator screen is up, which the tests use to check both that it appears and
    // that it goes.
    dev::DisplayObject* cover() { return h.stage().findByName(kCoverName); }
    // A failed ASSERT leaves only this helper, not the test that called it, so the callers check
    // the events or the cover themselves afterwards.
    void touchBar(const char* name)
    {
        dev::DisplayObject* bar = h.stage().findByName(name);
        ASSERT_NE(bar, nullptr) << name;
        h.tap(dev::ScreenHarness::centreOf(*bar));
    }
    // The counter file as a terminal named `terminal` left it; the reference the next sale gets.
    static std::string nextReferenceIs(const std::string& terminal, long long next)
    {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(lib::saveJsonFile(dev::Json { { "terminal", terminal }, { "next", next } }, kSimulatorReferenceFile));
        char digits[16];
        // The count is padded to six digits: terminal K7Q2ZD with 41 gives EFTSIMK7Q2ZD000041.
        std::snprintf(digits, sizeof digits, "%06lld", next);
        return "EFTSIM" + terminal + digits;
    }

    // In order of delivery. The tests compare its size before and after moving the clock to tell
    // an immediate answer from a delayed one.
    std::vector<eft::tPluginEvent> events;
};

TEST_F(ScriptedTest, TheDecliningPlugInAnswersInsideTheCommand)
{
    auto plugin = make(kRejectAllModule);
    std::size_t seenBeforeReturn = 0;
    // A second listener beside the one from make. It notes how many events the first has already
    // collected, so the 1 expected below needs both listeners to be called, the first one first.
    plugin->init([&](const eft::tPluginEvent&) { seenBeforeReturn = events.size(); });
    const eft::tPluginAnswer answer = plugin->doEFTCommand("1|500|0|3|0||||1703||GBR|0|");
    EXPECT_EQ(answer.ok, true);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(seenBeforeReturn, 1u);
    EXPECT_EQ(events[0].name, "eftEvent");
    EXPECT_EQ(events[0].message, "2|0|500|0|0|0|Declined");
    h.advance(50);
    EXPECT_EQ(events.size(), 1u) << "no receipt follows a decline";
}

struct RefusedJob {
    std::string label;
    std::string module;
    std::string request;
};

void PrintTo(const RefusedJob& c, std::ostream* os)
{
    *os << c.label;
}

// Runs each refused request against both plug-ins, since they share the same refusal.
class RefusedJobs : public ScriptedTest, public ::testing::WithParamInterface<RefusedJob> {};

TEST_P(RefusedJobs, AreRefusedWithAnErrorAMillisecondLater)
{
    auto plugin = make(GetParam().module);
    // The refusal is reported twice: at once as a false answer, and a millisecond later as an
    // event. The empty list on the next line proves that the event does not come inside the
    // command.
    EXPECT_EQ(plugin->doEFTCommand(GetParam().request).ok, false);
    EXPECT_TRUE(events.empty());
    h.advance(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "eftEvent");
    EXPECT_EQ(events[0].message, kNotSupported);
    // Matters for the simulator, which must not cover the screen for a job it refuses.
    EXPECT_EQ(cover(), nullptr);
}

// Five requests for each of the two modules, ten rows in all. The label starts with the plug-in
// because GoogleTest needs a different name for every row.
std::vector<RefusedJob> refusedJobs()
{
    std::vector<RefusedJob> out;
    for (const std::string module : { kRejectAllModule, kSimulatorModule }) {
        const std::string who = module == kRejectAllModule ? "declining " : "simulator ";
        out.push_back({ who + "reprint", module, "3|0|0|7|0||||1703||GBR|0|" });
        out.push_back({ who + "report", module, "2|1" });
        out.push_back({ who + "job 7", module, "7|100|0|1|0||||1703||GBR|0|" });
        out.push_back({ who + "no digits", module, "sale" });
        out.push_back({ who + "empty text", module, "" });
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(ScriptedJobs, RefusedJobs, ::testing::ValuesIn(refusedJobs()), testing_support::ByLabel {});

TEST_F(ScriptedTest, TheJobIsTheFirstRunOfDigits)
{
    EXPECT_EQ(jobOf("1|100"), tJob::sale);
    // Blanks are skipped and the digits are read as a number, so 01 is job 1.
    EXPECT_EQ(jobOf("  01|100"), tJob::sale);
    EXPECT_EQ(jobOf("job 3"), tJob::reprint);
    // The whole run counts: this is job 12, not job 1 followed by a 2.
    EXPECT_EQ(jobOf("12|1"), tJob::unsupported);
    // The empty first field is not taken as a missing job; the search goes on past the pipe and
    // finds the 2.
    EXPECT_EQ(jobOf("|2"), tJob::report);
}

TEST_F(ScriptedTest, TheSimulatorAnswersItsInitAMillisecondLater)
{
    auto plugin = make(kSimulatorModule);
    // Only an answer of false is a refusal here, so the check is for "not false" and does not
    // insist on true.
    EXPECT_NE(plugin->doEFTInit("5||1|0|1703|e30=").ok, false);
    EXPECT_TRUE(events.empty());
    h.advance(1);
    ASSERT_EQ(events.size(), 1u);
    // The init answer has an event name of its own, which sets it apart from the eftEvent of a
    // sale.
    EXPECT_EQ(events[0].name, "eftInitEvent");
    EXPECT_EQ(events[0].message, "1|1|0|0|0|0|Whoop");
}

// The amounts are texts because they are looked up on the screen and pasted into the expected
// message as they stand.
struct AcceptCase {
    std::string label;
    std::string request;
    std::string amount;
    std::string gratuity;
    std::string refundable;
};

void PrintTo(const AcceptCase& c, std::ostream* os)
{
    *os << c.label;
}

class SimulatorAccept : public ScriptedTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(SimulatorAccept, AnswersWithAResultAndThenAReceipt)
{
    const auto& c = GetParam();
    auto plugin = make(kSimulatorModule);
    // Has to come before the command, so that the sale draws a known reference from the counter
    // file.
    const std::string reference = nextReferenceIs("K7Q2ZD", 41);
    EXPECT_EQ(plugin->doEFTCommand(c.request).ok, true);
    ASSERT_NE(cover(), nullptr);
    EXPECT_NE(h.findText("SIMEFT"), nullptr);
    EXPECT_NE(h.findText(c.amount), nullptr);
    // No timer may answer for the user, so half a second passes without an event.
    h.advance(500);
    EXPECT_TRUE(events.empty()) << "the simulator waits for the user";

    // The green bar sends its result inside the touch, without any step of the clock; the receipt
    // follows a millisecond later.
    touchBar(kAcceptBarName);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "2|1|" + c.amount + "|0|" + c.gratuity + "|0|Auth: 012345|0|0|" + reference
                                     + "|13|" + c.refundable + "|");
    // The screen is already gone when the result has arrived, before the receipt is sent.
    EXPECT_EQ(cover(), nullptr);
    EXPECT_EQ(h.findText("SIMEFT"), nullptr);
    EXPECT_EQ(h.findText(c.amount), nullptr);

    h.advance(1);
    ASSERT_EQ(events.size(), 2u);
    // Read with the reply template and then split, so the test covers the escaping of the receipt
    // as well as its parameter line.
    const eft::tEftRecord receipt = eft::decodeEFTReply(events[1].message, eft::PrinterMessageTemplate());
    const eft::tSplitReceipt split = eft::splitPrinterData(receipt.text("PrinterData"));
    ASSERT_TRUE(split.params);
    EXPECT_TRUE(split.params->bUTF8);
    EXPECT_TRUE(split.params->bCut);
    EXPECT_EQ(split.params->nPrinter, 1);
    const auto lines = testsupport::splitLines(split.receipt);
    // Guards the indexes below: a shorter receipt ends the test here.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("simulator"));
    EXPECT_EQ(lines[1], "Your sale was authorised");
    EXPECT_EQ(lines[2], "Auth: 012345");
    EXPECT_EQ(lines[3], "Authorised Amount:" + c.amount);
    EXPECT_EQ(lines[4], "CashBack Amount  :0");
    EXPECT_EQ(lines[5], "Gratuity Amount  :" + c.gratuity);
    EXPECT_EQ(lines[6], "TX:" + reference);
    // Only checked for not being empty, while the lines around it have a fixed text.
    EXPECT_FALSE(lines[7].empty());
    EXPECT_EQ(lines[8], "* THIS IS A DEMO *");
}

// The gratuity is a tenth of the amount, rounded down, and the refundable amount is the sum of
// both: 19 gives 1 and 20, and 5 gives 0 and 5. The row "1|19" shows that a sale needs no more
// than the job and the amount.
INSTANTIATE_TEST_SUITE_P(SimulatorSales, SimulatorAccept,
                         ::testing::Values(AcceptCase { "a sale of 1250", "1|1250|0|7|0||||1703||GBR|0|", "1250", "125",
                                                        "1375" },
                                           AcceptCase { "a sale of 5", "1|5|0|7|0||||1703||GBR|0|", "5", "0", "5" },
                                           AcceptCase { "a sale of 19", "1|19", "19", "1", "20" }),
                         testing_support::ByLabel {});

TEST_F(ScriptedTest, TheSimulatorsRedBarDeclinesWithoutAReceipt)
{
    auto plugin = make(kSimulatorModule);
    const std::string reference = nextReferenceIs("K7Q2ZD", 8);
    plugin->doEFTCommand("1|1250|0|7|0||||1703||GBR|0|");
    touchBar(kDeclineBarName);
    EXPECT_EQ(cover(), nullptr);
    EXPECT_EQ(h.findText("SIMEFT"), nullptr);
    EXPECT_EQ(h.findText("1250"), nullptr);
    // Unlike the green bar, the red one takes down the screen first and sends its result a
    // millisecond later.
    EXPECT_TRUE(events.empty());
    h.advance(1);
    ASSERT_EQ(events.size(), 1u);
    // A declined sale carries a reference too, but its refundable amount is 0 and not the 1250
    // asked for.
    EXPECT_EQ(events[0].message, "2|0|1250|0|0|0|Declined|0|0|" + reference + "|13|0|");
    const eft::tEftResult r = eft::resultFromRecord(eft::decodeEFTReply(events[0].message, eft::ResultMessageTemplate()));
    EXPECT_EQ(r.RefundableAmount, 0);
    // Leaves ample time for a receipt, which would come as a second event.
    h.advance(100);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ScriptedTest, TheSimulatorsCoverSwallowsEveryTouch)
{
    int pressed = 0;
    auto below = dev::Button::create({ .label = "below", .width = 320, .height = 480 });
    below->setAnchor(0, 0);
    below->setOnRelease([&](const dev::ButtonEvent&) { ++pressed; });
    // Inserted before the sale starts, so the simulator's cover is placed above it.
    h.stage().insert(below);
    auto plugin = make(kSimulatorModule);
    plugin->doEFTCommand("1|100");
    h.tap({ 160, 40 });
    h.tap({ 20, 200 });
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(events.empty());
    touchBar(kDeclineBarName);
    // The same point as the first tap above. It reaches the button now, which proves that the
    // cover had been holding it back.
    h.tap({ 160, 40 });
    EXPECT_EQ(pressed, 1);
}

TEST_F(ScriptedTest, TheSimulatorsScreenFollowsANewWindowSize)
{
    auto plugin = make(kSimulatorModule);
    plugin->doEFTCommand("1|700");
    h.setWindowSize(480, 320);
    // Gives the screen a step of the clock to lay itself out for the new size before it is
    // measured.
    h.advance(1);
    const dev::Rect visible = lib::visibleArea();
    for (const char* name : { kAcceptBarName, kDeclineBarName }) {
        // Looked up again after the change of size, as the objects from before may have been
        // replaced.
        dev::DisplayObject* bar = h.stage().findByName(name);
        ASSERT_NE(bar, nullptr) << name;
        const dev::Rect at = bar->contentBounds();
        EXPECT_EQ(at.width, visible.width) << name;
        EXPECT_LE(at.y + at.height, visible.y + visible.height) << name;
    }
    EXPECT_EQ(h.stage().numChildren(), 1u) << "one screen, not one per size";
    touchBar(kAcceptBarName);
    ASSERT_EQ(events.size(), 1u);
    // The amount and gratuity outlast the new layout: 700 and its tenth, 70.
    EXPECT_THAT(events[0].message, ::testing::StartsWith("2|1|700|0|70|"));
    EXPECT_EQ(cover(), nullptr);
}

TEST_F(ScriptedTest, TheSimulatorThroughTheBridgeInitialisesThenShowsItsScreen)
{
    Globals.eftPluginToUse = kSimulatorModule;
    eft::loadPlugin(kSimulatorModule);
    eft::DoEFTSale(eft::saleRequest(1250));
    EXPECT_EQ(journalCount("EFT INIT"), 1);
    // The sale is held back until the init is answered, so there is no screen yet.
    EXPECT_EQ(cover(), nullptr);
    // The first step brings the simulator's init answer, the second gives the waiting sale time to
    // start.
    h.advance(1);
    h.advance(10);
    ASSERT_NE(cover(), nullptr);
    EXPECT_TRUE(cardJobMarked());
    touchBar(kAcceptBarName);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Result, 1);
    EXPECT_EQ(results[0].Gratuity, 125);
    EXPECT_EQ(results[0].RefundableAmount, 1375);
    EXPECT_EQ(results[0].SolutionId, 13);
    // The till gets the result first; the receipt is still a millisecond away.
    EXPECT_TRUE(receipts.empty());
    h.advance(1);
    ASSERT_EQ(receipts.size(), 1u);
    // The parameter line is still on the text when the receipt is handed on, so the receiver has
    // to split it off.
    EXPECT_THAT(receipts[0].PrinterData, ::testing::StartsWith("01111100000000000000000000000000000000000\n"));

    // The second sale skips the init and shows the screen at once.
    eft::DoEFTSale(eft::saleRequest(300));
    EXPECT_EQ(journalCount("EFT INIT"), 1);
    EXPECT_NE(cover(), nullptr);
    touchBar(kDeclineBarName);
    h.advance(1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].Result, 0);
    // Still the one receipt of the first sale, as the decline adds none.
    EXPECT_EQ(receipts.size(), 1u);
}

// Two terminals that pay in the same second, or one terminal before and after a restart,
// never send the till the same payment reference.
TEST_F(ScriptedTest, EverySimulatorSaleHasAReferenceOfItsOwn)
{
    // Six characters of terminal name and six to ten digits of count. With the prefix of six, the
    // longest form has 22 characters, the limit checked below.
    const std::regex form("EFTSIM[0-9A-Z]{6}[0-9]{6,10}");
    const std::string first = nextSimulatorReference();
    const std::string second = nextSimulatorReference();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_LE(first.size(), 22u);
    EXPECT_NE(first, second) << "the same second, the same terminal";
    // The first twelve characters are the prefix and the terminal's name; only the count after
    // them differs.
    EXPECT_EQ(first.substr(0, 12), second.substr(0, 12)) << "one terminal keeps its name";

    // A restart reads the count back from the file.
    const auto saved = lib::readJsonFile(kSimulatorReferenceFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["terminal"], first.substr(6, 6));
    // The file holds the next count to give out, not the last one used: after two references it is
    // 3, and the call below ends in 000003.
    EXPECT_EQ((*saved)["next"], 3);
    EXPECT_EQ(nextSimulatorReference(), first.substr(0, 12) + "000003");

    // Another terminal (a documents folder of its own) starts its count at 1 too, under
    // another name.
    ASSERT_TRUE(lib::saveJsonFile(std::nullopt, kSimulatorReferenceFile));
    const std::string other = nextSimulatorReference();
    EXPECT_TRUE(std::regex_match(other, form)) << other;
    EXPECT_NE(other.substr(6, 6), first.substr(6, 6));
    EXPECT_NE(other, first);
}

TEST_F(ScriptedTest, ADamagedReferenceCounterIsKeptAsideAndTheTerminalNamedAnew)
{
    struct Case {
        const char* label;
        const char* text;
    };
    // In the second and third rows the name can still be read, but the count is missing or out of
    // range. The last row has a pipe in the name, which would break the reference apart in the
    // pipe-separated result.
    for (const Case& c : { Case { "not JSON", "{\"terminal\": \"K7Q2" },
                           Case { "no count", "{\"terminal\": \"K7Q2ZD\"}" },
                           Case { "a count of 0", "{\"terminal\": \"K7Q2ZD\", \"next\": 0}" },
                           Case { "a name with a separator", "{\"terminal\": \"K7|2ZD\", \"next\": 4}" } }) {
        SCOPED_TRACE(c.label);
        (void)dev::files().remove(dev::Folder::Documents, std::string(kSimulatorReferenceFile) + ".damaged");
        // The copy set aside in an earlier round was removed just before, so the one found below
        // was made from this text.
        ASSERT_TRUE(dev::files().write(dev::Folder::Documents, kSimulatorReferenceFile, c.text));
        const std::string reference = nextSimulatorReference();
        EXPECT_TRUE(std::regex_match(reference, std::regex("EFTSIM[0-9A-Z]{6}000001"))) << reference;
        // The old name must not come back with a count that starts at 1, since that could repeat
        // references it has already sent.
        EXPECT_EQ(reference.find("K7Q2ZD"), std::string::npos);
        EXPECT_TRUE(dev::files().exists(dev::Folder::Documents, std::string(kSimulatorReferenceFile) + ".damaged"));
        const auto saved = lib::readJsonFile(kSimulatorReferenceFile);
        ASSERT_TRUE(saved);
        // The new file is in use at once: reference 1 is given out and 2 is stored as the next.
        EXPECT_EQ((*saved)["next"], 2);
    }
}

} // namespace
