// Printing against the sample till and the sample receipt printer: a bill printed on the
// terminal's own printer, an offline or silent printer, the print service on the device,
// receipt text in the printer's code page, jobs on the till's printers, and the bill
// fetched as receipt data.
//
// The terminal runs on virtual time; before each tick the test waits (in real time,
// bounded) for the next bytes of the till or the printer.
#include "screen_till.h"
#include "virtual_pump.h"

#include "core/sale/commstate.h"
#include "core/text/receipttext.h"
#include "sampleprinter.h"

#include <gtest/gtest.h>

namespace {

using sampleprinter::Kind;
using sampleprinter::SamplePrinter;

class Printing : public tilltest::ScreenOnTill {
protected:
    void SetUp() override
    {
        ScreenOnTill::SetUp();
        useSampleTables(3);
        printer = start(Kind::Printer);
        // A name, not "127.0.0.1", which would choose the print service.
        Globals.szPrinterIP = "localhost";
        Globals.nPrinterPort = printer->port();
        pump.watch([] { return comms::currentPrinterSocket(); });
    }
    void TearDown() override
    {
        comms::setPrintServiceAddressForTests("127.0.0.1", 9101);
        ScreenOnTill::TearDown();
    }

    static std::unique_ptr<SamplePrinter> start(Kind kind, std::optional<unsigned char> status = sampleprinter::kOnline)
    {
        sampleprinter::PrinterOptions options;
        options.port = 0;
        options.kind = kind;
        options.status = status;
        auto started = SamplePrinter::start(options);
        EXPECT_TRUE(started) << started.error();
        return started ? std::move(*started) : nullptr;
    }

    // Until the terminal has sent the job on this many connections (each answered its status
    // request, so the printer holds them), and the printer has seen them end.
    bool printed(std::size_t connections = 1)
    {
        return pump.until([&] { return !Globals.inPrinterComms && printer->connections().size() >= connections; })
            && printer->waitForClosed(connections, 5);
    }
    std::vector<std::string> requests() const { return tilltest::requestsOf(*till); }

    std::unique_ptr<SamplePrinter> printer;
    tilltest::VirtualPump pump { s.h, 3.0 };
};

TEST_F(Printing, ABillPrintedLocallyReachesThePrinterAsTheTillsBytes)
{
    Globals.bUseLocalReceiptPrinter = true;
    Globals.nLocalPrinterType = 2;
    s.tapBar(3);
    s.tapButton("Print Bill");
    s.typeOnPad("21K");
    ASSERT_TRUE(printed());
    const std::string request = "<PRINTBILL><TABLE>21</TABLE><LOCAL/><DEVICETYPE>2</DEVICETYPE></PRINTBILL>";
    EXPECT_EQ(requests(), std::vector<std::string> { request });

    const std::string reply = till->service().handle(request);
    const auto from = reply.find("<RECEIPTDATA>") + 13;
    const std::string bytes = lib::hexDataToString(reply.substr(from, reply.find("</RECEIPTDATA>") - from));
    ASSERT_FALSE(bytes.empty());
    const auto c = printer->connections().at(0);
    EXPECT_EQ(c.bytes.substr(0, 3), std::string("\x10\x04\x02", 3)) << "the status request comes first";
    EXPECT_EQ(c.statusRequests, 1);
    EXPECT_EQ(c.job, bytes);
    const std::string shown = lib::codepage::CP858().toUTF8(c.job);
    EXPECT_NE(shown.find("Table 21"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TOTAL"), std::string::npos) << shown;
    EXPECT_FALSE(Globals.inComms);
}

struct OfflineCase {
    const char* name;
    std::optional<unsigned char> status;
    bool listening;
};
// Printed by its name, not as bytes.
inline void PrintTo(const OfflineCase& c, std::ostream* os) { *os << c.name; }

class PrinterOffline : public Printing, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(PrinterOffline, GivesTheAlertAndPrintsNothingUntilTheClerkTriesAgain)
{
    const OfflineCase& c = GetParam();
    printer->setStatus(c.status);
    if (!c.listening)
        Globals.nPrinterPort = commstest::closedPort();
    comms::DoPrinting("1B40486921");
    EXPECT_TRUE(Globals.inPrinterComms);
    ASSERT_TRUE(pump.until([] { return dlgs::topAlert() != nullptr; }, 6000));
    EXPECT_TRUE(printer->jobs().empty());
    if (c.listening) {
        // The printer reads the last request in its own time.
        EXPECT_TRUE(printer->waitFor([](const auto& all) { return !all.empty() && all[0].statusRequests == 5; }, 5))
            << "five tries before giving up";
    }
    EXPECT_TRUE(Globals.inPrinterComms) << "the job waits for the clerk's answer";

    // Online again: Yes prints the same job.
    printer->setStatus(sampleprinter::kOnline);
    Globals.nPrinterPort = printer->port();
    EXPECT_EQ(answerAlert(1), language::get(309));
    ASSERT_TRUE(printed(c.listening ? 2 : 1));
    EXPECT_EQ(printer->jobs(), std::vector<std::string> { "\x1B\x40Hi!" });
}

INSTANTIATE_TEST_SUITE_P(Printers, PrinterOffline,
                         ::testing::Values(OfflineCase { "Offline", sampleprinter::kOffline, true },
                                           OfflineCase { "Silent", std::nullopt, true },
                                           OfflineCase { "NotThere", sampleprinter::kOnline, false }),
                         [](const auto& info) { return std::string(info.param.name); });

// A printer whose connect hangs holds nothing up while it is awaited: after the printer's
// one-second connect time-out the job is offered again, as for a printer that is not there.
TEST_F(Printing, APrinterWhoseConnectHangsIsOfferedAgainAfterItsTimeOut)
{
    command("hang on");
    Globals.nPrinterPort = till->port();
    comms::DoPrinting("1B40486921");
    EXPECT_TRUE(Globals.inPrinterComms);
    s.h.advance(960);
    EXPECT_EQ(dlgs::topAlert(), nullptr) << "the connect is still awaited";
    s.h.advance(100);
    EXPECT_TRUE(Globals.inPrinterComms) << "the job waits for the clerk's answer";

    Globals.nPrinterPort = printer->port();
    EXPECT_EQ(answerAlert(1), language::get(309));
    ASSERT_TRUE(printed());
    EXPECT_EQ(printer->jobs(), std::vector<std::string> { "\x1B\x40Hi!" });
}

TEST_F(Printing, NoAtTheOfflineAlertGivesTheJobUp)
{
    printer->setStatus(sampleprinter::kOffline);
    comms::DoPrinting("1B40");
    ASSERT_TRUE(pump.until([] { return dlgs::topAlert() != nullptr; }));
    answerAlert(2);
    EXPECT_FALSE(Globals.inPrinterComms);
    EXPECT_TRUE(pump.untilIdle());
    EXPECT_TRUE(printer->jobs().empty());
}

TEST_F(Printing, TextGoesToANetworkPrinterInCodePage858AndHexDataAsItsBytes)
{
    comms::DoPrinting("CAFE Total £5 €\n", comms::tPrintForm::Text);
    comms::DoPrinting("CAFE");
    ASSERT_TRUE(printed(2));
    EXPECT_EQ(printer->jobs(), (std::vector<std::string> { "CAFE Total \x9C" "5 \xD5\n", "\xCA\xFE" }))
        << "plain text is never read as hexadecimal; the second job waited for the first";
}

TEST_F(Printing, ThePrintServiceGetsItsTextRequestAndTheDataUnchanged)
{
    auto service = start(Kind::Service);
    comms::setPrintServiceAddressForTests("127.0.0.1", service->port());
    Globals.szPrinterIP = "127.0.0.1";
    Globals.nPrinterPort = commstest::closedPort();
    comms::DoPrinting("1B40486921");
    ASSERT_TRUE(pump.until([] { return !Globals.inPrinterComms; }));
    ASSERT_TRUE(service->waitForClosed(1, 5));
    EXPECT_EQ(service->connections().at(0).bytes, "100402\n1B40486921");
    EXPECT_EQ(service->jobs(), std::vector<std::string> { "1B40486921" });
    EXPECT_TRUE(printer->connections().empty());
}

// ---- the till's printers ----

TEST_F(Printing, AJobForTheTillsPrinterIsEscapedOnceAndStaysOnOneLine)
{
    Globals.bUseReceiptPrinter2 = true;
    ASSERT_TRUE(comms::PrintOnAmbrel("Card <5.00> & tip\r\nThank you"));
    ASSERT_TRUE(pump.untilIdle());
    ASSERT_TRUE(comms::PrintOnAmbrel("Copy", "2"));
    ASSERT_TRUE(pump.untilIdle());
    // The till's log leaves receipt text out; its length shows the text escaped once.
    EXPECT_EQ(requests(),
              (std::vector<std::string> {
                  "<PRINTING><PRINT><TARGET><TYPE>PRINTER</TYPE><DEVICE>11</DEVICE></TARGET><DATA>(46 characters)</DATA></PRINTING></PRINT>",
                  "<PRINTING><PRINT><TARGET><TYPE>PRINTER</TYPE><DEVICE>2</DEVICE></TARGET><DATA>(4 characters)</DATA></PRINTING></PRINT>" }));
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_FALSE(Globals.inComms);
}

TEST_F(Printing, AFailedPrinterOfTheTillIsOfferedAgain)
{
    ASSERT_TRUE(comms::PrintOnAmbrel("Receipt", "7"));
    ASSERT_TRUE(pump.untilIdle());
    const std::string message = answerAlert(1);
    EXPECT_NE(message.find(language::get(381)), std::string::npos) << message;
    ASSERT_TRUE(pump.untilIdle());
    ASSERT_EQ(requests().size(), 2u) << "Yes sends the same job again";
    EXPECT_EQ(requests()[1], requests()[0]);
    answerAlert(2);

    Globals.szPassword = "wrong";
    EXPECT_FALSE(comms::PrintOnAmbrel("Receipt"));
    EXPECT_NE(answerAlert(), "<no alert>");
    EXPECT_FALSE(Globals.inComms);
}

// ---- the bill as receipt data ----

struct ReceiptDataCase {
    const char* name;
    std::string rule;  // for the till, or "" to answer as it does
    std::string table;
    bool data;
};
// Printed by its name, not as bytes.
inline void PrintTo(const ReceiptDataCase& c, std::ostream* os) { *os << c.name; }

class ReceiptData : public Printing, public ::testing::WithParamInterface<ReceiptDataCase> {};

TEST_P(ReceiptData, TheCallbackIsCalledOnceWithTheDataOrTheError)
{
    const ReceiptDataCase& c = GetParam();
    if (c.rule == "demo")
        Globals.demoModeNoComms = true;
    else if (!c.rule.empty())
        command(c.rule);
    std::vector<comms::tReceiptDataResult> results;
    comms::getReceiptData(c.table, false, "", [&results](const comms::tReceiptDataResult& r) { results.push_back(r); });
    ASSERT_TRUE(pump.untilIdle());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].szReceiptData.has_value(), c.data);
    EXPECT_NE(results[0].szError.has_value(), c.data);
    if (c.data) {
        EXPECT_EQ(requests().back(), "<PRINTBILL><TABLE>" + c.table + "</TABLE><LOCAL/></PRINTBILL>");
        EXPECT_FALSE(lib::hexDataToString(*results[0].szReceiptData).empty());
    }
    EXPECT_EQ(dlgs::topAlert(), nullptr) << "the caller decides what to show";
    EXPECT_FALSE(Globals.inComms);
}

INSTANTIATE_TEST_SUITE_P(
    Bill, ReceiptData,
    ::testing::Values(ReceiptDataCase { "Data", "", "21", true },
                      ReceiptDataCase { "UnknownTable", "", "99", false },
                      ReceiptDataCase { "ReplyWithoutData", "next PRINTBILL reply \"<RESPONSE>OK</RESPONSE>\"", "21", false },
                      ReceiptDataCase { "RetryQuestionAnsweredNo", "next PRINTBILL retryerror \"Again?\"", "21", false },
                      ReceiptDataCase { "KeepAlivesFirst", "next PRINTBILL keepalive 2 0.1", "21", true },
                      ReceiptDataCase { "Dropped", "next PRINTBILL drop", "21", false },
                      ReceiptDataCase { "NoConnection", "next SETPASSWORD drop", "21", false },
                      ReceiptDataCase { "OfflineDemonstration", "demo", "21", false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
