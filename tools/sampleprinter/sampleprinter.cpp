/*
 * Serves TCP connections as a printer, splitting what arrives into job data and status requests.
 * start opens the listener and runs acceptLoop on its own thread, which adds a Connection record
 * and a serve thread for each socket. serve hands the bytes to take and sends the current status
 * when a request is complete. m_mutex guards the records and the status, and m_changed wakes
 * callers of waitFor. Records are never removed, so the index a worker holds stays good.
 */
#include "sampleprinter.h"

#include <chrono>
#include <fstream>

namespace sampleprinter {

namespace {

constexpr const char* kServiceRequest = "100402\n";

// The request as far as it has come; false once the bytes can begin no request.
bool beginsRequest(Kind kind, const std::string& pending)
{
    // Compares with as much of the request as has arrived: "1004" still matches, "1005" does not.
    if (kind == Kind::Service)
        return std::string_view(kServiceRequest).substr(0, pending.size()) == pending;
    // Each byte is tested only once it is there, so an empty or partial request passes. A full one
    // is 0x10, 0x04 and a number from 1 to 4.
    if (pending.size() >= 1 && pending[0] != '\x10')
        return false;
    if (pending.size() >= 2 && pending[1] != '\x04')
        return false;
    return pending.size() < 3 || (pending[2] >= 1 && pending[2] <= 4);
}

bool isRequest(Kind kind, const std::string& pending)
{
    return pending.size() == (kind == Kind::Service ? std::string_view(kServiceRequest).size() : 3) && beginsRequest(kind, pending);
}

} // namespace

dev::Result<std::unique_ptr<SamplePrinter>> SamplePrinter::start(PrinterOptions options)
{
    auto listener = dev::net::TcpListener::listen(options.bindAddress, options.port);
    if (!listener)
        return dev::Result<std::unique_ptr<SamplePrinter>>::failure("cannot listen on " + options.bindAddress + ": "
                                                                    + listener.error());
    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<SamplePrinter> printer(new SamplePrinter(std::move(options)));
    printer->m_listener = std::move(*listener);
    printer->m_port = printer->m_listener.port();
    // Started last, when the listener and port are in place. The raw pointer stays good because
    // the destructor joins this thread through stop().
    printer->m_acceptThread = std::thread([p = printer.get()] { p->acceptLoop(); });
    return printer;
}

// m_status reads m_options because the parameter has been moved from by then; this relies on
// m_options being declared first.
SamplePrinter::SamplePrinter(PrinterOptions options) : m_options(std::move(options)), m_status(m_options.status)
{
}

SamplePrinter::~SamplePrinter()
{
    stop();
}

void SamplePrinter::stop()
{
    // The first call does the work; later ones, the destructor's included, return at once.
    if (m_stopping.exchange(true))
        return;
    m_listener.shutdown();
    // The accept thread is joined before the workers because it is the one that adds to m_workers;
    // the loop below needs a list that no longer changes.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (auto& worker : m_workers)
        if (worker.joinable())
            worker.join();
    m_listener.close();
}

void SamplePrinter::setStatus(std::optional<unsigned char> status)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
}

std::optional<unsigned char> SamplePrinter::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::vector<Connection> SamplePrinter::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::vector<std::string> SamplePrinter::jobs() const
{
    std::vector<std::string> out;
    // connections() returns a copy made under the lock, so the filtering holds up no worker. The
    // order is that of accepting, not of closing.
    for (const Connection& c : connections())
        if (c.closed && !c.job.empty())
            out.push_back(c.job);
    return out;
}

bool SamplePrinter::waitFor(const std::function<bool(const std::vector<Connection>&)>& test, double seconds) const
{
    // The test runs with m_mutex held, so it must use the list it is given; calling status() or
    // jobs() from it would deadlock.
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(static_cast<long>(seconds * 1000)),
                              [&] { return test(m_connections); });
}

bool SamplePrinter::waitForClosed(std::size_t count, double seconds) const
{
    return waitFor(
        [count](const std::vector<Connection>& all) {
            std::size_t closed = 0;
            for (const Connection& c : all)
                closed += c.closed ? 1 : 0;
            return closed >= count;
        },
        seconds);
}

void SamplePrinter::acceptLoop()
{
    while (!m_stopping) {
        // The short timeout brings the loop back to check m_stopping.
        auto socket = m_listener.accept(0.2);
        if (!socket)
            continue;
        std::size_t index = 0;
        {
            // The record exists before its worker starts, and index and insertion share one lock,
            // so serve finds its own entry.
            std::lock_guard lock(m_mutex);
            index = m_connections.size();
            m_connections.emplace_back();
        }
        m_workers.emplace_back([this, index, s = std::make_shared<dev::net::TcpSocket>(std::move(*socket))]() mutable {
            serve(std::move(*s), index);
        });
    }
}

bool SamplePrinter::take(Connection& c, std::string& pending, char byte) const
{
    c.bytes += byte;
    pending += byte;
    // Moves bytes to the job one at a time until the rest could begin a request again. With 10 10
    // 04 01 the second 10 sends the first to the job, and the remaining 10 04 01 still counts as a
    // request.
    while (!pending.empty() && !beginsRequest(m_options.kind, pending)) {
        c.job += pending[0];
        pending.erase(0, 1);
    }
    if (!isRequest(m_options.kind, pending))
        return false;
    pending.clear();
    ++c.statusRequests;
    return true;
}

void SamplePrinter::serve(dev::net::TcpSocket socket, std::size_t index)
{
    socket.setTimeout(0.2);
    std::string pending;
    while (!m_stopping) {
        // Reading single bytes lets a request be answered before the data behind it is taken in.
        const dev::net::ReadResult r = socket.receiveBytes(1);
        if (!r.complete) {
            if (r.error == dev::net::kTimeout)
                continue;
            break;
        }
        std::optional<unsigned char> answer;
        {
            std::lock_guard lock(m_mutex);
            // The record is looked up anew under the lock for each byte, because a new connection
            // may make the vector move its elements.
            if (take(m_connections[index], pending, r.data[0]))
                answer = m_status;
        }
        // Sent after the lock is released, so a slow peer does not block the other connections. A
        // silent printer has counted the request but sends nothing.
        if (answer)
            (void)socket.send(std::string(1, static_cast<char>(*answer)));
        m_changed.notify_all();
    }
    socket.close();
    std::string job;
    {
        std::lock_guard lock(m_mutex);
        Connection& c = m_connections[index];
        // An unfinished request is ordinary data after all: 10 04 followed by a close puts both
        // bytes in the job.
        c.job += pending;
        c.closed = true;
        job = c.job;
    }
    if (m_options.jobFile && !job.empty()) {
        std::ofstream out(*m_options.jobFile, std::ios::binary | std::ios::app);
        out << job;
    }
    m_changed.notify_all();
}

} // namespace sampleprinter
