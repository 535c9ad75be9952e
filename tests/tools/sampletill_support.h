#pragma once
// A sample till started in the test and a few ways of talking to it over loopback with the
// device's TCP socket.
#include "device/files.h"
#include "device/net.h"
#include "sampletill.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tilltest {

inline constexpr const char* kHandshake = "<DEVICEINFO><PROTOCOLVERSION>3.3</PROTOCOLVERSION><PACKAGETYPE>4</PACKAGETYPE></DEVICEINFO>";
// Every wait for the till is bounded by this many seconds of real time.
inline constexpr double kWait = 3.0;

inline std::string dataFile(const std::string& name)
{
    auto text = dev::readWholeFile(std::string(VARNOY_SAMPLETILL_DATA) + "/" + name);
    return text ? *text : "";
}

// A till on a free port, quiet, answering from the given folder; waitSeconds bounds how
// long it waits for a request or an answer.
inline dev::Result<std::unique_ptr<sampletill::SampleTill>> startTill(
    const std::filesystem::path& folder = VARNOY_SAMPLETILL_DATA, int waitSeconds = 5)
{
    sampletill::TillOptions options;
    options.port = 0;
    options.dataFolder = folder;
    options.logToStderr = false;
    options.idleSeconds = waitSeconds;
    options.answerSeconds = waitSeconds;
    return sampletill::SampleTill::start(options);
}

// A connection to the till past the handshake, its own reply already read.
inline dev::net::TcpSocket handshaken(int port, const std::string& password = sampletill::kDefaultPassword)
{
    dev::net::TcpSocket s;
    EXPECT_TRUE(s.connect("127.0.0.1", port, kWait));
    s.setTimeout(kWait);
    EXPECT_TRUE(s.send(std::string(kHandshake) + "\r\n<SETPASSWORD>" + password + "</SETPASSWORD>\r\n").ok());
    EXPECT_EQ(s.receiveLine().data, "<RESPONSE>OK</RESPONSE>");
    return s;
}

struct SampleTillFixture : ::testing::Test {
    std::unique_ptr<sampletill::SampleTill> till;

    void SetUp() override
    {
        auto started = startTill();
        ASSERT_TRUE(started) << started.error();
        till = std::move(*started);
    }
    void TearDown() override
    {
        if (till)
            till->stop();
    }

    void command(const std::string& line)
    {
        auto r = till->command(line);
        ASSERT_TRUE(r) << line << ": " << r.error();
    }

    dev::net::TcpSocket connectRaw()
    {
        dev::net::TcpSocket s;
        EXPECT_TRUE(s.connect("127.0.0.1", till->port(), kWait));
        s.setTimeout(kWait);
        return s;
    }

    // A connection past the handshake, as the terminal opens one for every exchange.
    dev::net::TcpSocket connect() { return handshaken(till->port()); }

    std::string passwordReply(const std::string& password)
    {
        dev::net::TcpSocket s = connectRaw();
        send(s, kHandshake);
        send(s, "<SETPASSWORD>" + password + "</SETPASSWORD>");
        return readLine(s).data;
    }

    static void send(dev::net::TcpSocket& s, const std::string& line)
    {
        s.setTimeout(kWait);
        EXPECT_TRUE(s.send(line + "\r\n").ok());
    }

    static dev::net::ReadResult readLine(dev::net::TcpSocket& s, double seconds = kWait)
    {
        s.setTimeout(seconds);
        return s.receiveLine();
    }

    // One request on its own connection; the first reply line.
    std::string exchange(const std::string& request)
    {
        dev::net::TcpSocket s = connect();
        send(s, request);
        dev::net::ReadResult r = readLine(s);
        EXPECT_TRUE(r.complete) << request << " gave " << r.error;
        return r.data;
    }
};

inline std::string saleTo(const std::string& target, const std::string& lines, const std::string& finalExtra = "", const std::string& total = "0.00")
{
    return "<SENDSALE><HEADER><CONSEC>1</CONSEC><MCID>Handheld</MCID><CASHIER number=\"1\">Mara Quill</CASHIER><KPREROUTE></KPREROUTE></HEADER>"
           "<CONTENT>" + lines + "</CONTENT><FINAL quantity=\"1.00\" total=\"" + total + "\">" + target + finalExtra + "</FINAL></SENDSALE>";
}

inline std::string product(int number, const std::string& quantity, const std::string& value)
{
    return "<PRODUCT number=\"" + std::to_string(number) + "\" quantity=\"" + quantity + "\" value=\"" + value + "\" netvalue=\"" + value
        + "\"  Pricelevel=\"1\" />";
}

// The requests the till received, in order, without the handshake lines.
inline std::vector<std::string> requestsOf(const sampletill::SampleTill& till)
{
    std::vector<std::string> out;
    for (const std::string& entry : till.receivedLines()) {
        const auto space = entry.find(' ');
        std::string line = space == std::string::npos ? entry : entry.substr(space + 1);
        if (line.rfind("<DEVICEINFO>", 0) == 0 || line.rfind("<SETPASSWORD>", 0) == 0)
            continue;
        out.push_back(line);
    }
    return out;
}

} // namespace tilltest
