// The reading of a till reply into lines, as the link's receive loop does it tick by tick:
// the bytes arrive in pieces of any size with quiet ticks between them, KEEPALIVE lines
// start the wait again, a line end may be split between pieces, and a line that grows past
// the limit ends the wait as it arrives. Every outcome is checked against a plain model
// of the rules: the lines handed over, the tick of each, and how the wait ends.
//
// Input: byte 0 picks the line limit, byte 1 the time-out (1 to 3 s); then records of a
// piece's length, the quiet ticks after it (bits 0-2, at least one) and the piece itself.
#include "comms/communications.h"
#include "core/lib/appprint.h"
#include "core/lib/libtrace.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/platform.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kTickMs = 20;

struct Event {
    int tick = 0;
    std::string reply;
    std::optional<std::string> error;
    bool operator==(const Event&) const = default;
};

void fail(const char* what, const Event& got, const Event& want)
{
    std::fprintf(stderr, "%s\n got tick %d error %s reply(%zu) %.80s\nwant tick %d error %s reply(%zu) %.80s\n", what,
                 got.tick, got.error ? got.error->c_str() : "-", got.reply.size(), got.reply.c_str(), want.tick,
                 want.error ? want.error->c_str() : "-", want.reply.size(), want.reply.c_str());
    std::abort();
}

bool isKeepAlive(const std::string& line)
{
    return comms::parseReply(line).kind == comms::ReplyKind::KeepAlive;
}

// The rules, without a socket: what has arrived and not been taken, what of the line has
// been taken, and the ticks since the wait was armed.
class Model {
public:
    Model(std::size_t limit, int timeoutTicks) : m_limit(limit), m_timeoutTicks(timeoutTicks) {}

    void arrive(std::string_view bytes) { m_pending += bytes; }
    bool ended() const { return m_ended; }

    // One tick; the event when the loop hands something to its handler.
    std::optional<Event> tick(int now)
    {
        if (m_ended)
            return std::nullopt;
        ++m_ticks;
        const std::size_t lf = m_pending.find('\n');
        if (lf != std::string::npos) {
            std::size_t content = lf;
            if (content > 0 && m_pending[content - 1] == '\r')
                --content;
            if (m_line.size() + content > m_limit)
                return end(now, comms::replyTooLargeText());
            std::string line = m_line + m_pending.substr(0, content);
            m_pending.erase(0, lf + 1);
            m_line.clear();
            Event e { now, line, std::nullopt };
            if (isKeepAlive(line))
                m_ticks = 0;  // armed again
            else
                m_ended = true;
            return e;
        }
        const bool heldCr = !m_pending.empty() && m_pending.back() == '\r';
        const std::size_t content = m_pending.size() - (heldCr ? 1 : 0);
        if (m_line.size() + content > m_limit)
            return end(now, comms::replyTooLargeText());
        m_line += m_pending.substr(0, content);
        m_pending.erase(0, content);
        if (m_ticks > m_timeoutTicks)
            return end(now, language::get(66));
        return std::nullopt;
    }

private:
    Event end(int now, std::string error)
    {
        m_ended = true;
        return Event { now, m_line, std::move(error) };
    }

    std::size_t m_limit;
    int m_timeoutTicks;
    std::string m_pending;
    std::string m_line;
    int m_ticks = 0;
    bool m_ended = false;
};

dev::Platform& platform()
{
    static std::unique_ptr<dev::Platform> p = [] {
        const auto root = std::filesystem::temp_directory_path() / "varnoy-fuzz-reply-lines";
        dev::FileRoots roots { root / "documents", root / "caches", root / "resources" };
        auto made = std::make_unique<dev::Platform>(std::make_unique<dev::VirtualClock>(), roots, dev::SystemInfo {});
        (void)made->files().ensureRoots();
        setPrintSink([](std::string_view) {});
        lib::appDebug(false);
        NewGlobalData();
        comms::load();
        return made;
    }();
    return *p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    dev::Platform& p = platform();
    const std::size_t limit = 1 + static_cast<std::size_t>(data[0]) * 3;
    const int timeoutSeconds = 1 + data[1] % 3;
    const int timeoutTicks = timeoutSeconds * Globals.receiveTimerMultiplier;
    comms::setMaxReplyLineBytes(limit);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    auto socket = std::make_shared<dev::net::TcpSocket>(dev::net::TcpSocket::adopt(fds[0]));
    const int far = fds[1];

    std::vector<Event> got;
    comms::ReplyHandler handler = [&](const std::string& reply, const comms::SocketRef& s, const std::optional<std::string>& error,
                                      const std::any&) {
        got.push_back({ 0, reply, error });
        if (!error && isKeepAlive(reply))
            comms::armReceiveLoop(s, timeoutSeconds, handler);
    };
    Model model(limit, timeoutTicks);
    int now = 0;
    auto tick = [&] {
        ++now;
        const std::size_t before = got.size();
        p.loop().advance(kTickMs);
        if (got.size() > before + 1)
            std::abort();  // at most one line a tick
        if (got.size() == before + 1)
            got.back().tick = now;
        const std::optional<Event> want = model.tick(now);
        if (want.has_value() != (got.size() == before + 1))
            fail(want ? "the loop handed nothing over" : "the loop handed over what the model did not", got.empty() ? Event {} : got.back(),
                 want.value_or(Event {}));
        if (want && !(*want == got.back()))
            fail("the loop and the model differ", got.back(), *want);
        if (want && want->reply.size() > limit)
            std::abort();  // never more than the limit held
    };

    comms::armReceiveLoop(socket, timeoutSeconds, handler);
    std::size_t at = 2;
    while (at + 2 <= size && !model.ended()) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 2);
        const int quiet = 1 + (data[at + 1] & 7);
        const std::string_view piece(reinterpret_cast<const char*>(data) + at + 2, length);
        at += 2 + length;
        if (!piece.empty() && ::send(far, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
            break;
        model.arrive(piece);
        for (int i = 0; i < quiet && !model.ended(); ++i)
            tick();
    }
    // Then quiet until the wait ends by its time-out.
    for (int i = 0; i <= timeoutTicks + 1 && !model.ended(); ++i)
        tick();
    if (!model.ended())
        std::abort();  // the time-out must end every wait
    comms::cancelReceive();
    socket->close();
    ::close(far);
    comms::setMaxReplyLineBytes(0);
    Globals.VYDEBUGLOG.clear();
    return 0;
}
