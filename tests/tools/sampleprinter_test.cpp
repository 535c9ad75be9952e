// The sample receipt printer: its answers to the status requests of a network printer and
// of the print service, what it records, and the program started as a child.
#include "child_process.h"
#include "sampleprinter.h"

#include "device/files.h"
#include "device/net.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr double kWait = 3.0;

// Port 0 leaves the choice of a free port to the system, so a test reads the real one from port().
// A failed start is reported here and gives null, which the tests stop on.
std::unique_ptr<sampleprinter::SamplePrinter> startPrinter(sampleprinter::Kind kind, std::optional<unsigned char> status)
{
    sampleprinter::PrinterOptions options;
    options.port = 0;
    options.kind = kind;
    options.status = status;
    auto started = sampleprinter::SamplePrinter::start(options);
    EXPECT_TRUE(started) << started.error();
    return started ? std::move(*started) : nullptr;
}

// A failed connect is reported but does not stop the test: the socket is returned all the same,
// and the checks that follow run on it.
dev::net::TcpSocket connectTo(int port)
{
    dev::net::TcpSocket s;
    EXPECT_TRUE(s.connect("127.0.0.1", port, kWait));
    s.setTimeout(kWait);
    return s;
}

// The one byte answered, or "" when none came in time.
std::string statusAnswer(dev::net::TcpSocket& s, double seconds = kWait)
{
    s.setTimeout(seconds);
    const auto r = s.receiveBytes(1);
    return r.complete ? r.data : std::string();
}

// A network printer's offline-status request, and its answer.
std::string askStatus(dev::net::TcpSocket& s, double seconds = kWait)
{
    EXPECT_TRUE(s.send(std::string("\x10\x04\x02", 3)).ok());
    return statusAnswer(s, seconds);
}

TEST(SamplePrinter, AnswersTheStatusRequestAndRecordsTheJobApart)
{
    auto printer = startPrinter(sampleprinter::Kind::Printer, sampleprinter::kOnline);
    ASSERT_TRUE(printer);
    auto s = connectTo(printer->port());
    EXPECT_EQ(askStatus(s), "\x12");
    // A request split over two sends is still one request; DLE EOT followed by anything
    // else is print data.
    ASSERT_TRUE(s.send(std::string("\x10", 1)).ok());
    // The last byte differs from that of askStatus(), 01 in place of 02, and gets the same status
    // byte back.
    ASSERT_TRUE(s.send(std::string("\x04\x01", 2)).ok());
    EXPECT_EQ(statusAnswer(s), "\x12");
    // The job itself carries 10 04 09, which must stay in the job and must not raise the count of
    // requests above the two sent before.
    const std::string job = std::string("\x1B\x40Hello\x10\x04\x09!", 10);
    ASSERT_TRUE(s.send(job).ok());
    s.close();
    // The record is read after the printer has seen one connection end; before that the last bytes
    // sent might not be in it yet.
    ASSERT_TRUE(printer->waitForClosed(1, kWait));
    const auto c = printer->connections().at(0);
    EXPECT_EQ(c.statusRequests, 2);
    EXPECT_EQ(c.job, job);
    // All that came over the connection is kept here in order: the two requests of 3 bytes each,
    // then the job, which alone is listed in jobs().
    EXPECT_EQ(c.bytes, std::string("\x10\x04\x02\x10\x04\x01", 6) + job);
    EXPECT_EQ(printer->jobs(), std::vector<std::string> { job });
}

TEST(SamplePrinter, AnOfflinePrinterSaysSoAndASilentOneSaysNothing)
{
    auto printer = startPrinter(sampleprinter::Kind::Printer, sampleprinter::kOffline);
    ASSERT_TRUE(printer);
    auto s = connectTo(printer->port());
    EXPECT_EQ(askStatus(s), "\x1A");
    printer->setStatus(std::nullopt);
    // Silence shows only by letting the wait run out, so it is cut to 0.3 seconds.
    EXPECT_EQ(askStatus(s, 0.3), "");
    printer->setStatus(0x12);
    EXPECT_EQ(askStatus(s), "\x12");
}

TEST(SamplePrinter, ThePrintServiceTakesItsTextRequestAndTheDataAsItCame)
{
    auto service = startPrinter(sampleprinter::Kind::Service, sampleprinter::kOnline);
    ASSERT_TRUE(service);
    auto s = connectTo(service->port());
    // The service's request is the text form of the bytes 10 04 02, yet its answer is the same
    // single raw byte as a printer's.
    ASSERT_TRUE(s.send("100402\n").ok());
    EXPECT_EQ(statusAnswer(s), "\x12");
    ASSERT_TRUE(s.send("1B40486921").ok());
    s.close();
    ASSERT_TRUE(service->waitForClosed(1, kWait));
    // The job stays the hex text that was sent; it is not turned into the bytes it spells.
    EXPECT_EQ(service->jobs(), std::vector<std::string> { "1B40486921" });
}

TEST(SamplePrinterProgram, ListensOnAFreePortAndTakesItsStatusOnStdin)
{
    const fs::path dir = fs::temp_directory_path() / ("varnoy-sampleprinter-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    tilltest::ChildProcess printer(VARNOY_SAMPLEPRINTER_EXE, { "--port", "0", "--status", "offline", "--jobs", (dir / "jobs.bin").string() },
                                   dir / "stderr.txt");
    ASSERT_TRUE(printer.started());
    const int port = printer.listeningPort();
    ASSERT_GT(port, 0);

    auto s = connectTo(port);
    EXPECT_EQ(askStatus(s), "\x1A");
    ASSERT_TRUE(printer.write("status online\n"));
    EXPECT_EQ(printer.readLine(), "OK");
    ASSERT_TRUE(printer.write("status sometimes\n"));
    EXPECT_EQ(printer.readLine(), "ERROR status takes online, offline, silent or 0xNN");
    // The refused command leaves the status as it was, so the printer still answers as online.
    EXPECT_EQ(askStatus(s), "\x12");
    ASSERT_TRUE(s.send("Hi").ok());
    s.close();

    // The job is listed once the printer has seen the connection end.
    std::optional<std::string> listed;
    // With no job yet, the answer to "jobs" is "OK" alone; otherwise the job's line comes first
    // and "OK" after it. The second read is made just in that case, so that no answer is left over
    // for the next command. "4869" is "Hi" in hex.
    for (int i = 0; i < 50 && listed != "4869"; ++i) {
        ASSERT_TRUE(printer.write("jobs\n"));
        listed = printer.readLine();
        if (listed != "OK") {
            EXPECT_EQ(printer.readLine(), "OK");
        }
        ::usleep(20000);
    }
    EXPECT_EQ(listed, "4869");
    ASSERT_TRUE(printer.write("quit\n"));
    // Waiting for the exit first means that the jobs file is complete when it is read below. It
    // holds the raw bytes, not the hex of the listing.
    EXPECT_EQ(printer.exitStatus(), 0);
    auto written = dev::readWholeFile(dir / "jobs.bin");
    EXPECT_EQ(written ? *written : std::string(), "Hi");
    fs::remove_all(dir);
}

} // namespace
