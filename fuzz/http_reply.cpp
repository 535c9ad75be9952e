// The HTTP reply reader the update page is fetched with: whatever a peer sends as status
// line, headers and body (counted, chunked or running to the close), cut off anywhere.
// What it hands back never passes the request's limits, and a counted body is whole.
#include "device/net.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The peer writes everything and closes; a reader that stops early closes its end, and
    // the peer's send then fails instead of waiting.
    std::thread peer([&input, fd = fds[1]] {
        std::size_t sent = 0;
        while (sent < input.size()) {
            const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
    });
    dev::net::HttpRequest limits;
    limits.maxBodyBytes = 256 * 1024;  // small enough for inputs to cross them
    limits.maxHeaderLineBytes = 4 * 1024;
    dev::net::HttpResponse reply;
    {
        dev::net::TcpSocket socket = dev::net::TcpSocket::adopt(fds[0]);
        reply = dev::net::readHttpResponse(socket, limits, 10);
    }
    peer.join();
    ::close(fds[1]);

    if (reply.isError)
        return 0;
    if (reply.body.size() > limits.maxBodyBytes || reply.headers.size() > 201)
        std::abort();
    for (const auto& [name, value] : reply.headers)
        if (name.size() > limits.maxHeaderLineBytes || value.size() > limits.maxHeaderLineBytes)
            std::abort();
    const std::string length = reply.header("Content-Length");
    const bool chunked = reply.header("Transfer-Encoding").find("chunked") != std::string::npos;
    if (!chunked && allDigits(length) && length.size() < 10 && reply.status != 204 && reply.status != 304
        && reply.body.size() != std::stoull(length))
        std::abort();
    return 0;
}
