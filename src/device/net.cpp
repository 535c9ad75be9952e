/*
 * Carries TCP over client descriptors that never block by themselves: a call that may wait does so
 * in poll, bounded by a Deadline. A connect walks the addresses of a name one at a time, driven
 * either by the blocking connect or by the timers of connectOnLoop, both through beginConnect and
 * pollConnect. Received bytes gather in one buffer per socket, from which lines and byte counts
 * are cut. Connected descriptors sit in a set shared by the process, guarded by a mutex, from the
 * moment they are usable until just before they are closed.
 */
#include "device/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <vector>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace dev::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A point in real time by which a blocking call must return; none means no limit.
class Deadline {
public:
    // Negative seconds mean no limit; m_end is then computed from 0 and not read. Zero gives a
    // deadline that has already passed, so a call makes one attempt without waiting.
    explicit Deadline(double seconds)
        : m_unlimited(seconds < 0),
          m_end(SteadyClock::now() + std::chrono::microseconds(static_cast<long long>(std::max(0.0, seconds) * 1e6)))
    {
    }
    // Seconds left, 0 when passed, -1 without limit.
    double remaining() const
    {
        if (m_unlimited)
            return -1;
        const auto left = std::chrono::duration<double>(m_end - SteadyClock::now()).count();
        return left > 0 ? left : 0;
    }
    bool passed() const { return !m_unlimited && SteadyClock::now() >= m_end; }

private:
    bool m_unlimited;
    SteadyClock::time_point m_end;
};

// Several errors fold into the shared texts on purpose: fill compares its result with kClosed to
// learn that the connection is gone, so moving an error to another text changes how reads end.
std::string errorText(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return std::string(kRefused);
    case ETIMEDOUT:
        return std::string(kTimeout);
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case ESHUTDOWN:
        return std::string(kClosed);
    case ENETUNREACH:
        return "network unreachable";
    case EHOSTUNREACH:
        return "host unreachable";
    default:
        return std::strerror(error);
    }
}

// Waits for events on fd; true when they came. seconds < 0 waits without limit.
bool waitFor(int fd, short events, double seconds)
{
    // Kept across retries, so a signal that interrupts poll does not start the wait afresh.
    Deadline deadline(seconds);
    while (true) {
        const double left = deadline.remaining();
        // Rounded up, since 0.4 ms cut down to 0 would make poll return at once and spin until the
        // deadline.
        const int ms = left < 0 ? -1 : static_cast<int>(std::ceil(left * 1000));
        pollfd p { fd, events, 0 };
        const int r = ::poll(&p, 1, ms);
        // Errors and hang-ups count too, as poll reports them unasked. True means the next call on
        // fd will have an answer, not that it will succeed.
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true;  // let the following call report the error
    }
}

void setNoDelay(int fd)
{
    // Sends small writes at once instead of holding them back until earlier data is acknowledged,
    // which would slow short request and reply exchanges.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Owns the list getaddrinfo allocates, so each early return frees it. Whatever is needed later has
// to be copied out first.
struct AddrInfoList {
    addrinfo* head = nullptr;
    ~AddrInfoList()
    {
        if (head)
            ::freeaddrinfo(head);
    }
};

std::string lookupError(int rc)
{
    // For this code the reason is in errno, so ask before another system call can overwrite it.
    if (rc == EAI_SYSTEM)
        return std::strerror(errno);
    return ::gai_strerror(rc);
}

std::string addressText(const sockaddr* sa)
{
    // Stays empty for a family other than IPv4 and IPv6.
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return text;
}

int portOf(const sockaddr_storage& ss)
{
    if (ss.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
    return 0;
}

// The descriptors of the open client sockets, for waitForNetworkActivity.
std::mutex g_openMutex;
std::set<int> g_open;

// Called when a descriptor is ready for use, by adopt or connected; one still connecting is not in
// the set.
void registerOpen(int fd)
{
    std::lock_guard lock(g_openMutex);
    g_open.insert(fd);
}

// Has to run before the descriptor is closed. Afterwards the system may give the same number to a
// new socket in another thread, and this would erase that socket's entry.
void unregisterOpen(int fd)
{
    std::lock_guard lock(g_openMutex);
    g_open.erase(fd);
}

} // namespace

// Looks at descriptors alone: bytes already read into a socket's buffer do not count as activity.
// With no open socket it returns false immediately, however long the wait asked for.
bool waitForNetworkActivity(double seconds)
{
    std::vector<pollfd> fds;
    {
        // The numbers are copied and the lock released before poll, so other threads can open and
        // close sockets during the wait.
        std::lock_guard lock(g_openMutex);
        for (int fd : g_open)
            fds.push_back({ fd, POLLIN, 0 });
    }
    if (fds.empty())
        return false;
    const int ms = seconds < 0 ? -1 : static_cast<int>(std::ceil(seconds * 1000));
    return ::poll(fds.data(), fds.size(), ms) > 0;
}

// ---- TcpSocket ----

// The addresses a name stood for, tried in turn, and the descriptor still connecting.
struct TcpSocket::PendingConnect {
    // A copy of one lookup result, needed because the system's list is freed when beginConnect
    // returns while the connect goes on.
    struct Address {
        sockaddr_storage addr {};
        socklen_t length = 0;
        int family = AF_UNSPEC;
    };
    std::vector<Address> addresses;
    // Index of the address to try after the current one.
    std::size_t next = 0;
    // The descriptor of the connect in flight, owned here until it succeeds, fails or close drops
    // it; -1 when there is none.
    int fd = -1;
    // The failure of the latest address tried, which is what the caller gets once the list runs
    // out. The initial text serves a list with no usable address.
    std::string lastError = std::string(kInvalidAddress);
};

TcpSocket::TcpSocket() = default;

// Takes ownership of a descriptor but does not prepare or register it; adopt does that first.
TcpSocket::TcpSocket(int fd) : m_fd(fd) {}

TcpSocket::~TcpSocket()
{
    close();
}

// The source is left with -1, so its destructor neither closes nor unregisters the descriptor. The
// shared set holds plain numbers and needs no change when the owner moves.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_timeout(other.m_timeout),
      m_buffer(std::move(other.m_buffer)),
      m_start(std::exchange(other.m_start, 0)),
      m_scanned(std::exchange(other.m_scanned, 0)),
      m_peerClosed(std::exchange(other.m_peerClosed, false)),
      m_pending(std::move(other.m_pending))
{
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept
{
    if (this != &other) {
        // Releases this socket's own connection first; overwriting m_fd would leak the descriptor
        // and leave it in the shared set.
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_timeout = other.m_timeout;
        m_buffer = std::move(other.m_buffer);
        m_start = std::exchange(other.m_start, 0);
        m_scanned = std::exchange(other.m_scanned, 0);
        m_peerClosed = std::exchange(other.m_peerClosed, false);
        m_pending = std::move(other.m_pending);
    }
    return *this;
}

TcpSocket TcpSocket::adopt(int descriptor)
{
    // The existing flags are read and kept, with non-blocking mode added to them.
    const int flags = ::fcntl(descriptor, F_GETFL, 0);
    ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    setNoDelay(descriptor);
    registerOpen(descriptor);
    return TcpSocket(descriptor);
}

// The blocking form of beginConnect and pollConnect. One deadline covers the whole address list:
// with 3 seconds and a first address that fails after 2, the second has 1 left.
Status TcpSocket::connect(std::string_view address, int port, double timeoutSeconds)
{
    // The argument wins when positive, then the socket's own timeout, else there is no limit: 0
    // with a stored 5 waits 5 seconds, 0 with a stored 0 waits without end.
    const double wait = timeoutSeconds > 0 ? timeoutSeconds : (m_timeout > 0 ? m_timeout : -1);
    Deadline deadline(wait);
    std::optional<Status> end = beginConnect(address, port);
    while (!end) {
        if (!waitFor(m_pending->fd, POLLOUT, deadline.remaining())) {
            // Also drops the connect in flight, so it cannot complete later on a socket already
            // reported as failed.
            close();
            return Status::failure(std::string(kTimeout));
        }
        end = pollConnect();
        // A failure that arrives once the time is up is reported as a timeout.
        if (end && !*end && deadline.passed())
            return Status::failure(std::string(kTimeout));
    }
    // A timeout that led to a connection becomes the limit for later sends and receives; a failed
    // connect leaves the old one.
    if (*end && timeoutSeconds > 0)
        m_timeout = timeoutSeconds;
    return *end;
}

// Returns the outcome when it is known at once, or nothing while a connect is in flight; the
// caller then waits for writability and calls pollConnect.
std::optional<Status> TcpSocket::beginConnect(std::string_view address, int port)
{
    // Comes before the checks, so even a bad address or port ends the previous connection.
    close();
    if (address.empty() || port < 1 || port > 65535)
        return Status::failure(std::string(kInvalidAddress));

    const std::string host(address);
    const std::string service = std::to_string(port);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    // The first attempt takes the text as a numeric address, which needs no name lookup. Other
    // text goes to the resolver below, and the call blocks while that runs.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    AddrInfoList list;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list.head) != 0) {
        hints.ai_flags = AI_NUMERICSERV;
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list.head);
        if (rc != 0)
            return Status::failure(std::string(kInvalidAddress) + ": " + lookupError(rc));
    }
    m_pending = std::make_unique<PendingConnect>();
    for (const addrinfo* ai = list.head; ai; ai = ai->ai_next) {
        // Keeps the copy below within the storage.
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        PendingConnect::Address a;
        std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
        a.length = static_cast<socklen_t>(ai->ai_addrlen);
        a.family = ai->ai_family;
        m_pending->addresses.push_back(a);
    }
    return connectNextAddress();
}

std::optional<Status> TcpSocket::connectNextAddress()
{
    PendingConnect& p = *m_pending;
    while (p.next < p.addresses.size()) {
        // The index moves on before the attempt, so the call that follows a failure starts with
        // the next address.
        const PendingConnect::Address& a = p.addresses[p.next++];
        const int fd = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            p.lastError = std::string(kNoSocket) + ": " + std::strerror(errno);
            continue;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0) {
            connected(fd);
            return Status::success();
        }
        // An interrupted connect goes on in the system, as one in progress does.
        if (errno == EINPROGRESS || errno == EINTR) {
            // The descriptor now belongs to the pending connect, and an empty result asks the
            // caller to come back through pollConnect.
            p.fd = fd;
            return std::nullopt;
        }
        p.lastError = errorText(errno);
        ::close(fd);
    }
    // Copied out, as p lives inside m_pending and is gone after the reset.
    const std::string error = p.lastError;
    m_pending.reset();
    return Status::failure(error);
}

// Looks without waiting. It can answer "not yet" several times over, since the failure of one
// address starts the next; a failure is final when the list is used up.
std::optional<Status> TcpSocket::pollConnect()
{
    if (!m_pending)
        return isOpen() ? Status::success() : Status::failure(std::string(kNotConnected));
    PendingConnect& p = *m_pending;
    pollfd pfd { p.fd, POLLOUT, 0 };
    const int r = ::poll(&pfd, 1, 0);
    if (r == 0 || (r < 0 && errno == EINTR))
        return std::nullopt;
    // Writability says that the connect is settled, not how. The socket's pending error tells: 0
    // is a connection, anything else the reason it failed.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        error = errno;
    if (error == 0) {
        // Taken out before the reset, which destroys p.
        const int fd = std::exchange(p.fd, -1);
        m_pending.reset();
        connected(fd);
        return Status::success();
    }
    p.lastError = errorText(error);
    ::close(std::exchange(p.fd, -1));
    return connectNextAddress();
}

void TcpSocket::connected(int fd)
{
    setNoDelay(fd);
    m_fd = fd;
    registerOpen(fd);
}

// Sends the whole of data under one deadline. The count in sent is kept on failure too, so the
// caller can tell how much the system accepted.
SendResult TcpSocket::send(std::string_view data)
{
    SendResult result;
    if (m_fd < 0) {
        result.error = std::string(kNotConnected);
        return result;
    }
    Deadline deadline(m_timeout);
    while (result.sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; the signal sent
        // otherwise ends the process by default. After a partial send of 6000 out of 10000 bytes,
        // the next round starts at offset 6000.
        const ssize_t n = ::send(m_fd, data.data() + result.sent, data.size() - result.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            result.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const double left = deadline.remaining();
            // Unlimited is -1 and so still waits; exactly 0 means the time is used up.
            if (left == 0 || !waitFor(m_fd, POLLOUT, left)) {
                result.error = std::string(kTimeout);
                return result;
            }
            continue;
        }
        result.error = n == 0 ? std::string(kClosed) : errorText(errno);
        return result;
    }
    return result;
}

// Appends up to maxBytes to m_buffer and returns an empty text, or the error if nothing came. It
// waits for the first bytes but not for more after them. An error met after some bytes is held
// back, for the next call to run into.
std::string TcpSocket::fill(double waitSeconds, std::size_t maxBytes, std::size_t& got)
{
    got = 0;
    if (m_fd < 0)
        return std::string(kNotConnected);
    if (m_peerClosed)
        return std::string(kClosed);
    Deadline deadline(waitSeconds);
    // Room for what the system already holds, so a large read grows the buffer once
    // rather than doubling it a chunk at a time.
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 65536)
        m_buffer.reserve(m_buffer.size() + std::min(static_cast<std::size_t>(waiting), maxBytes));
    char chunk[65536];
    while (got < maxBytes) {
        const std::size_t want = std::min(sizeof chunk, maxBytes - got);
        const ssize_t n = ::recv(m_fd, chunk, want, MSG_DONTWAIT);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
            // Less than asked for means the system's queue is drained for now, which spares a
            // further recv.
            if (static_cast<std::size_t>(n) < want)
                return "";
            continue;
        }
        if (n == 0) {
            // Remembered so that bytes read before the close are delivered first and the next call
            // reports it.
            m_peerClosed = true;
            return got ? "" : std::string(kClosed);
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (got)
                return "";
            const double left = deadline.remaining();
            if (left == 0 || !waitFor(m_fd, POLLIN, left))
                return std::string(kTimeout);
            continue;
        }
        const std::string error = errorText(errno);
        if (error == kClosed)
            m_peerClosed = true;
        return got ? "" : error;
    }
    return "";
}

// Cuts n bytes off the front of what is unread; n must not exceed buffered(), or rest wraps round.
// With 100 bytes and m_start at 0, taking 60 moves the buffer out and copies the other 40 back,
// while taking 10 copies those 10 and sets m_start to 10.
std::string TcpSocket::take(std::size_t n)
{
    std::string out;
    const std::size_t rest = m_buffer.size() - m_start - n;
    if (m_start == 0 && rest <= n) {
        // The bytes handed over are the front of the buffer and at least half of it: the
        // buffer itself goes, and only what follows them is copied into a new one.
        out = std::move(m_buffer);
        // Has to come before the resize, which cuts the remaining bytes off out.
        m_buffer.assign(out, n, rest);
        out.resize(n);
    } else {
        out.assign(m_buffer, m_start, n);
        m_start += n;
    }
    // Counted from m_start, which now stands at other bytes.
    m_scanned = 0;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > 65536 && m_start * 2 > m_buffer.size()) {
        // Done once the consumed front passes 64 KiB and half the buffer, so each compaction moves
        // fewer bytes than were consumed since the last one.
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    return out;
}

// Returns a line without its LF or CR LF. When no full line comes, complete stays unset and data
// holds the part handed over, which leaves the buffer; the caller must join it to what follows.
ReadResult TcpSocket::receiveLine(std::size_t maxLength)
{
    ReadResult result;
    if (m_fd < 0) {
        result.error = std::string(kNotConnected);
        return result;
    }
    // The most bytes of the line that can matter: a line of maxLength and its CR LF. Once
    // that many are buffered without a LF among them, the line is too long.
    const std::size_t window = maxLength >= kNoLineLimit - 2 ? kNoLineLimit : maxLength + 2;
    // Takes nothing, so the same bytes are still buffered and a repeat with the same limit fails
    // again.
    auto tooLong = [&result] {
        result.error = std::string(kTooLong);
        return result;
    };
    Deadline deadline(m_timeout);
    std::size_t readNow = 0;
    while (true) {
        // The search resumes where the last one stopped, so a long line that arrives in pieces is
        // not scanned from its start each time.
        const std::size_t from = m_start + m_scanned;
        const std::size_t upTo = m_buffer.size() - m_start > window ? m_start + window : m_buffer.size();
        const std::size_t lf = from < upTo ? m_buffer.find('\n', from) : std::string::npos;
        if (lf != std::string::npos && lf < upTo) {
            const std::size_t length = lf - m_start;
            const bool cr = length > 0 && m_buffer[lf - 1] == '\r';
            // The window leaves room for CR LF, so a plain LF can lie one past the limit: with
            // maxLength 2, "AB\r\n" passes while "ABC\n" is too long.
            if (length - (cr ? 1 : 0) > maxLength)
                return tooLong();
            std::string line = take(length + 1);
            line.resize(length - (cr ? 1 : 0));
            result.data = std::move(line);
            result.complete = true;
            return result;
        }
        m_scanned = upTo - m_start;
        // What is buffered is all one line so far; a CR at its end may be half a line end.
        const std::size_t held = buffered();
        const std::size_t content = held > 0 && m_buffer.back() == '\r' ? held - 1 : held;
        if (content > maxLength)
            return tooLong();
        if (m_peerClosed) {
            result.data = take(held);
            result.error = std::string(kClosed);
            return result;
        }
        std::string error;
        // Ends a call whose time is up after its share of reading, even if more is waiting;
        // otherwise a fast sender could hold it here.
        if (readNow >= kMaxReadPerCall && deadline.remaining() == 0) {
            error = std::string(kTimeout);
        } else {
            // Past the share of one call, a call that may still wait goes on a chunk at a time.
            const std::size_t share = readNow < kMaxReadPerCall ? kMaxReadPerCall - readNow : 65536;
            std::size_t got = 0;
            // Never asks for 0 bytes, which would loop without progress: the check above leaves
            // held at maxLength + 1 at the most, one below the window.
            error = fill(deadline.remaining(), std::min(share, window == kNoLineLimit ? kNoLineLimit : window - held), got);
            readNow += got;
            if (error.empty())
                continue;
            if (error == kClosed && m_peerClosed)
                continue;  // hand over what is left with the close
        }
        std::size_t give = held;
        if (error == kTimeout && give > 0 && m_buffer.back() == '\r')
            --give;  // it may be the first half of CR LF
        // After "AB\r" and a timeout the caller gets "AB" and the CR stays. When the LF arrives,
        // the next call returns an empty, complete line, which ends the one begun.
        result.data = take(give);
        result.error = error;
        return result;
    }
}

// Bytes read ahead by an earlier call are used first, and a count of 0 completes at once. On
// failure the buffered bytes are handed over rather than kept, so the caller must hold on to them.
ReadResult TcpSocket::receiveBytes(std::size_t count)
{
    ReadResult result;
    if (m_fd < 0) {
        result.error = std::string(kNotConnected);
        return result;
    }
    Deadline deadline(m_timeout);
    while (buffered() < count) {
        if (m_peerClosed) {
            result.data = take(buffered());
            result.error = std::string(kClosed);
            return result;
        }
        // What is asked for, or a chunk ahead of a small ask.
        std::size_t got = 0;
        // For 10 bytes with 4 buffered this asks for up to 65536; the surplus stays for later
        // reads.
        const std::string error = fill(deadline.remaining(), std::max<std::size_t>(count - buffered(), 65536), got);
        if (error.empty() || (error == kClosed && m_peerClosed))
            continue;
        result.data = take(buffered());
        result.error = error;
        return result;
    }
    result.data = take(count);
    result.complete = true;
    return result;
}

bool TcpSocket::waitReadable(double seconds)
{
    // During a connect the thing to wait for is writability, after which pollConnect gives the
    // outcome.
    if (m_pending)
        return m_pending->fd < 0 || waitFor(m_pending->fd, POLLOUT, seconds);
    // In these states a read returns without waiting, with data or an error.
    if (m_fd < 0 || buffered() > 0 || m_peerClosed)
        return true;
    return waitFor(m_fd, POLLIN, seconds);
}

// Stops traffic both ways and wakes a poll on the descriptor, but keeps the number, which close
// still has to release.
void TcpSocket::shutdown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

// May be called repeatedly and in any state. The timeout is left alone, so a later connect can
// fall back on it.
void TcpSocket::close()
{
    if (m_pending && m_pending->fd >= 0)
        ::close(m_pending->fd);
    m_pending.reset();
    if (m_fd >= 0) {
        // Before the close, while the number still belongs to this socket.
        unregisterOpen(m_fd);
        ::close(m_fd);
    }
    m_fd = -1;
    // A closed socket keeps nothing of what it held, however large that was.
    std::string().swap(m_buffer);
    m_start = 0;
    m_scanned = 0;
    m_peerClosed = false;
}

std::string TcpSocket::peerAddress() const
{
    if (m_fd < 0)
        return "";
    sockaddr_storage ss {};
    socklen_t len = sizeof ss;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return "";
    return addressText(reinterpret_cast<const sockaddr*>(&ss));
}

int TcpSocket::localPort() const
{
    if (m_fd < 0)
        return 0;
    sockaddr_storage ss {};
    socklen_t len = sizeof ss;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return 0;
    return portOf(ss);
}

// ---- ConnectWatch ----

struct ConnectWatch::State {
    EventLoop* loop = nullptr;
    std::shared_ptr<TcpSocket> socket;
    std::function<void(const Status&)> done;
    double timeoutSeconds = 0;
    TimerHandle poll;
    TimerHandle deadline;
    // Set first by both finish and cancel, so done is called at most once.
    bool finished = false;

    void stopTimers()
    {
        loop->cancel(poll);
        loop->cancel(deadline);
    }

    // The one way an outcome reaches the caller. A failure, including a timeout, closes the socket
    // and any connect in flight; a success keeps a positive timeout as connect does.
    void finish(const Status& outcome)
    {
        if (finished)
            return;
        finished = true;
        stopTimers();
        if (!outcome)
            socket->close();
        else if (timeoutSeconds > 0)
            socket->setTimeout(timeoutSeconds);
        // Moved out before the call, so the state no longer holds the callback or what it captured
        // while it runs.
        auto tell = std::move(done);
        done = nullptr;
        if (tell)
            tell(outcome);
    }
};

bool ConnectWatch::active() const
{
    // The handle does not own the state, so a wait that has ended and been released reads as
    // inactive.
    auto state = m_state.lock();
    return state && !state->finished;
}

// Abandons the wait and closes the socket without calling done.
void ConnectWatch::cancel()
{
    auto state = m_state.lock();
    if (!state || state->finished)
        return;
    state->finished = true;
    state->stopTimers();
    state->socket->close();
    state->done = nullptr;
}

namespace {
// Caps how long connectOnLoop holds up the loop waiting for an early answer.
constexpr double kQuickConnectSeconds = 0.003;
}

ConnectWatch connectOnLoop(EventLoop& loop, const std::shared_ptr<TcpSocket>& socket, std::string_view address, int port,
                           double timeoutSeconds, std::function<void(const Status&)> done, Ms pollMs)
{
    // The timers own the wait; the handle only looks at it, so a wait whose loop is gone
    // leaves nothing behind.
    auto state = std::make_shared<ConnectWatch::State>();
    // Borrowed: the loop must outlive the wait, as stopTimers uses it.
    state->loop = &loop;
    state->socket = socket;
    state->done = std::move(done);
    state->timeoutSeconds = timeoutSeconds;
    ConnectWatch watch;
    watch.m_state = state;

    const double wait = timeoutSeconds > 0 ? timeoutSeconds : socket->timeout();
    std::optional<Status> end = socket->beginConnect(address, port);
    // A till on a near link has answered within a few milliseconds: that short wait is
    // taken here rather than leaving the connect to the next look of the loop.
    if (!end && socket->waitReadable(std::min(wait > 0 ? wait : kQuickConnectSeconds, kQuickConnectSeconds)))
        end = socket->pollConnect();
    else if (!end)
        end = socket->pollConnect();
    // Here done runs before this function returns, so a caller must not rely on having the handle
    // by then.
    if (end) {
        state->finish(*end);
        return watch;
    }
    // The copies of state in the timer callbacks keep it alive. The interval is at least 1 ms.
    state->poll = loop.setInterval(std::max<Ms>(1, pollMs), [state] {
        if (std::optional<Status> end = state->socket->pollConnect())
            state->finish(*end);
    });
    if (wait > 0) {
        state->deadline = loop.setTimeout(static_cast<Ms>(std::ceil(wait * 1000)), [state] {
            // A last look, so a connection made since the previous poll counts as a success and
            // not as a timeout.
            std::optional<Status> end = state->socket->pollConnect();
            state->finish(end ? *end : Status::failure(std::string(kTimeout)));
        });
    }
    return watch;
}

// ---- TcpListener ----

TcpListener::~TcpListener()
{
    close();
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_port(std::exchange(other.m_port, 0))
{
}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_port = std::exchange(other.m_port, 0);
    }
    return *this;
}

// Accepts numeric addresses; an empty one stands for any local address. Port 0 lets the system
// choose, and the port it chose is read back after binding.
Result<TcpListener> TcpListener::listen(std::string_view address, int port, int backlog)
{
    if (port < 0 || port > 65535)
        return Result<TcpListener>::failure(std::string(kInvalidAddress));
    const std::string host(address);
    const std::string service = std::to_string(port);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    AddrInfoList list;
    const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list.head);
    if (rc != 0 || !list.head)
        return Result<TcpListener>::failure(std::string(kInvalidAddress) + ": " + lookupError(rc));
    const int fd = ::socket(list.head->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result<TcpListener>::failure(errorText(errno));
    // Lets the port be bound again while connections of an earlier listener are still timing out.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, list.head->ai_addr, list.head->ai_addrlen) != 0 || ::listen(fd, backlog) != 0) {
        // Read before the close, which may change errno.
        const std::string error = errorText(errno);
        ::close(fd);
        return Result<TcpListener>::failure(error);
    }
    sockaddr_storage ss {};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    TcpListener listener;
    listener.m_fd = fd;
    listener.m_port = portOf(ss);
    return listener;
}

Result<TcpSocket> TcpListener::accept(double timeoutSeconds)
{
    if (m_fd < 0)
        return Result<TcpSocket>::failure(std::string(kNotConnected));
    if (!waitFor(m_fd, POLLIN, timeoutSeconds))
        return Result<TcpSocket>::failure(std::string(kTimeout));
    // The flags are set here because an accepted descriptor does not take them over from the
    // listener on Linux.
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return Result<TcpSocket>::failure(errno == EAGAIN ? std::string(kTimeout) : errorText(errno));
    return TcpSocket::adopt(fd);
}

void TcpListener::shutdown()
{
    // On Linux this also wakes an accept waiting in another thread, which then fails.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void TcpListener::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_port = 0;
}

// ---- Name lookup ----

Result<std::string> resolveHost(std::string_view name)
{
    if (name.empty())
        return Result<std::string>::failure("lookup failed: no host name");
    const std::string host(name);
    addrinfo hints {};
    // Without a socket type the list would repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    AddrInfoList list;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list.head);
    if (rc != 0)
        return Result<std::string>::failure("lookup of " + host + " failed: " + lookupError(rc));
    // The first IPv4 address wins wherever it stands, and the first IPv6 one is the fallback: a
    // list of IPv6 then IPv4 gives the IPv4.
    const addrinfo* chosen = nullptr;
    for (const addrinfo* ai = list.head; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            chosen = ai;
            break;
        }
        if (!chosen && ai->ai_family == AF_INET6)
            chosen = ai;
    }
    if (!chosen)
        return Result<std::string>::failure("lookup of " + host + " failed: no address");
    return addressText(chosen->ai_addr);
}

} // namespace dev::net
