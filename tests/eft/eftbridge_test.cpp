// Card sales and reprints through the bridge: initialisation before a sale, the request
// handed to the plug-in, every failure to start turned into an error result, and the
// routing of the plug-in's events to the sale engine's slots.
#include "eft_support.h"

#include "core/sale/salerecords.h"
#include "eft/scriptedPlugins.h"
#include "support/param_names.h"

#include <gmock/gmock.h>

namespace {

using namespace efttest;
using ::testing::HasSubstr;

// This plug-in sends its result from inside the command call, so the result is handled before
// DoEFTSale has written its own start entry.
TEST_F(BridgeTest, TheDecliningPlugInAnswersBeforeTheSaleIsMarkedStarted)
{
    Globals.eftPluginToUse = "eftplugins.reject_all";
    eft::loadPlugin(Globals.eftPluginToUse);
    g_tCurrentSale.nTableNumber = "12";
    g_tCurrentSale.bTableIsCheck = false;
    g_tOldCheckItems.nTotalPrice = 12.5;
    Globals.nCurrentClerk = 3;

    eft::DoEFTSale(eft::saleRequest(1250));

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Result, 0);
    EXPECT_EQ(results[0].Total, 1250);
    EXPECT_EQ(results[0].DisplayMessage, "Declined");
    EXPECT_THAT(resultJournalLines[0], HasSubstr("EFT RETURNED RESULT 0"));
    // resultJournalLines holds the journal as it stood when the result arrived. The start entry is
    // missing there and is found once afterwards, which proves the order.
    EXPECT_THAT(resultJournalLines[0], ::testing::Not(HasSubstr("EFT PROCESS STARTED")));
    EXPECT_EQ(journalCount("EFT PROCESS STARTED"), 1);
    // The start is recorded after the result, yet it must not leave the card job marked, as no
    // further event would come to clear it.
    EXPECT_FALSE(cardJobMarked());
    EXPECT_FALSE(eft::currentRequest());
    EXPECT_EQ(eft::last.szTableNumber, "12");
    EXPECT_EQ(eft::last.nClerk, 3);
    // Kept in whole currency units, 12.5, where the request and the result carry 1250 hundredths.
    EXPECT_EQ(eft::last.amount, 12.5);
    EXPECT_EQ(eft::last.szTransactionId, "0");
    EXPECT_TRUE(receipts.empty());
}

TEST_F(BridgeTest, ASaleRequestCarriesTheTerminalsFields)
{
    auto fake = useFake("plugin.eft_A920");
    Globals.nConsecutiveNumber = 7;
    Globals.tillCountry = "IRL";
    eft::DoEFTSale(eft::saleRequest(1250));
    ASSERT_EQ(fake->commands.size(), 1u);
    // The first field is 1 for a sale, where a reprint sends 3. The second is the amount, the
    // fourth nConsecutiveNumber and the eleventh tillCountry.
    EXPECT_EQ(fake->commands[0], "1|1250|0|7|0||||1703||IRL|0|");
    EXPECT_TRUE(cardJobMarked());
    EXPECT_TRUE(eft::currentRequest());
    // A plug-in that does not need it is never initialised.
    EXPECT_TRUE(fake->inits.empty());
    EXPECT_EQ(journalCount("EFT PROCESS STARTED"), 1);

    // A leading 2 marks a result event. The result code and the total follow, and the sixth and
    // seventh fields are the transaction id and the message.
    fake->send("eftEvent", "2|1|1250|0|0|TX9|Approved|0|0||14|1250|");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Result, 1);
    EXPECT_EQ(results[0].TransactionId, "TX9");
    EXPECT_EQ(results[0].RefundableAmount, 1250);
    EXPECT_FALSE(cardJobMarked());
    EXPECT_EQ(eft::last.szTransactionId, "TX9");
    EXPECT_FALSE(eft::currentRequest());
}

struct RefusalCase {
    std::string label;
    eft::tPluginAnswer answer;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusalCase. Failures then print the label instead of raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.label;
}

class SaleRefusal : public BridgeTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal is not reported at once. Two timed steps of 10 follow, each with its own journal line,
// and the error result appears only after the second.
TEST_P(SaleRefusal, BecomesAnErrorResultAfterTwoFollowUps)
{
    auto fake = useFake("plugin.eft_A920");
    fake->commandAnswer = GetParam().answer;
    eft::DoEFTSale(eft::saleRequest(800));
    EXPECT_EQ(journalCount("EFT TRANSACTION COULD NOT START"), 1);
    h.advance(10);
    EXPECT_TRUE(results.empty());
    h.advance(10);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Result, 2);
    EXPECT_EQ(results[0].DisplayMessage, GetParam().shown);
    EXPECT_EQ(journalCount("generating self error"), 2);
    // After such an error the remembered init string no longer matches the settings, so a plug-in
    // that needs init gets one before its next sale.
    EXPECT_EQ(eft::eftInitString(), "FORCEINITAFTERERROR");
    EXPECT_FALSE(cardJobMarked());
    // Going on well past the two steps shows that the error is raised once and not repeated.
    h.advance(100);
    EXPECT_EQ(results.size(), 1u);
}

// A refusal without a reason shows the journal text with a question mark added. A missing answer
// counts as a refusal here, unlike for an init. A pipe in the reason has to survive, although a
// raw pipe would end a field in an event.
INSTANTIATE_TEST_SUITE_P(
    CardRefusals, SaleRefusal,
    ::testing::Values(RefusalCase { "false with a reason", { false, "Terminal busy" }, "Terminal busy" },
                      RefusalCase { "false without a reason", { false, "" }, "EFT TRANSACTION COULD NOT START?" },
                      RefusalCase { "no answer at all", { std::nullopt, "" }, "EFT TRANSACTION COULD NOT START?" },
                      RefusalCase { "a reason holding a pipe", { false, "Link | down" }, "Link | down" }),
    testing_support::ByLabel {});

TEST_F(BridgeTest, APlugInThatNeedsInitIsInitialisedBeforeItsFirstSaleOnly)
{
    auto fake = useFake("plugin.taponphone");
    Globals.tapOnPhoneInitCode = "A|1";
    eft::DoEFTSale(eft::saleRequest(450));
    ASSERT_EQ(fake->inits.size(), 1u);
    // The pipe inside the init code is escaped, so that A|1 stays one field instead of splitting
    // into two.
    EXPECT_EQ(fake->inits[0], "5|A\\|1|1|0|1703|" + eft::getMetaDataString());
    EXPECT_TRUE(fake->commands.empty());
    // While the init is under way the sale only waits; the card job is not marked yet.
    EXPECT_FALSE(cardJobMarked());
    EXPECT_EQ(journalCount("EFT INIT"), 1);

    fake->send("eftInitEvent", "1|1|0|0|0|0|ready");
    EXPECT_EQ(eft::eftInitString(), eft::getMetaDataString());
    // The held sale goes out 10 after the good init answer: nothing at 9, the command at 10.
    h.advance(9);
    EXPECT_TRUE(fake->commands.empty());
    h.advance(1);
    ASSERT_EQ(fake->commands.size(), 1u);
    EXPECT_THAT(fake->commands[0], ::testing::StartsWith("1|450|"));

    fake->send("eftEvent", "2|0|450|0|0|0|Declined");
    eft::DoEFTSale(eft::saleRequest(200));
    // The decline, result 0, leaves the init valid, so the second sale goes straight to the
    // plug-in.
    EXPECT_EQ(fake->inits.size(), 1u);
    EXPECT_EQ(fake->commands.size(), 2u);

    // An error result makes the next sale initialise again.
    fake->send("eftEvent", "2|2|0|0|0|0|card removed");
    eft::DoEFTSale(eft::saleRequest(200));
    EXPECT_EQ(fake->inits.size(), 2u);
}

TEST_F(BridgeTest, AnInitAnswerOfFailureOrARefusedInitEndsTheSaleWithAnError)
{
    auto fake = useFake("plugin.taponphone");
    eft::DoEFTSale(eft::saleRequest(450));
    // The init did start, so its failure comes as an event, and one wait of 10 is enough for the
    // error result. The refused init further down takes 20, like a refused sale.
    fake->send("eftInitEvent", "2|0|0|0|0|0|No licence");
    h.advance(10);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Result, 2);
    EXPECT_EQ(results[0].DisplayMessage, "No licence");
    EXPECT_TRUE(fake->commands.empty());

    fake->initAnswer = { false, "" };
    eft::DoEFTSale(eft::saleRequest(450));
    EXPECT_EQ(journalCount("EFT INIT COULD NOT START"), 1);
    h.advance(20);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].DisplayMessage, "EFT INIT COULD NOT START?");
    EXPECT_TRUE(fake->commands.empty());

    // An init that answers nothing counts as started: the bridge waits for its event.
    fake->initAnswer = { std::nullopt, "" };
    eft::DoEFTSale(eft::saleRequest(450));
    h.advance(100);
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(BridgeTest, AGoodInitAnswerWithoutASaleStartsNone)
{
    auto fake = useFake("plugin.taponphone");
    fake->send("eftInitEvent", "1|1|0|0|0|0|ready");
    // The answer counts as a good init, but no sale is held, so nothing may be sent even after the
    // usual delay of 10.
    h.advance(50);
    EXPECT_TRUE(fake->commands.empty());
    EXPECT_FALSE(eft::requiresInit());
}

TEST_F(BridgeTest, ChangingANamedSettingRequiresInitAgain)
{
    Globals.eftPluginToUse = "eftplugins.simulator";
    eft::loadPlugin(Globals.eftPluginToUse);
    EXPECT_TRUE(eft::requiresInit());
    eft::listener({ "eftInitEvent", "1|1|0|0|0|0|Whoop" });
    EXPECT_FALSE(eft::requiresInit());
    // No event announces the change; requiresInit() itself has to notice that the setting differs
    // from what the last good init covered.
    Globals.tapOnPhoneGratuity = !Globals.tapOnPhoneGratuity;
    EXPECT_TRUE(eft::requiresInit());
}

TEST_F(BridgeTest, EventsAreRoutedByNameAndType)
{
    auto fake = useFake("plugin.eft_A920");
    std::vector<std::string> shown;
    eft::messageCallback = [&](const eft::tEftRecord& r) { shown.push_back(r.text("DisplayMessage")); };

    // Marked by hand, as no sale is running. Even an event with an unknown name clears the mark,
    // which is why it is set again before the next ones.
    SetCommState({ .inEFTComms = true });
    fake->send("somethingElse", "2|1|100");
    EXPECT_FALSE(cardJobMarked());
    EXPECT_TRUE(results.empty());

    SetCommState({ .inEFTComms = true });
    fake->send("eftEvent", "4|whatever");
    fake->send("eftEvent", "");
    EXPECT_FALSE(cardJobMarked());
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(receipts.empty());

    // A result code too large for any code reaches the sale engine as no known code.
    fake->send("eftEvent", "2|99999999999|100");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Result, -1);
    EXPECT_EQ(results[0].Total, 100);
    results.clear();

    // A leading 3 is a message to show and goes to messageCallback; a leading 1 is a receipt and
    // goes to receiptCallback.
    fake->send("eftEvent", "3|1|Present card");
    EXPECT_THAT(shown, ::testing::ElementsAre("Present card"));

    fake->send("eftEvent", "1|01111\nCARD RECEIPT | COPY\n");
    ASSERT_EQ(receipts.size(), 1u);
    // A raw pipe still ends the field; only an escaped one stays in the receipt.
    EXPECT_EQ(receipts[0].PrinterData, "01111\nCARD RECEIPT ");
    fake->send("eftEvent", "1|01111\nCARD RECEIPT \\| COPY\n");
    ASSERT_EQ(receipts.size(), 2u);
    EXPECT_EQ(receipts[1].PrinterData, "01111\nCARD RECEIPT | COPY\n");
    ASSERT_TRUE(eft::lastReceipt());
    EXPECT_EQ(eft::lastReceipt()->PrinterData, receipts[1].PrinterData);
    EXPECT_EQ(journalCount("EFT RETURNED RECEIPT"), 2);
}

TEST_F(BridgeTest, UnboundSlotsDropWhatArrivesAndAResultStillEndsTheSale)
{
    auto fake = useFake("plugin.eft_A920");
    // SetUp bound both slots. With them empty, a receipt is neither kept nor written to the
    // journal, but a result must still close the request and record its transaction id, or the
    // sale would never end.
    eft::resultCallback = nullptr;
    eft::receiptCallback = nullptr;
    eft::DoEFTSale(eft::saleRequest(100));
    fake->send("eftEvent", "1|receipt\n");
    fake->send("eftEvent", "2|1|100|0|0|T1|ok");
    EXPECT_FALSE(eft::currentRequest());
    EXPECT_FALSE(eft::lastReceipt());
    EXPECT_EQ(eft::last.szTransactionId, "T1");
    EXPECT_EQ(journalCount("EFT RETURNED RECEIPT"), 0);
    EXPECT_EQ(journalCount("EFT RETURNED RESULT 1"), 0);
}

TEST_F(BridgeTest, AReprintAsksForTheLastTransactionAndLeavesTheSaleRecordAlone)
{
    auto fake = useFake("plugin.taponphone");
    Globals.nConsecutiveNumber = 7;
    // A sale would overwrite this with its own table; the reprint has to leave it at 5.
    eft::last.szTableNumber = "5";
    eft::DoQueryReceipt();
    ASSERT_EQ(fake->commands.size(), 1u);
    EXPECT_EQ(fake->commands[0], "3|0|0|7|0||||1703||GBR|0|");
    // The reprint needs no init, whatever the plug-in's definition says.
    EXPECT_TRUE(fake->inits.empty());
    EXPECT_TRUE(cardJobMarked());
    EXPECT_EQ(eft::last.szTableNumber, "5");
    fake->send("eftEvent", "2|1|900|0|0|T7|ok|0|0|REF7|14|900|");
    ASSERT_EQ(results.size(), 1u);
    // The payment reference is the tenth field of the result event.
    EXPECT_EQ(results[0].PaymentRef, "REF7");
}

TEST_F(BridgeTest, ARefusedReprintWithoutAnEventStillEndsTheRecovery)
{
    auto fake = useFake("plugin.taponphone");
    fake->commandAnswer = { false, "" };
    eft::DoQueryReceipt();
    EXPECT_FALSE(cardJobMarked());
    // A refused reprint does not take the two-step path of a refused sale; its error comes from a
    // separate wait, which 2000 is long enough to cover.
    EXPECT_EQ(journalCount("generating self error"), 0);
    h.advance(2000);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Result, 2);
    EXPECT_EQ(results[0].DisplayMessage, "EFT REPRINT COULD NOT START?");
    EXPECT_FALSE(cardJobMarked());
}

// Both plug-ins refuse the command and also send an event saying so. That event is the one result
// wanted, so the delayed error must not follow it.
TEST_F(BridgeTest, ARefusedReprintThatThePlugInAnswersGetsNoSecondError)
{
    for (const std::string module : { "eftplugins.simulator", "eftplugins.reject_all" }) {
        results.clear();
        Globals.eftPluginToUse = module;
        eft::loadPlugin(module);
        eft::DoQueryReceipt();
        EXPECT_FALSE(cardJobMarked()) << module;
        h.advance(2000);
        ASSERT_EQ(results.size(), 1u) << module;
        EXPECT_EQ(results[0].DisplayMessage, "command not supported") << module;
    }
}

TEST_F(BridgeTest, ARefusedReprintFollowedBySaleRaisesNoErrorIntoTheSale)
{
    auto fake = useFake("plugin.eft_A920");
    fake->commandAnswer = { false, "" };
    eft::DoQueryReceipt();
    fake->commandAnswer = { true, "" };
    // The new sale starts while the reprint's delayed error is still due. If that error fired now
    // it would end a sale that the plug-in has accepted, so there must be no result and the card
    // job must stay marked.
    eft::DoEFTSale(eft::saleRequest(100));
    h.advance(2000);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(cardJobMarked());
}

} // namespace
