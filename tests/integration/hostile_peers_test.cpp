// The programming sync against peers that never end what they send: the sample till
// streaming one endless reply line or trickling it, and an update page whose headers or
// body never end. Each step ends within its time-out (or at its limit, as the bytes arrive)
// with the sync's alert, and the programming held before stays as it was.
#include "till_fixture.h"

#include "comms/communications.h"
#include "core/programming/programming.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace tillit;

namespace {

// What must survive a failed sync, in one comparable value.
struct Held {
    std::optional<tPLUTable> plus;
    std::optional<tClerkTable> clerks;
    std::optional<tTables> tables;
    // Holds one entry per sync request that names a cache file, in request order, so comparison
    // goes by position.
    std::vector<std::string> cache;
    bool operator==(const Held&) const = default;
};

struct HostileSyncCase {
    const char* label;
    const char* rule;
    // Only the middle of the alert: the test puts "Errors: |" before it and a line break after it.
    const char* error;
};
// GoogleTest finds this overload by argument lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const HostileSyncCase& c, std::ostream* os) { *os << c.label; }

class HostileSyncReply : public TillFixture, public ::testing::WithParamInterface<HostileSyncCase> {
protected:
    Held held()
    {
        Held h { g_tPLUs, g_tClerks, g_tTables, {} };
        for (const auto& r : syncRequests())
            if (!r.cacheFile.empty())
                h.cache.push_back(app.cached(r.cacheFile));
        return h;
    }
};

TEST_P(HostileSyncReply, StopsTheSyncWithItsAlertAndKeepsTheProgramming)
{
    const auto& c = GetParam();
    // Must stay in scope for the whole test. The value is the 1 MB that the expected alert texts
    // name.
    commstest::ReplyLineLimit limit(1024 * 1024);
    // A good sync first, so that there is programming to lose. The fault is set only afterwards,
    // or this sync would meet it.
    ASSERT_TRUE(runSync(false));
    ASSERT_TRUE(answerAlerts().empty());
    const Held before = held();

    command(c.rule);
    const auto began = std::chrono::steady_clock::now();
    // The 60 only keeps a hanging sync from blocking the run; the real demand is the 30 checked
    // below.
    ASSERT_TRUE(runSync(false, 60)) << "the sync never ended";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The whole list is compared, so an extra alert or another order fails too.
    EXPECT_EQ(answerAlerts(), (std::vector<std::string> { "Errors: |" + std::string(c.error) + "\n", "Error|No Response From Till" }));
    EXPECT_TRUE(held() == before) << "no table and no cache file is replaced";
    EXPECT_LT(took, 30) << "the step ends within its time-out";

    // The till may report its count later than the sync ends, so this polls up to 1000 times 10
    // ms, about 10 seconds.
    for (int i = 0; i < 1000 && till->bytesSentWithoutEnd() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Sent bytes can exceed read bytes, because sockets buffer them: 1 MB for the limit plus 48 MB
    // of slack.
    EXPECT_LT(till->bytesSentWithoutEnd(), 1024u * 1024 + 48u * 1024 * 1024) << "the terminal stopped reading at the limit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSyncReply,
    ::testing::Values(HostileSyncCase { "endless group reply", "next GETPRODUCTGROUP endless",
                                        "Reply from till too large: more than 1 MB in one line" },
                      HostileSyncCase { "trickled clerk reply", "next GETCLERK trickle 0.02", "Timeout communicating with till" },
                      HostileSyncCase { "endless answer to the password", "next SETPASSWORD endless",
                                        "Reply from till too large: more than 1 MB in one line" }),
    testing_support::ByLabel());

// The till's update page on its fixed port, answering one request with a head and then
// `repeat` again and again until the terminal hangs up.
class EndlessUpdatePage {
public:
    EndlessUpdatePage(std::string head, std::string repeat)
    {
        // Listening starts before the thread does, so the port is already open when the
        // constructor returns. If the port is taken, no thread starts and ok() stays false.
        auto l = dev::net::TcpListener::listen("127.0.0.1", 9980);
        if (!l)
            return;
        m_ok = true;
        // The thread owns the listener but uses this object's counter through `this`, so the
        // object must outlive it; the destructor joins for that reason.
        m_thread = std::thread([this, l = std::make_shared<dev::net::TcpListener>(std::move(*l)), head = std::move(head),
                                repeat = std::move(repeat)] {
            // The wait is bounded so that a join returns even when nobody connects.
            auto s = l->accept(10);
            if (!s)
                return;
            s->setTimeout(5);
            while (true) {
                // Reads and drops the request up to its blank line, or to a line that does not
                // complete.
                auto line = s->receiveLine(4096);
                if (!line.complete || line.data.empty())
                    break;
            }
            auto push = [&](std::string_view bytes) {
                auto r = s->send(bytes);
                // Counted before the result is checked, so the part of a failed send that went out
                // is included.
                m_sent += r.sent;
                return r.ok();
            };
            if (!push(head))
                return;
            // A failed send is the only way out, normally because the terminal hung up.
            while (push(repeat)) {
            }
        });
    }
    ~EndlessUpdatePage()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ok() const { return m_ok; }
    // What it got to send, once the terminal has hung up.
    std::size_t sentWhenDone()
    {
        // Joining first makes the total final. It blocks until the peer hangs up or a time-out
        // strikes, so call it after the sync; the destructor then finds nothing to join.
        if (m_thread.joinable())
            m_thread.join();
        return m_sent;
    }

private:
    bool m_ok = false;
    std::atomic<std::size_t> m_sent = 0;
    std::thread m_thread;
};

struct HostilePageCase {
    const char* label;
    // Decides where the endless 'a's land. After "X-Long: " they extend one header line; after the
    // blank line they are body, which without a length lasts until the connection closes.
    const char* head;
    const char* error;
};
void PrintTo(const HostilePageCase& c, std::ostream* os) { *os << c.label; }

class HostileUpdatePage : public TillFixture, public ::testing::WithParamInterface<HostilePageCase> {};

TEST_P(HostileUpdatePage, FailsTheStepWithItsAlertAndReplacesNoTable)
{
    const auto& c = GetParam();
    ASSERT_TRUE(runSync(false));
    ASSERT_TRUE(answerAlerts().empty());
    const auto plus = g_tPLUs;
    const auto clerks = g_tClerks;
    {
        // The inner scope ends the page's thread before the test returns, also when an ASSERT
        // leaves early.
        EndlessUpdatePage page(c.head, std::string(64 * 1024, 'a'));
        if (!page.ok())
            GTEST_SKIP() << "port 9980 is in use on this machine";
        Globals.bQRXBeforeSync = true;
        Globals.platformName = "Linux";
        ASSERT_TRUE(runSync(false, 30)) << "the sync never ended";
        EXPECT_EQ(answerAlerts(), (std::vector<std::string> { "Errors: |" + std::string(c.error) + "\n", "Error|No Response From Till" }));
        EXPECT_TRUE(g_tPLUs == plus);
        EXPECT_TRUE(g_tClerks == clerks);
        // The last request the till saw is the one before the page, so the failure ended the sync
        // there.
        EXPECT_EQ(requests().back(), "<GETSETTINGS/>") << "no step after the update page is asked for";
        // 16 MB plus 48 MB of buffering slack, 64 MB in all, serves as the bound for both cases.
        EXPECT_LT(page.sentWhenDone(), 16u * 1024 * 1024 + 48u * 1024 * 1024) << "the terminal stopped reading at the limit";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileUpdatePage,
    ::testing::Values(HostilePageCase { "endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", "HTTP reply header too long" },
                      HostilePageCase { "endless body without a length", "HTTP/1.1 200 OK\r\n\r\n", "HTTP reply too large" }),
    testing_support::ByLabel());

} // namespace
