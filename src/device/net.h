#pragma once
// Network services: a TCP client socket with time-outs and a line buffer, a listening
// socket for tools and tests, host-name lookup, and an HTTP GET answered on the event loop.
//
// Time-outs are in seconds, as the till link's settings are. A socket's time-out governs
// both sending and receiving:
//   0    the call does what it can at once and returns ("timeout" when that was not all);
//   > 0  the call waits at most that long;
//   < 0  the call waits without limit.
// Failures are texts, compared against the constants below; other failures carry the
// system's own text ("network unreachable", ...).
#include "device/eventloop.h"
#include "device/result.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dev::net {

inline constexpr std::string_view kTimeout = "timeout";
inline constexpr std::string_view kClosed = "closed";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kNotConnected = "not connected";
inline constexpr std::string_view kInvalidAddress = "invalid address";
inline constexpr std::string_view kNoSocket = "no socket";  // the system would not make one
inline constexpr std::string_view kTooLong = "line too long";  // a line grew past the length asked for

// No limit on a line's length.
inline constexpr std::size_t kNoLineLimit = static_cast<std::size_t>(-1);

// What one read took. `data` holds only the bytes this call consumed, so a caller that
// collects a line across calls appends each `data` to its own buffer.
struct ReadResult {
    std::string data;
    bool complete = false;  // the line (or the byte count asked for) ended with this call
    std::string error;      // "" when complete, else kTimeout, kClosed or another text
    bool ok() const { return error.empty(); }
};

struct SendResult {
    std::size_t sent = 0;   // bytes the system took, also when the send failed part-way
    std::string error;      // "" when every byte was sent
    bool ok() const { return error.empty(); }
};

class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Takes over a connected descriptor (an accepted connection).
    static TcpSocket adopt(int descriptor);

    // Connects to a numeric address (IPv4 or IPv6) or a host name, waiting at most
    // timeoutSeconds (<= 0: the socket's own time-out, without limit when that is 0 too).
    // Errors: kTimeout, kRefused, kInvalidAddress, kNoSocket (with the system's reason
    // after ": "), or the system's text. The socket's
    // time-out afterwards is timeoutSeconds.
    Status connect(std::string_view address, int port, double timeoutSeconds);

    // The same connect in two halves, for a caller that must not wait: beginConnect starts
    // it and pollConnect looks, without waiting, whether it has ended. Each gives the
    // outcome once it is known (as connect gives it, kTimeout apart, which is the caller's
    // to decide), and nothing while the system is still connecting.
    std::optional<Status> beginConnect(std::string_view address, int port);
    std::optional<Status> pollConnect();
    bool isConnecting() const { return m_pending != nullptr; }

    void setTimeout(double seconds) { m_timeout = seconds; }
    double timeout() const { return m_timeout; }

    // Sends every byte, waiting for the peer within the time-out. Never raises SIGPIPE.
    SendResult send(std::string_view data);

    // One line ended by LF; a CR right before the LF is dropped, and a CR that ends the
    // data so far is held back until the next byte shows whether a LF follows. Bytes after
    // the line stay buffered for the next call. Without a whole line within the time-out,
    // hands over what has arrived of the line with kTimeout; when the peer closed, with
    // kClosed (and kClosed, empty, from then on).
    //
    // maxLength bounds the line (its end not counted) while it is read: a caller that
    // collects a line across calls passes what it still takes. A line that grows past it
    // ends the call with kTooLong and nothing handed over; the socket holds at most
    // maxLength + 2 bytes of it, so an endless line costs no more than that. A call reads
    // at most kMaxReadPerCall bytes from the system once its time-out has passed, so a
    // peer that never stops sending cannot hold a call that should return at once.
    ReadResult receiveLine(std::size_t maxLength = kNoLineLimit);
    // Exactly count bytes, same rules: partial data comes with the error.
    ReadResult receiveBytes(std::size_t count);

    // About 100 MB a second at the link's 20 ms ticks; a few milliseconds of copying a tick.
    static constexpr std::size_t kMaxReadPerCall = 2u * 1024u * 1024u;

    // Waits at most `seconds` (real time) until a read would find data or the peer closed;
    // while connecting, until the connect has ended.
    bool waitReadable(double seconds);
    // Bytes received and not yet handed over.
    std::size_t buffered() const { return m_buffer.size() - m_start; }

    bool isOpen() const { return m_fd >= 0; }
    // Stops both directions at once; the descriptor stays until close. Safe from another
    // thread while this one waits in a read, which then ends with kClosed.
    void shutdown();
    void close();

    std::string peerAddress() const;
    int localPort() const;

private:
    struct PendingConnect;

    explicit TcpSocket(int fd);
    // Tries the pending connect's addresses from the next one on until one connects, one is
    // still connecting, or none is left.
    std::optional<Status> connectNextAddress();
    void connected(int fd);
    // Reads what the system holds into the buffer, at most maxBytes; waits up to the
    // deadline for the first bytes. Returns "" when bytes came, else the error text;
    // `got` is told how many came.
    std::string fill(double waitSeconds, std::size_t maxBytes, std::size_t& got);
    // Hands over the next n buffered bytes, moving the buffer out rather than copying it
    // when they are most of it.
    std::string take(std::size_t n);

    int m_fd = -1;
    double m_timeout = -1;
    std::string m_buffer;
    std::size_t m_start = 0;    // bytes before this were handed over
    std::size_t m_scanned = 0;  // bytes from m_start already searched for a line end
    bool m_peerClosed = false;
    std::unique_ptr<PendingConnect> m_pending;
};

// A connect that the event loop carries, so the loop goes on running while the peer is
// awaited. The handle stops the wait; dropping it does not.
class ConnectWatch {
public:
    ConnectWatch() = default;
    // True until the outcome has been handed over or the wait was cancelled.
    bool active() const;
    // Closes the socket without handing over an outcome.
    void cancel();

private:
    friend ConnectWatch connectOnLoop(EventLoop&, const std::shared_ptr<TcpSocket>&, std::string_view, int, double,
                                      std::function<void(const Status&)>, Ms);
    struct State;
    std::weak_ptr<State> m_state;
};

// Connects the socket as TcpSocket::connect does, looking every pollMs of the loop's time
// whether the system has finished; kTimeout once timeoutSeconds of the loop's time have
// passed, the socket then closed. `done` is told the outcome once: before this returns when
// it is known at once (a refusal, a loopback peer), otherwise from a dispatch of the loop.
// Afterwards the socket's time-out is timeoutSeconds.
ConnectWatch connectOnLoop(EventLoop& loop, const std::shared_ptr<TcpSocket>& socket, std::string_view address, int port,
                           double timeoutSeconds, std::function<void(const Status&)> done, Ms pollMs = 10);

// A listening socket, for tools and tests that play the peer.
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Port 0 picks a free port; backlog is the queue of connections not yet accepted.
    static Result<TcpListener> listen(std::string_view address, int port, int backlog = 16);
    int port() const { return m_port; }
    // Waits at most timeoutSeconds (< 0: without limit) for a connection; kTimeout when none.
    Result<TcpSocket> accept(double timeoutSeconds);
    bool isOpen() const { return m_fd >= 0; }
    // Stops taking connections; a wait in accept on another thread ends at once.
    void shutdown();
    void close();

private:
    int m_fd = -1;
    int m_port = 0;
};

// Waits at most `seconds` of real time until any open TcpSocket of the process has data
// or an end to read; false at once when none is open. For drivers that run the event loop
// in virtual time against a real peer: advance a tick, and wait here while nothing came.
bool waitForNetworkActivity(double seconds);

// The first address of a host name, as text (IPv4 preferred). A name that is already a
// numeric address is returned as it is. The error text says why the lookup failed.
Result<std::string> resolveHost(std::string_view name);

struct HttpRequest {
    std::string url;  // "http://host[:port]/path"; only plain HTTP
    std::vector<std::pair<std::string, std::string>> headers;
    double timeoutSeconds = 30;  // the whole exchange: lookup, connect, request and reply
    // Limits on what the peer may send, each applied while it arrives: the body, however it
    // is framed, and each line of the status and headers (chunk sizes too).
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    std::size_t maxHeaderLineBytes = 64 * 1024;
};

struct HttpResponse {
    bool isError = false;
    std::string error;  // when isError: kTimeout, kRefused, kClosed or another text
    int status = 0;
    std::string statusText;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(std::string_view name) const;  // first match, case-insensitive
};

struct HttpUrl {
    std::string host;
    int port = 80;
    std::string target = "/";
};
Result<HttpUrl> parseHttpUrl(std::string_view url);

// Makes the request on a worker thread and calls the listener on the loop's thread, once,
// as its own dispatch. Returns at once. When the loop is gone first, nothing is called.
void httpGet(EventLoop& loop, HttpRequest request, std::function<void(const HttpResponse&)> listener);
// The same exchange, blocking the calling thread.
HttpResponse httpGetBlocking(const HttpRequest& request);
// The reply to a request already sent on the socket, read within `seconds` and the
// request's limits: the part of the exchange that takes what the peer sends.
HttpResponse readHttpResponse(TcpSocket& socket, const HttpRequest& request, double seconds);

} // namespace dev::net
