#pragma once
// The sample receipt printer: a TCP server that plays a network receipt printer (ESC/POS:
// it answers the real-time status request DLE EOT n with a status byte) or the print
// service on the device (it answers the text "100402" and a line feed the same way), and
// records every byte it receives. The status byte is set at start and may be changed at
// any time; without one the printer never answers. One thread accepts, one serves each
// connection.
#include "device/net.h"
#include "device/result.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sampleprinter {

enum class Kind { Printer, Service };

// The status a printer that is ready to print reports, and one that is not.
inline constexpr unsigned char kOnline = 0x12;
inline constexpr unsigned char kOffline = 0x1A;
inline constexpr int kDefaultPrinterPort = 9100;
inline constexpr int kDefaultServicePort = 9101;

struct PrinterOptions {
    std::string bindAddress = "127.0.0.1";
    int port = kDefaultPrinterPort;  // 0 picks a free one
    Kind kind = Kind::Printer;
    std::optional<unsigned char> status = kOnline;  // none: status requests go unanswered
    std::optional<std::filesystem::path> jobFile;    // every job's bytes are appended here too
};

// What one connection brought.
struct Connection {
    std::string bytes;          // everything received, in order
    std::string job;            // the same without the status requests
    int statusRequests = 0;
    bool closed = false;        // the peer has closed it
};

class SamplePrinter {
public:
    static dev::Result<std::unique_ptr<SamplePrinter>> start(PrinterOptions options);
    ~SamplePrinter();
    SamplePrinter(const SamplePrinter&) = delete;
    SamplePrinter& operator=(const SamplePrinter&) = delete;

    int port() const { return m_port; }
    void setStatus(std::optional<unsigned char> status);
    std::optional<unsigned char> status() const;

    std::vector<Connection> connections() const;
    // The jobs of the connections that are closed, with something to print, in order.
    std::vector<std::string> jobs() const;
    // Waits at most `seconds` of real time until the connections satisfy the test.
    bool waitFor(const std::function<bool(const std::vector<Connection>&)>& test, double seconds) const;
    // Waits at most `seconds` of real time until this many connections have closed.
    bool waitForClosed(std::size_t count, double seconds) const;
    void stop();

private:
    explicit SamplePrinter(PrinterOptions options);
    void acceptLoop();
    void serve(dev::net::TcpSocket socket, std::size_t index);
    // Takes one byte into the connection; true when it completed a status request.
    bool take(Connection& c, std::string& pending, char byte) const;

    PrinterOptions m_options;
    dev::net::TcpListener m_listener;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptThread;
    std::list<std::thread> m_workers;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::optional<unsigned char> m_status;
    std::vector<Connection> m_connections;
};

} // namespace sampleprinter
