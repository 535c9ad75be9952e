// The sample till's handshake, sync replies and scripted faults, over loopback.
#include "sampletill_support.h"

#include "comms/communications.h"

#include <pugixml.hpp>

#include <chrono>
#include <vector>

#include "device/eventloop.h"

using namespace tilltest;
using dev::net::kClosed;
using dev::net::kTimeout;

using SampleTillHandshake = SampleTillFixture;

TEST_F(SampleTillHandshake, DeviceInfoGetsNoReplyAndThePasswordGetsOk)
{
    dev::net::TcpSocket s = connectRaw();
    send(s, kHandshake);
    // No reply can be shown only by letting a wait run out, so this one is short. The time-out
    // also tells that the connection is still open, ready for the password.
    dev::net::ReadResult none = readLine(s, 0.2);
    EXPECT_EQ(none.error, kTimeout);
    EXPECT_EQ(none.data, "");
    send(s, "<SETPASSWORD>brindlew</SETPASSWORD>");
    EXPECT_EQ(readLine(s).data, "<RESPONSE>OK</RESPONSE>");
}

TEST_F(SampleTillHandshake, WrongPasswordIsRefusedAndTheConnectionClosed)
{
    dev::net::TcpSocket s = connectRaw();
    send(s, kHandshake);
    send(s, "<SETPASSWORD>guess</SETPASSWORD>");
    // The refusal must arrive as a whole line before the connection ends, so that a terminal can
    // show the reason; the second read finds the end.
    EXPECT_EQ(readLine(s).data, "<FAILEDERROR>Invalid password</FAILEDERROR>");
    EXPECT_EQ(readLine(s).error, kClosed);
}

TEST_F(SampleTillHandshake, RequestsBeforeThePasswordAreRefused)
{
    dev::net::TcpSocket s = connectRaw();
    // Neither the device information nor the password has been sent, so this request is the first
    // thing the till sees on the connection.
    send(s, "<GETCLERK Number=\"all\" />");
    EXPECT_EQ(readLine(s).data, "<FAILEDERROR>Password required</FAILEDERROR>");
    EXPECT_EQ(readLine(s).error, kClosed);
}

TEST_F(SampleTillHandshake, PasswordCanBeChangedAndIsNeverLogged)
{
    // The change takes effect on a running till: the password that worked until now is refused and
    // the new one accepted.
    command("password s3cret-Word");
    EXPECT_EQ(passwordReply("brindlew"), "<FAILEDERROR>Invalid password</FAILEDERROR>");
    EXPECT_EQ(passwordReply("s3cret-Word"), "<RESPONSE>OK</RESPONSE>");
    // The search is for a part of the password, so a line with just a piece of it would fail too.
    for (const auto& line : till->receivedLines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(SampleTillHandshake, PasswordReplyCanBeScripted)
{
    command("next SETPASSWORD failederror \"Terminal not licensed\"");
    dev::net::TcpSocket s = connectRaw();
    send(s, kHandshake);
    // The password is the right one and would get OK; the refusal comes from the rule, which names
    // SETPASSWORD as it would any other request.
    send(s, "<SETPASSWORD>brindlew</SETPASSWORD>");
    EXPECT_EQ(readLine(s).data, "<FAILEDERROR>Terminal not licensed</FAILEDERROR>");
}

using SampleTillSync = SampleTillFixture;

TEST_F(SampleTillSync, EverySyncStepIsAnsweredWithItsDataFile)
{
    for (const auto& step : comms::syncRequests()) {
        if (step.cacheFile.empty())
            continue;  // the UI-text file, which the configuration tests cover
        const std::string reply = exchange(step.request);
        // A reply is one line, while a data file may be laid out over several, so the file is
        // joined with oneLine() before the two are compared.
        EXPECT_EQ(reply, sampletill::oneLine(dataFile(step.cacheFile))) << step.request;
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(reply.c_str())) << step.cacheFile << " must be one well-formed element";
    }
}

TEST_F(SampleTillSync, SettingsCarryTheTillsOwnProtocolVersion)
{
    command("protocol 2.4");
    // Just the version element is looked for, as the rest of the settings does not depend on the
    // command.
    EXPECT_NE(exchange("<GETSETTINGS/>").find("<PROTOCOLVERSION>2.4</PROTOCOLVERSION>"), std::string::npos);
}

// What the till knows depends on the version set, which can change while it runs. At 2.7 it
// refuses GETOUTOFSTOCKITEMS but still answers PROCESSMIXMATCH; at 1.7 GETSETMENU is refused as
// well.
TEST_F(SampleTillSync, AnOlderTillRefusesRequestsItDoesNotKnow)
{
    command("protocol 2.7");
    EXPECT_EQ(exchange("<GETOUTOFSTOCKITEMS Group=\"all\" Listplu=\"all\"/>"), "<FAILEDERROR>Unknown request GETOUTOFSTOCKITEMS</FAILEDERROR>");
    EXPECT_EQ(exchange("<PROCESSMIXMATCH><HEADER></HEADER><TABLE>7</TABLE></PROCESSMIXMATCH>"), "<RESPONSE><RESULT>OK</RESULT></RESPONSE>");
    command("protocol 1.7");
    EXPECT_EQ(exchange("<GETSETMENU number=\"all\" />"), "<FAILEDERROR>Unknown request GETSETMENU</FAILEDERROR>");
}

TEST_F(SampleTillSync, UnknownProgramFileAndUnknownRequestAreRefusals)
{
    // Three ways to fail, each answered with a line of its own: a known request for a file that is
    // not kept, which also carries an error code, a request name the till does not have, and text
    // that is no element at all.
    EXPECT_EQ(exchange("<GETPROGRAMDATA file=\"99\" />"), "<FAILEDERROR error=\"EDOESNOTEXIST\">Program file 99 is not kept</FAILEDERROR>");
    EXPECT_EQ(exchange("<FROBNICATE/>"), "<FAILEDERROR>Unknown request FROBNICATE</FAILEDERROR>");
    EXPECT_EQ(exchange("no markup at all"), "<FAILEDERROR>Malformed request</FAILEDERROR>");
}

using SampleTillFaults = SampleTillFixture;

TEST_F(SampleTillFaults, KeepAliveLinesComeBeforeTheRealReply)
{
    // The step takes a count and the seconds between lines: three lines with no pause. It does not
    // replace the reply, which still follows as the fourth line.
    command("next GETCLERK keepalive 3 0");
    dev::net::TcpSocket s = connect();
    send(s, "<GETCLERK Number=\"all\" />");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readLine(s).data, "<KEEPALIVE>Working</KEEPALIVE>");
    EXPECT_EQ(readLine(s).data, sampletill::oneLine(dataFile("Clerks.xml")));
}

TEST_F(SampleTillFaults, FailedErrorIsSentOnceThenTheTillAnswersNormally)
{
    // The word after the quoted text becomes the error attribute of the reply. Rules without it,
    // as in the next test, give a FAILEDERROR with no attribute.
    command("next GETPRODUCTGROUP failederror \"Till busy\" EBUSY");
    EXPECT_EQ(exchange("<GETPRODUCTGROUP Number=\"all\"/>"), "<FAILEDERROR error=\"EBUSY\">Till busy</FAILEDERROR>");
    EXPECT_EQ(exchange("<GETPRODUCTGROUP Number=\"all\"/>"), sampletill::oneLine(dataFile("ProductGroups.xml")));
}

TEST_F(SampleTillFaults, StandingRuleAppliesUntilCleared)
{
    command("always GETTABLE failederror \"No floor plan\"");
    EXPECT_EQ(exchange("<GETTABLE level=\"all\"/>"), "<FAILEDERROR>No floor plan</FAILEDERROR>");
    // Asked a second time to show that an "always" rule is not used up, as a "next" rule would be
    // by the first request.
    EXPECT_EQ(exchange("<GETTABLE level=\"all\"/>"), "<FAILEDERROR>No floor plan</FAILEDERROR>");
    command("clear GETTABLE");
    EXPECT_EQ(exchange("<GETTABLE level=\"all\"/>"), sampletill::oneLine(dataFile("Tables.xml")));
}

TEST_F(SampleTillFaults, DropClosesAfterTheRequestButNotDuringTheHandshake)
{
    // The star matches any request, and the rule is already waiting when connect() goes through
    // the handshake. It must pass over the handshake's lines, or connect() would fail before
    // GETCLERK is sent.
    command("next * drop");
    dev::net::TcpSocket s = connect();
    send(s, "<GETCLERK Number=\"all\" />");
    dev::net::ReadResult r = readLine(s);
    EXPECT_EQ(r.error, kClosed);
    // The till closes without having sent a part of a reply, unlike the "half" step in the test
    // below.
    EXPECT_EQ(r.data, "");
}

TEST_F(SampleTillFaults, HalfLineStopsMidReplyAndHoldsOrCloses)
{
    const std::string full = sampletill::oneLine(dataFile("Clerks.xml"));
    command("next GETCLERK half");
    {
        dev::net::TcpSocket s = connect();
        send(s, "<GETCLERK Number=\"all\" />");
        dev::net::ReadResult r = readLine(s, 0.5);
        EXPECT_EQ(r.error, kTimeout) << "the till keeps the connection open";
        // A read that ends without a full line still hands over what came. The half is rounded
        // down: of a reply of 101 characters the first 50 are sent.
        EXPECT_EQ(r.data, full.substr(0, full.size() / 2));
    }
    command("next GETCLERK half close");
    {
        dev::net::TcpSocket s = connect();
        send(s, "<GETCLERK Number=\"all\" />");
        dev::net::ReadResult r = readLine(s);
        // With "close" the same half arrives but the read ends at once with kClosed, so a reader
        // can tell a till that stalled from one that went away.
        EXPECT_EQ(r.error, kClosed);
        EXPECT_EQ(r.data, full.substr(0, full.size() / 2));
    }
}

TEST_F(SampleTillFaults, MalformedReplyIsALineAStrictReaderRejects)
{
    command("next GETSETTINGS malformed");
    const std::string line = exchange("<GETSETTINGS/>");
    // The line starts like a proper reply, so a reader that looks just at the first tag would take
    // it; the fault shows when the whole line is parsed.
    EXPECT_EQ(line.rfind("<GLOBALSETTINGS>", 0), 0u);
    pugi::xml_document doc;
    EXPECT_FALSE(doc.load_string(line.c_str()));
}

TEST_F(SampleTillFaults, RawReplyAndSilence)
{
    // The quoted text is sent as it stands in place of the clerks, and nothing else is added to
    // it.
    command("next GETCLERK reply \"<DISPLAYMESSAGE>Hello</DISPLAYMESSAGE>\"");
    EXPECT_EQ(exchange("<GETCLERK Number=\"all\" />"), "<DISPLAYMESSAGE>Hello</DISPLAYMESSAGE>");
    command("next GETCLERK silent");
    dev::net::TcpSocket s = connect();
    send(s, "<GETCLERK Number=\"all\" />");
    // A time-out and not kClosed: the silent till has read the request and keeps the connection
    // open.
    EXPECT_EQ(readLine(s, 0.3).error, kTimeout);
}

TEST_F(SampleTillFaults, DelayHoldsTheReplyBack)
{
    command("next GETTABLE delay 0.3");
    dev::net::TcpSocket s = connect();
    // The clock starts before the request is sent, so the measured time cannot fall short because
    // of a slow send.
    const auto start = std::chrono::steady_clock::now();
    send(s, "<GETTABLE level=\"all\"/>");
    dev::net::ReadResult r = readLine(s);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(r.complete);
    // The limit lies 0.05 seconds under the delay asked for, to allow for coarse timers. There is
    // no upper limit, as a busy machine may take longer.
    EXPECT_GE(waited, 0.25);
}

TEST_F(SampleTillFaults, QuestionsAreAskedInOrderAndAnswersRead)
{
    // Semicolons part the steps of one rule, which run from left to right. A step that asks
    // something holds the next one back until its answer has come; displaymessage asks nothing, so
    // the line after it follows without an answer.
    command("next SENDSALE getnumber \"Covers?\" 3 ; gettext \"Name on the order\" 20 ; displaymessage \"Kitchen closes at ten\" ; "
            "messagedialog \"Print the order?\" yesno ; itemlist \"Course\" \"Starter\" \"Main\" \"Dessert\"");
    dev::net::TcpSocket s = connect();
    send(s, saleTo("<SENDTOTABLE>3</SENDTOTABLE>", product(101, "1.00", "4.60"), "", "4.60"));
    EXPECT_EQ(readLine(s).data, "<GETNUMBER maxlength=\"3\">Covers?</GETNUMBER>");
    send(s, "<NUMBER>4</NUMBER>");
    EXPECT_EQ(readLine(s).data, "<GETTEXT maxlength=\"20\">Name on the order</GETTEXT>");
    // Answers are elements too, so an ampersand in the typed text has to be escaped.
    send(s, "<TEXT>Ravi &amp; Jo</TEXT>");
    EXPECT_EQ(readLine(s).data, "<DISPLAYMESSAGE>Kitchen closes at ten</DISPLAYMESSAGE>");
    EXPECT_EQ(readLine(s).data, "<MESSAGEDIALOG kind=\"yesno\">Print the order?</MESSAGEDIALOG>");
    send(s, "<REPLY>YES</REPLY>");
    EXPECT_EQ(readLine(s).data, "<ITEMLIST>Course<ITEM>Starter</ITEM><ITEM>Main</ITEM><ITEM>Dessert</ITEM></ITEMLIST>");
    send(s, "<REPLY>2</REPLY>");
    // The sale's own reply comes after the last answer, and the check on table 3 is then open.
    EXPECT_EQ(readLine(s).data, "<RESPONSE>OK</RESPONSE>");
    EXPECT_TRUE(till->service().openCheck("3", false));
}

TEST_F(SampleTillFaults, AbandonedQuestionCancelsTheSaleWithoutEffect)
{
    // Each kind of question has its own way to decline: 0 for a list, NO in a REPLY for a dialog
    // and NO in a RETRY for an error.
    struct Case {
        const char* rule;
        const char* answer;
    } cases[] = {
        { "next SENDSALE itemlist \"Course\" \"Starter\" \"Main\"", "<REPLY>0</REPLY>" },
        { "next SENDSALE messagedialog \"Send anyway?\" yesno", "<REPLY>NO</REPLY>" },
        { "next SENDSALE retryerror \"Kitchen printer offline\"", "<RETRY>NO</RETRY>" },
    };
    for (const auto& c : cases) {
        command(c.rule);
        dev::net::TcpSocket s = connect();
        send(s, saleTo("<SENDTOTABLE>5</SENDTOTABLE>", product(101, "1.00", "4.60"), "", "4.60"));
        // The question has to be read off first, or the next read would take it for the outcome of
        // the sale.
        EXPECT_TRUE(readLine(s).complete);
        send(s, c.answer);
        EXPECT_EQ(readLine(s).data, "<RESPONSE>CANCEL</RESPONSE>") << c.rule;
        // All the cases use table 5, so a check opened by one of them would show here.
        EXPECT_FALSE(till->service().openCheck("5", false)) << c.rule;
    }
}

TEST_F(SampleTillFaults, RetryAnsweredYesGoesOnAndOtherRequestsCancelAsRefusals)
{
    command("next GETCLERK retryerror \"Database locked\"");
    {
        dev::net::TcpSocket s = connect();
        send(s, "<GETCLERK Number=\"all\" />");
        EXPECT_EQ(readLine(s).data, "<RETRYERROR>Database locked</RETRYERROR>");
        // YES lets the request go on as if no rule had been set, on the same connection and
        // without sending it again.
        send(s, "<RETRY>YES</RETRY>");
        EXPECT_EQ(readLine(s).data, sampletill::oneLine(dataFile("Clerks.xml")));
    }
    // The first rule was used up by the exchange above, so it is given again for the other answer.
    command("next GETCLERK retryerror \"Database locked\"");
    dev::net::TcpSocket s = connect();
    send(s, "<GETCLERK Number=\"all\" />");
    EXPECT_TRUE(readLine(s).complete);
    send(s, "<RETRY>NO</RETRY>");
    // Declined, a request other than a sale gets a FAILEDERROR, where a sale gets a RESPONSE with
    // CANCEL as in the test before.
    EXPECT_EQ(readLine(s).data, "<FAILEDERROR>Cancelled at the till</FAILEDERROR>");
}

// A till that does not answer a connect at all, as one switched off on a network: the
// connect waits for its whole time-out, and once the switch is off the till serves again.
TEST_F(SampleTillFaults, HangingConnectsWaitForTheirTimeOutUntilSwitchedOff)
{
    command("hang on");
    EXPECT_TRUE(till->hangsConnects());
    // Tried twice to show that the state lasts and is not used up by the first connect. Each pass
    // costs its full 0.3 seconds.
    for (int i = 0; i < 2; ++i) {
        dev::net::TcpSocket s;
        EXPECT_EQ(s.connect("127.0.0.1", till->port(), 0.3).error(), kTimeout) << "connect " << i + 1;
    }
    EXPECT_FALSE(till->command("hang maybe"));
    command("hang off");
    EXPECT_FALSE(till->hangsConnects());
    // A whole exchange, not just a connect, shows that the attempts given up above do not keep the
    // till from serving.
    EXPECT_EQ(exchange("<GETCLERK Number=\"all\" />"), sampletill::oneLine(dataFile("Clerks.xml")));
}

TEST(SampleTillStart, WithHangingConnectsTakesNoConnection)
{
    sampletill::TillOptions options;
    options.port = 0;
    options.dataFolder = VARNOY_SAMPLETILL_DATA;
    options.logToStderr = false;
    // The same state as after "hang on", but set before the till starts: it still starts without
    // error and has a port to report, while a connect to that port gets no answer.
    options.hangConnects = true;
    auto till = sampletill::SampleTill::start(options);
    ASSERT_TRUE(till) << till.error();
    dev::net::TcpSocket s;
    EXPECT_EQ(s.connect("127.0.0.1", (*till)->port(), 0.3).error(), kTimeout);
}

TEST_F(SampleTillFaults, OneShotRulesAreTakenInTheOrderGiven)
{
    // The older rule wins even over one that names the request. The first GETCLERK takes the star
    // rule; GETTABLE then finds just the GETCLERK rule, which does not fit, and gets its real
    // reply; the second GETCLERK takes the rule that was left.
    command("next * failederror \"first\"");
    command("next GETCLERK failederror \"second\"");
    EXPECT_EQ(exchange("<GETCLERK Number=\"all\" />"), "<FAILEDERROR>first</FAILEDERROR>");
    EXPECT_EQ(exchange("<GETTABLE level=\"all\"/>"), sampletill::oneLine(dataFile("Tables.xml")));
    EXPECT_EQ(exchange("<GETCLERK Number=\"all\" />"), "<FAILEDERROR>second</FAILEDERROR>");
}

TEST(SampleTillScript, BadCommandsAreErrorsThatSayWhy)
{
    // The error column holds a part of the message, enough to tell which check refused the line.
    // In the third case the drop ends the exchange, so a step after it could never run.
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        { "next GETCLERK", "next TYPE STEP [ARGS]" },
        { "next GETCLERK juggle", "unknown step juggle" },
        { "next GETCLERK drop ; keepalive 2", "nothing can follow" },
        { "next GETCLERK keepalive many", "keepalive COUNT [SECONDS]" },
        { "next GETCLERK messagedialog \"x\" maybe", "messagedialog" },
        { "next GETCLERK failederror \"unclosed", "unclosed quote" },
        { "protocol three", "protocol VERSION" },
        { "dance", "unknown command dance" },
    };
    auto till = startTill();
    ASSERT_TRUE(till) << till.error();
    for (const auto& c : cases) {
        auto r = (*till)->command(c.line);
        ASSERT_FALSE(r) << c.line;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.line << ": " << r.error();
    }
    // Leading blanks and a line with nothing but a comment are accepted and do nothing.
    EXPECT_TRUE((*till)->command("  # only a comment"));
    EXPECT_TRUE((*till)->command("next GETCLERK delay 1 ; failederror \"late\""));
    // Rules are listed in the form they are typed in, one to a line. That a single one is listed
    // also shows that none of the refused lines above left a rule behind, not even the one whose
    // first step was good.
    EXPECT_EQ(*(*till)->command("rules"), "next GETCLERK delay 1 ; failederror \"late\"\n");
    EXPECT_EQ(*(*till)->command("clear"), "1 rules cleared");
}

TEST(SampleTillScript, ScriptFileRunsEveryLineAndNamesTheBadOne)
{
    const auto dir = std::filesystem::temp_directory_path() / ("sampletill-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The comment and the empty line are passed over, so the listing below has two rules in the
    // order of the script.
    ASSERT_TRUE(dev::writeFileAtomic(dir / "good.txt", "# faults for the sale test\nnext SENDSALE keepalive 2 0\n\nalways GETTABLE drop\n"));
    ASSERT_TRUE(dev::writeFileAtomic(dir / "bad.txt", "next GETCLERK drop\nnext GETCLERK fly\n"));
    auto till = startTill();
    ASSERT_TRUE(till);
    EXPECT_TRUE((*till)->runScript(dir / "good.txt"));
    EXPECT_EQ(*(*till)->command("rules"), "next SENDSALE keepalive 2 0\nalways GETTABLE drop\n");
    dev::Status bad = (*till)->runScript(dir / "bad.txt");
    EXPECT_NE(bad.error().find("line 2"), std::string::npos) << bad.error();
    std::filesystem::remove_all(dir);
}

// How a terminal-side test meets the real till while its own loop runs in virtual time:
// every 20 ms tick reads without waiting, and between ticks the driver waits for the
// network only while nothing has arrived.
TEST_F(SampleTillFaults, ReadLoopInVirtualTimeMeetsTheTillsKeepAlives)
{
    command("next GETCLERK keepalive 2 0.05");
    dev::net::TcpSocket s = connect();
    send(s, "<GETCLERK Number=\"all\" />");
    // With time-out 0 a read inside a tick returns at once, so no real waiting happens while the
    // virtual clock moves.
    s.setTimeout(0);

    dev::VirtualClock clock;
    dev::EventLoop loop(clock);
    std::vector<std::string> lines;
    std::string pending;
    int ticks = 0;
    // A read may bring a part of a line, so the parts gather in pending until one is complete. The
    // lambda holds references to this test's locals, and the timer is cancelled once the loop is
    // done.
    auto timer = loop.setInterval(20, [&] {
        ++ticks;
        dev::net::ReadResult r = s.receiveLine();
        pending += r.data;
        if (r.complete) {
            lines.push_back(pending);
            pending.clear();
        }
    });
    // One turn makes one tick of 20 virtual milliseconds and waits at most 0.05 real seconds, so
    // 2000 turns are bounded at about 100 real seconds.
    for (int i = 0; i < 2000 && lines.size() < 3; ++i) {
        // Several lines can arrive together while a tick takes just one. The others already lie in
        // the socket's buffer, and waiting on the network for them would cost time for nothing.
        if (s.buffered() == 0)
            dev::net::waitForNetworkActivity(0.05);
        loop.advance(20);
    }
    loop.cancel(timer);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "<KEEPALIVE>Working</KEEPALIVE>");
    EXPECT_EQ(lines[1], "<KEEPALIVE>Working</KEEPALIVE>");
    EXPECT_EQ(lines[2], sampletill::oneLine(dataFile("Clerks.xml")));
    EXPECT_LT(ticks, 2000);
}

TEST(SampleTillUpdatePage, AnswersTheSyncFileWithTheStatusSet)
{
    sampletill::TillOptions options;
    options.port = 0;
    // Port 0 asks for a free port here as well, apart from the till's own, so the real number is
    // read back and checked before an address is built from it.
    options.updatePort = 0;
    options.dataFolder = VARNOY_SAMPLETILL_DATA;
    options.logToStderr = false;
    auto till = sampletill::SampleTill::start(options);
    ASSERT_TRUE(till) << till.error();
    ASSERT_GT((*till)->updatePort(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string((*till)->updatePort());
    auto get = [&](const std::string& path) {
        dev::net::HttpRequest request;
        request.url = base + path;
        request.headers = { { "Accept", "application/json" } };
        request.timeoutSeconds = kWait;
        return dev::net::httpGetBlocking(request);
    };
    dev::net::HttpResponse ok = get("/varnoysync.qrx");
    EXPECT_FALSE(ok.isError) << ok.error;
    EXPECT_EQ(ok.status, 200);
    // An unknown path is 404 whatever status is set; the "update" command changes the answer for
    // the sync file, as the 503 below shows.
    EXPECT_EQ(get("/other").status, 404);
    ASSERT_TRUE((*till)->command("update 503"));
    EXPECT_EQ(get("/varnoysync.qrx").status, 503);
    // The status has to be a number, so a word is refused as an error.
    EXPECT_FALSE((*till)->command("update soon"));
}
