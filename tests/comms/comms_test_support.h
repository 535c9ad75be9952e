#pragma once
// What the till-link tests share: a fresh Globals and link, the printed lines kept instead
// of shown, a loopback socket pair whose far end the test writes itself, and a peer thread
// that plays a till for one connection.
#include "app/sharedstate.h"
#include "comms/communications.h"
#include "core/lib/appprint.h"
#include "core/lib/lib.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/net.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace commstest {

// Collects every line the app prints, for the duration of a test.
class Console {
public:
    Console()
    {
        m_previous = setPrintSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
        lib::setConsole([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~Console()
    {
        lib::setConsole(nullptr);
        setPrintSink(std::move(m_previous));
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool anyContains(const std::string& part) const
    {
        for (const auto& l : lines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    PrintSink m_previous;
};

// Globals with every default, the link's state and the programming tables as at start.
inline void freshApp()
{
    NewGlobalData();
    app::resetSharedState();
    comms::load();
    syncThread.reset();
}

// A connected pair on loopback: the app's end as the link holds it, and the far end.
struct SocketPair {
    comms::SocketRef app;
    dev::net::TcpSocket far;
};

inline SocketPair socketPair()
{
    SocketPair p;
    auto listener = dev::net::TcpListener::listen("127.0.0.1", 0);
    EXPECT_TRUE(listener) << listener.error();
    p.app = std::make_shared<dev::net::TcpSocket>();
    auto st = p.app->connect("127.0.0.1", listener->port(), 2);
    EXPECT_TRUE(st) << st.error();
    auto accepted = listener->accept(2);
    EXPECT_TRUE(accepted) << accepted.error();
    p.far = std::move(*accepted);
    p.far.setTimeout(2);
    return p;
}

// A port nothing listens on.
inline int closedPort()
{
    auto listener = dev::net::TcpListener::listen("127.0.0.1", 0);
    const int port = listener->port();
    listener->close();
    return port;
}

// One connection served by a thread: it hands the peer's socket to `serve`.
class PeerThread {
public:
    explicit PeerThread(std::function<void(dev::net::TcpSocket&)> serve)
    {
        auto listener = dev::net::TcpListener::listen("127.0.0.1", 0);
        EXPECT_TRUE(listener) << listener.error();
        m_port = listener->port();
        m_thread = std::thread([l = std::make_shared<dev::net::TcpListener>(std::move(*listener)), serve = std::move(serve)] {
            auto s = l->accept(3);
            if (!s)
                return;
            s->setTimeout(3);
            serve(*s);
        });
    }
    ~PeerThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;

    int port() const { return m_port; }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_port = 0;
    std::thread m_thread;
};

// Opens the link as an exchange does and runs the loop on virtual time until the connect
// has its outcome. While the connection is being made each tick first waits for it in real
// time, so the peer's speed never decides the outcome; a connect that stayed pending for a
// whole wait is left to the link's own time-out.
inline dev::Result<comms::SocketRef> connectNow(double realWait = 2.0)
{
    auto outcome = std::make_shared<std::optional<dev::Result<comms::SocketRef>>>();
    comms::connectToTill([outcome](dev::Result<comms::SocketRef> r) { *outcome = std::move(r); });
    bool quiet = false;
    for (int i = 0; !*outcome && i < 100000; ++i) {
        if (auto socket = comms::currentConnectingSocket(); socket && !quiet)
            quiet = !socket->waitReadable(realWait);
        dev::loop().advance(Globals.receiveTimerInterval);
    }
    if (!*outcome)
        return dev::Result<comms::SocketRef>::failure("the connect never ended");
    return std::move(**outcome);
}

// A smaller longest reply line for the life of a test, so a line past it is quick to send.
class ReplyLineLimit {
public:
    explicit ReplyLineLimit(std::size_t bytes) { comms::setMaxReplyLineBytes(bytes); }
    ~ReplyLineLimit() { comms::setMaxReplyLineBytes(0); }
    ReplyLineLimit(const ReplyLineLimit&) = delete;
    ReplyLineLimit& operator=(const ReplyLineLimit&) = delete;
};

// A peer thread's far end that sends one line without end, as fast as the connection takes
// it, until the other side closes; `sent` counts the bytes the system took.
inline void sendEndlessLine(dev::net::TcpSocket& s, std::atomic<std::size_t>& sent, std::string_view start = "<RESPONSE>")
{
    s.setTimeout(5);
    if (!s.send(start).ok())
        return;
    sent += start.size();
    const std::string filler(64 * 1024, 'x');
    while (true) {
        auto r = s.send(filler);
        sent += r.sent;
        if (!r.ok())
            return;
    }
}

// Points the link at a till on loopback.
inline void useTill(int port, const std::string& password = "brindlew")
{
    Globals.szTillHost = "127.0.0.1";
    Globals.szTillIPAddress = "127.0.0.1";
    Globals.port = port;
    Globals.szPassword = password;
    Globals.bIPWasLookedUpByUs = false;
    Globals.environment = "simulator";
}

// The messages of the alerts on screen, oldest first.
inline std::vector<std::string> alertMessages()
{
    std::vector<std::string> out;
    for (const auto& d : Globals.currentDialogs)
        if (d && d->ID == "Alert Dialog")
            out.push_back(d->message);
    return out;
}

inline std::vector<std::string> alertTitles()
{
    std::vector<std::string> out;
    for (const auto& d : Globals.currentDialogs)
        if (d && d->ID == "Alert Dialog")
            out.push_back(d->title);
    return out;
}

} // namespace commstest
