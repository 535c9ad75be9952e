// HTTP GET over the TCP socket: plain HTTP/1.1, one request per connection.
#include "device/net.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace dev::net {

namespace {

// The size test comes first because std::equal reads as many characters from b as a holds. The
// casts matter since tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs only. The result is a view into the caller's buffer and must not outlive
// it.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Real-time budget shared by every step of one exchange.
class Budget {
public:
    // Fixes the deadline once, on the steady clock, so changes to the wall clock neither stretch
    // nor shorten it.
    explicit Budget(double seconds)
        : m_end(std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6)))
    {
    }
    // Clamped to exactly 0 once the deadline has passed, which lets callers test for 0.
    double left() const
    {
        const double s = std::chrono::duration<double>(m_end - std::chrono::steady_clock::now()).count();
        return s > 0 ? s : 0;
    }

private:
    std::chrono::steady_clock::time_point m_end;
};

// One whole line within the budget and at most maxLength long; "" on success, else the
// error.
std::string readLine(TcpSocket& socket, const Budget& budget, std::string& line, std::size_t maxLength)
{
    line.clear();
    while (true) {
        const double left = budget.left();
        if (left == 0)
            return std::string(kTimeout);
        socket.setTimeout(left);
        // The cap shrinks by what has already arrived: with a limit of 100 and 30 characters held,
        // the next call may take 70.
        ReadResult r = socket.receiveLine(maxLength - line.size());
        line += r.data;
        if (r.complete)
            return "";
        if (r.error == kTooLong)
            return "HTTP reply header too long";
        // A socket timeout is not final here. The partial line is kept and the top of the loop
        // decides whether the budget is spent.
        if (r.error != kTimeout)
            return r.error;
    }
}

// Appends to out instead of replacing it, so chunks can gather in one string. A count of 0
// succeeds without touching the socket. After a failure, out keeps the bytes that did arrive.
std::string readBytes(TcpSocket& socket, const Budget& budget, std::size_t count, std::string& out)
{
    std::size_t want = count;
    while (want > 0) {
        const double left = budget.left();
        if (left == 0)
            return std::string(kTimeout);
        socket.setTimeout(left);
        ReadResult r = socket.receiveBytes(want);
        out += r.data;
        want -= r.data.size();
        if (r.complete)
            return "";
        if (r.error != kTimeout)
            return r.error;
    }
    return "";
}

HttpResponse failed(std::string error)
{
    HttpResponse r;
    r.isError = true;
    r.error = std::move(error);
    return r;
}

} // namespace

// The first header of that name wins when it is repeated. A missing header and an empty one both
// give "".
std::string HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return "";
}

Result<HttpUrl> parseHttpUrl(std::string_view url)
{
    constexpr std::string_view scheme = "http://";
    if (url.size() < scheme.size() || !equalsIgnoringCase(url.substr(0, scheme.size()), scheme))
        return Result<HttpUrl>::failure("unsupported URL: " + std::string(url));
    std::string_view rest = url.substr(scheme.size());
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view target = end == std::string_view::npos ? std::string_view("/") : rest.substr(end);
    if (!target.empty() && target.front() != '/')
        target = "/";  // "http://host?x" is not worth supporting
    // The fragment has meaning only to the client, so it is not sent.
    if (const auto hash = target.find('#'); hash != std::string_view::npos)
        target = target.substr(0, hash);
    HttpUrl out;
    out.target = std::string(target);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 literal contains colons itself, so its brackets must be found before any port split.
    // "[::1]:8080" gives host "::1" and port "8080". After the closing bracket only a colon may
    // follow.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return Result<HttpUrl>::failure("invalid URL: " + std::string(url));
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return Result<HttpUrl>::failure("invalid URL: " + std::string(url));
            port = authority.substr(close + 2);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // The whole URL is checked for spaces and line breaks, since host and target are later copied
    // unescaped into the request text, where either would change its structure. User info before
    // an @ is refused.
    if (host.empty() || host.find('@') != std::string_view::npos || hasLineBreak(url) || url.find(' ') != std::string_view::npos)
        return Result<HttpUrl>::failure("invalid URL: " + std::string(url));
    out.host = std::string(host);
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return Result<HttpUrl>::failure("invalid port in URL: " + std::string(url));
        out.port = std::atoi(std::string(port).c_str());
        if (out.port < 1 || out.port > 65535)
            return Result<HttpUrl>::failure("invalid port in URL: " + std::string(url));
    }
    return out;
}

// Blocks the calling thread through connect, send and reply. URL and headers are checked before a
// socket is opened. Failures come back as a response with isError set, while an HTTP status such
// as 404 is an ordinary response.
HttpResponse httpGetBlocking(const HttpRequest& request)
{
    auto url = parseHttpUrl(request.url);
    if (!url)
        return failed(url.error());
    // A line break in a name or value would begin a new header line, and a colon in a name would
    // move the split between name and value.
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
            return failed("invalid request header: " + name);
    }
    // A timeout of zero or less means 30 seconds. The budget starts before the connection, so time
    // spent connecting is taken from the time to read.
    const Budget budget(request.timeoutSeconds > 0 ? request.timeoutSeconds : 30);

    TcpSocket socket;
    // The floor of 1 ms keeps the timeout positive even if the budget has just run out.
    if (Status s = socket.connect(url->host, url->port, std::max(budget.left(), 0.001)); !s)
        return failed(s.error());

    // Parsing removed the brackets of an IPv6 host, so they are put back here. Port 80 is left out
    // as the HTTP default: "::1" on 8080 becomes "[::1]:8080".
    const bool ipv6 = url->host.find(':') != std::string::npos;
    std::string hostHeader = ipv6 ? "[" + url->host + "]" : url->host;
    if (url->port != 80)
        hostHeader += ":" + std::to_string(url->port);
    std::string text = "GET " + url->target + " HTTP/1.1\r\n";
    bool hostGiven = false;
    for (const auto& [name, value] : request.headers) {
        if (equalsIgnoringCase(name, "Connection"))
            continue;  // one request per connection, always
        // A Host header from the caller takes the place of the computed one, so two are not sent.
        hostGiven = hostGiven || equalsIgnoringCase(name, "Host");
        text += name + ": " + value + "\r\n";
    }
    if (!hostGiven)
        text += "Host: " + hostHeader + "\r\n";
    text += "Connection: close\r\n\r\n";
    socket.setTimeout(std::max(budget.left(), 0.001));
    if (SendResult sent = socket.send(text); !sent.ok())
        return failed(sent.error);

    // Only the remaining time is passed on: with a 30 second budget and 4 seconds used, the reply
    // gets 26.
    return readHttpResponse(socket, request, std::max(budget.left(), 0.001));
}

// Reads the header block, then picks how the body ends: no body for 204 and 304, chunks, a
// Content-Length, or the close of the connection. One budget covers all of it, and the size limit
// is checked in each body form.
HttpResponse readHttpResponse(TcpSocket& socket, const HttpRequest& request, double seconds)
{
    const Budget budget(seconds);
    HttpResponse response;
    std::string line;
    // Interim 1xx answers are skipped.
    do {
        if (std::string e = readLine(socket, budget, line, request.maxHeaderLineBytes); !e.empty())
            return failed(e);
        // The fixed offsets below rely on this test. In "HTTP/1.1 200 OK" the space is at index 8,
        // the status at 9 to 11 and the text starts at 13. A line without text still passes.
        if (line.rfind("HTTP/", 0) != 0 || line.size() < 12 || line[8] != ' ')
            return failed("malformed HTTP status line");
        response.status = std::atoi(line.substr(9, 3).c_str());
        response.statusText = line.size() > 13 ? line.substr(13) : "";
        // Drops the headers of a skipped interim answer, so they do not mix with those of the
        // final one.
        response.headers.clear();
        while (true) {
            if (std::string e = readLine(socket, budget, line, request.maxHeaderLineBytes); !e.empty())
                return failed(e);
            if (line.empty())
                break;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                return failed("malformed HTTP header");
            // Each line has its own length limit, so a limit on their number is what bounds the
            // whole block.
            if (response.headers.size() > 200)
                return failed("too many HTTP headers");
            response.headers.emplace_back(std::string(trim(std::string_view(line).substr(0, colon))),
                                          std::string(trim(std::string_view(line).substr(colon + 1))));
        }
    } while (response.status >= 100 && response.status < 200);

    // These statuses carry no body. Going on could mean waiting for the connection to close.
    if (response.status == 204 || response.status == 304)
        return response;

    const std::string encoding = response.header("Transfer-Encoding");
    const std::string lengthText = response.header("Content-Length");
    // Chunked framing is tested first and so takes precedence when a Content-Length is present
    // too.
    if (encoding.find("chunked") != std::string::npos) {
        while (true) {
            if (std::string e = readLine(socket, budget, line, request.maxHeaderLineBytes); !e.empty())
                return failed(e);
            char* end = nullptr;
            // The size is hexadecimal and parsing stops at the first other character, so an
            // extension is ignored: "1a;x=1" gives 26.
            const unsigned long long size = std::strtoull(line.c_str(), &end, 16);
            if (end == line.c_str())
                return failed("malformed HTTP chunk");
            if (size == 0)
                break;
            // The body never exceeds the limit at this point, so the subtraction cannot wrap,
            // whereas adding size to the body length could. With a limit of 1000 and 900 held, a
            // chunk of 101 is refused.
            if (size > request.maxBodyBytes - response.body.size())
                return failed("HTTP reply too large");
            if (std::string e = readBytes(socket, budget, static_cast<std::size_t>(size), response.body); !e.empty())
                return failed(e);
            // Consumes the line end that follows the chunk data. Without this the next size would
            // be read from an empty line and fail.
            if (std::string e = readLine(socket, budget, line, request.maxHeaderLineBytes); !e.empty())
                return failed(e);
        }
        // Trailers, if any, end with an empty line; a peer that closes instead is fine.
        while (readLine(socket, budget, line, request.maxHeaderLineBytes).empty() && !line.empty()) {
        }
    } else if (!lengthText.empty()) {
        char* end = nullptr;
        const unsigned long long length = std::strtoull(lengthText.c_str(), &end, 10);
        if (end == lengthText.c_str())
            return failed("malformed Content-Length");
        // Refused before any of the body is read. When the connection closes short of the
        // announced length, the read below fails instead of returning a partial body.
        if (length > request.maxBodyBytes)
            return failed("HTTP reply too large");
        if (std::string e = readBytes(socket, budget, static_cast<std::size_t>(length), response.body); !e.empty())
            return failed(e);
    } else {
        // The body runs to the end of the connection.
        while (true) {
            const double left = budget.left();
            if (left == 0)
                return failed(std::string(kTimeout));
            socket.setTimeout(left);
            // Never more than one byte past the cap is taken, so crossing it is seen at once.
            const std::size_t room = request.maxBodyBytes - response.body.size();
            // With a limit of 1000 and 990 held, at most 11 bytes are asked for, and the eleventh
            // proves the body too large.
            ReadResult r = socket.receiveBytes(std::min<std::size_t>(64 * 1024, room + 1));
            response.body += r.data;
            if (response.body.size() > request.maxBodyBytes)
                return failed("HTTP reply too large");
            // Here a close is the normal end. It is tested after the append and the size check, so
            // bytes that arrive together with the close are kept and counted.
            if (r.error == kClosed)
                break;
            // A plain timeout goes round again until the budget is spent.
            if (!r.complete && r.error != kTimeout)
                return failed(r.error);
        }
    }
    return response;
}

// Runs the blocking request on its own detached thread and posts the result back, so the listener
// is called through the loop and not on the worker. There is no handle to join or cancel it. The
// thread captures the poster, not the loop.
void httpGet(EventLoop& loop, HttpRequest request, std::function<void(const HttpResponse&)> listener)
{
    ThreadPoster poster = loop.threadPoster();
    // mutable lets the captured listener be moved into the posted task. In a const lambda the move
    // would fall back to a copy.
    std::thread([poster, request = std::move(request), listener = std::move(listener)]() mutable {
        HttpResponse response = httpGetBlocking(request);
        poster.post([listener = std::move(listener), response = std::move(response)] { listener(response); });
    }).detach();
}

} // namespace dev::net
