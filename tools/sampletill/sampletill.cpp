/*
 * Runs the till as a network server: an accept loop gives each connection its own thread, and two
 * optional loops do the same for control commands and the update page. start opens the listeners
 * before the first thread runs; stop ends the loops first and the connections after them.
 * Connection threads are kept in m_workers and sockets to be woken at the end in m_live, both
 * under m_workersMutex. Lines from the control port and from a script file go through command(),
 * which changes the rules in m_script, the state in m_service or the till's own switches.
 */
#include "sampletill.h"

#include "device/files.h"
#include "wire.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <iostream>
#include <sstream>

namespace sampletill {

using dev::net::TcpListener;
using dev::net::TcpSocket;

// The connection a thread serves, so the till's own notes are filed under it.
thread_local int t_connection = 0;

namespace {

// "3.3", "2.10": digits, a point, digits.
bool isVersion(const std::string& text)
{
    const std::size_t dot = text.find('.');
    // The point needs something on both sides, and the whole is at most 9 characters. A second
    // point fails the digit test below, so "2.10.1" is turned down just as ".3" is.
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() || text.size() > 9)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != dot && !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string timeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // tm holds no fraction of a second, so the milliseconds come from the same instant: 1234567 ms
    // since the epoch gives 567.
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm {};
    // localtime_r fills this call's own tm; localtime would share one buffer among the threads
    // that log.
    localtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

const char* kHelp =
    "next TYPE STEP [ARGS] [; STEP [ARGS]...]   change the answer to the next request of TYPE (* = any)\n"
    "always TYPE STEP [ARGS] [; ...]            change the answer to every request of TYPE\n"
    "clear [TYPE]                               forget the rules (of TYPE)\n"
    "rules                                      list the rules waiting\n"
    "protocol [VERSION]                         show or set the protocol version\n"
    "password TEXT                              set the socket password\n"
    "stock PLU inhibit|error|COUNT|clear        change the stock record of a product\n"
    "update STATUS                              the HTTP status of the update page (200 at start)\n"
    "hang on|off                                make new connects hang (a till that does not answer)\n"
    "tables                                     list the open tables and checks\n"
    "lock table|check N [TERMINAL]              lock an open one as another terminal would\n"
    "unlock table|check N                       release its lock, whoever holds it\n"
    "reopen table|check N                       give it a new serial number\n"
    "bookings                                   list the payments booked and repeats answered\n"
    "references on|off                          remember card payment references (off: book repeats)\n"
    "reset                                      tables, checks, stock and stored files as at start\n"
    "quit                                       stop the till\n"
    "Steps: delay S | keepalive N [S] | displaymessage \"T\" | getnumber \"T\" [MAX] | gettext \"T\" [MAX]\n"
    "       itemlist \"TITLE\" \"ITEM\"... | messagedialog \"T\" [yesno|ok] | retryerror \"T\"\n"
    "       and one of these last: failederror \"T\" [CODE] | drop | half [close] | malformed | reply \"LINE\" | silent | lost\n"
    "       | endless | trickle S\n";

} // namespace

dev::Result<std::unique_ptr<SampleTill>> SampleTill::start(TillOptions options)
{
    using R = dev::Result<std::unique_ptr<SampleTill>>;
    if (!isVersion(options.protocol))
        return R::failure("protocol version must read like 3.3: " + options.protocol);
    auto programming = Programming::load(options.dataFolder);
    if (!programming)
        return R::failure(programming.error());
    auto listener = TcpListener::listen(options.bindAddress, options.port);
    if (!listener)
        return R::failure("cannot listen on " + options.bindAddress + " port " + std::to_string(options.port) + ": " + listener.error());
    // The options are copied, since the rest of start still reads them. From here on a failed
    // return destroys the till, and its destructor runs stop(), which joins the threads already
    // begun.
    std::unique_ptr<SampleTill> till(new SampleTill(options, std::move(*programming)));
    if (options.logFile) {
        // Opened before the first note, so the loading warnings below reach the file too. Append
        // mode keeps the entries of earlier runs.
        till->m_logFile.open(*options.logFile, std::ios::app);
        if (!till->m_logFile)
            return R::failure("cannot write the log " + options.logFile->string());
    }
    if (options.controlPort) {
        // Commands are taken on the loopback address whatever bindAddress says, so they can be
        // sent only from this machine.
        auto control = TcpListener::listen("127.0.0.1", *options.controlPort);
        if (!control)
            return R::failure("cannot listen on control port " + std::to_string(*options.controlPort) + ": " + control.error());
        till->m_control = std::move(*control);
        till->m_controlPort = till->m_control.port();
    }
    if (options.updatePort) {
        auto update = TcpListener::listen(options.bindAddress, *options.updatePort);
        if (!update)
            return R::failure("cannot listen on update port " + std::to_string(*options.updatePort) + ": " + update.error());
        till->m_update = std::move(*update);
        till->m_updatePort = till->m_update.port();
    }
    till->m_listener = std::move(*listener);
    // Read back from the listener, because a requested port 0 leaves the choice to the system.
    // setHangConnects connects to this number.
    till->m_port = till->m_listener.port();
    for (const auto& w : till->m_service.programming().warnings())
        till->logNote(0, w);
    till->logNote(0, "listening on " + options.bindAddress + " port " + std::to_string(till->m_port) + ", protocol " + options.protocol
                         + ", data from " + options.dataFolder.string());
    // The thread holds a plain pointer. It stays valid when the unique_ptr is handed to the
    // caller, since that moves the pointer and not the till, and stop() joins the thread before
    // the till goes.
    till->m_acceptThread = std::thread([t = till.get()] { t->acceptLoop(); });
    // This has to follow the start of the accept thread, because setHangConnects waits for that
    // thread to report that it has paused.
    if (options.hangConnects) {
        if (auto hung = till->setHangConnects(true); !hung)
            return R::failure(hung.error());
    }
    if (till->m_control.isOpen())
        till->m_controlThread = std::thread([t = till.get()] { t->controlLoop(); });
    if (till->m_update.isOpen())
        till->m_updateThread = std::thread([t = till.get()] { t->updateLoop(); });
    return till;
}

SampleTill::SampleTill(TillOptions options, Programming programming)
    : m_options(std::move(options)), m_service(std::move(programming)), m_password(m_options.password)
{
    m_service.setProtocol(m_options.protocol);
    m_service.setRememberReferences(m_options.rememberReferences);
    if (m_options.uploadFolder)
        m_service.setUploadFolder(*m_options.uploadFolder);
    // A note is filed under the connection of the thread that makes it. acceptLoop sets
    // t_connection for the till's connections; control threads leave it at 0.
    m_service.setNoteListener([this](const std::string& text) { logNote(t_connection, text); });
}

SampleTill::~SampleTill()
{
    stop();
}

void SampleTill::stop()
{
    // The exchange lets one caller through. A later call, such as the destructor's after an
    // explicit stop(), returns at once.
    if (m_stopping.exchange(true))
        return;
    {
        // With the mutex held, no thread in pause() can be between testing m_stopping and falling
        // asleep, where it would miss the signal and sleep out its full time.
        std::lock_guard lock(m_stopMutex);
        m_stopSignal.notify_all();
    }
    m_listener.shutdown();
    m_control.shutdown();
    m_update.shutdown();
    // The loops go before the workers are collected, since they are what calls spawn(). A loop
    // still running could add a worker after the swap below, and nobody would join it.
    for (std::thread* t : { &m_acceptThread, &m_controlThread, &m_updateThread }) {
        if (t->joinable())
            t->join();
    }
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workersMutex);
        // Shutting a socket down wakes the thread blocked on it. serveControl and serveUpdatePage
        // remove their entry under this same mutex, so their pointers are still valid here.
        for (auto& [id, socket] : m_live)
            socket->shutdown();
        workers.swap(m_workers);
    }
    // Joined without the mutex: a connection needs m_workersMutex to leave m_live, so joining
    // while holding it would never end.
    for (auto& w : workers)
        w.thread.join();
    m_listener.close();
    m_control.close();
    m_update.close();
}

// command() calls the listener, so for a quit from the control port it runs on that connection's
// thread. It should only signal another thread: calling stop() from it would make the thread join
// itself.
void SampleTill::setQuitListener(std::function<void()> listener)
{
    m_quit = std::move(listener);
}

void SampleTill::spawn(std::function<void()> work)
{
    std::lock_guard lock(m_workersMutex);
    // Threads of ended connections are joined here, so a long run does not collect them.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    // The flag is shared, so it outlives whichever of the thread and its list entry goes first. It
    // is set after the work is done, so the join above has next to nothing to wait for.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({ std::thread([work = std::move(work), done] {
                             work();
                             done->store(true);
                         }),
                          done });
}

// Imitates a till that does not answer: accepting pauses, then the till connects to itself until
// the system's queue of waiting connections is full and a client's connect gets no answer.
// m_hangMutex is held throughout, so a second switch waits until the first has finished.
dev::Status SampleTill::setHangConnects(bool hang)
{
    std::lock_guard lock(m_hangMutex);
    if (hang == m_hanging)
        return {};
    // Used for switching off and also after a failure below, so a failed attempt leaves the till
    // accepting again.
    auto acceptAgain = [this] {
        m_hanging = false;
        m_acceptPaused = false;
        m_fillers.clear();
    };
    if (!hang) {
        acceptAgain();
        logNote(0, "connects are taken again");
        return {};
    }
    m_hanging = true;
    // The accept thread looks at the switch between two waits of at most 0.2 s.
    for (int i = 0; i < 500 && !m_acceptPaused && !m_stopping; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts at most 500 * 10 ms = 5 s. Filling must not begin before the pause,
    // since a running accept loop would take the fillers out of the queue.
    if (!m_acceptPaused) {
        acceptAgain();
        return dev::Status::failure("the till did not stop accepting");
    }
    // Fillers connect at once while the queue has room; the first that does not has found
    // it full. Its packet is dropped, not refused, so it is given up after a short wait.
    const std::string self = m_options.bindAddress == "0.0.0.0" || m_options.bindAddress.empty() ? "127.0.0.1"
                                                                                                   : m_options.bindAddress;
    constexpr int kMostFillers = 4096;
    constexpr double kFullAfterSeconds = 0.5;
    // Only a timeout counts as success. Another connect error, or 4096 fillers without a timeout,
    // undoes the switch and reports a failure.
    while (static_cast<int>(m_fillers.size()) < kMostFillers) {
        TcpSocket filler;
        const dev::Status connected = filler.connect(self, m_port, kFullAfterSeconds);
        if (!connected && connected.error() == dev::net::kTimeout) {
            logNote(0, "connects hang: " + std::to_string(m_fillers.size()) + " waiting connections fill the queue");
            return {};
        }
        if (!connected) {
            acceptAgain();
            return dev::Status::failure("cannot fill the queue of waiting connections: " + connected.error());
        }
        m_fillers.push_back(std::move(filler));
    }
    acceptAgain();
    return dev::Status::failure("the queue of waiting connections did not fill");
}

void SampleTill::acceptLoop()
{
    while (!m_stopping) {
        if (m_hanging) {
            // This is the sign setHangConnects waits for. It is raised here, where no accept is
            // under way, and lowered before the next accept.
            m_acceptPaused = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        m_acceptPaused = false;
        // A wait that ends without a connection goes round again, and that is when m_stopping and
        // m_hanging are looked at.
        auto socket = m_listener.accept(0.2);
        if (!socket)
            continue;
        const int id = m_nextId++;
        logNote(id, "connection from " + socket->peerAddress());
        // std::function needs a callable it can copy, so the socket travels in a shared_ptr and is
        // moved out once the thread runs.
        spawn([this, id, s = std::make_shared<TcpSocket>(std::move(*socket))]() mutable {
            t_connection = id;
            serve(std::move(*s), id);
        });
    }
}

void SampleTill::controlLoop()
{
    while (!m_stopping) {
        auto socket = m_control.accept(0.2);
        if (!socket)
            continue;
        // The three loops draw from the same counter, so an id names one connection in both m_live
        // and the log.
        const int id = m_nextId++;
        spawn([this, id, s = std::make_shared<TcpSocket>(std::move(*socket))]() mutable { serveControl(std::move(*s), id); });
    }
}

void SampleTill::updateLoop()
{
    while (!m_stopping) {
        auto socket = m_update.accept(0.2);
        if (!socket)
            continue;
        const int id = m_nextId++;
        spawn([this, id, s = std::make_shared<TcpSocket>(std::move(*socket))]() mutable { serveUpdatePage(std::move(*s), id); });
    }
}

// The till's update page: a GET of /varnoysync.qrx answered with the status set by the
// `update` command (200 at start); any other path is not found.
void SampleTill::serveUpdatePage(TcpSocket socket, int id)
{
    {
        std::lock_guard lock(m_workersMutex);
        // m_live gets a plain pointer to this function's own socket, so the entry has to be erased
        // before the function returns.
        m_live[id] = &socket;
    }
    // A read that is still incomplete after this time ends the loop, and the connection closes
    // without a reply. serveControl, in contrast, keeps reading after a timeout.
    socket.setTimeout(5.0);
    std::string requestLine;
    std::string line;
    bool complete = false;
    while (!m_stopping) {
        auto r = socket.receiveLine();
        line += r.data;
        if (!r.complete)
            break;
        // An empty line ends the request's header. Of the lines before it only the first is kept,
        // as the request line.
        if (line.empty()) {
            complete = true;
            break;
        }
        if (requestLine.empty())
            requestLine = line;
        line.clear();
    }
    if (complete) {
        log(id, ">>", "HTTP " + requestLine);
        // The space or question mark after the path is part of the match, so a longer name that
        // begins the same way gets 404.
        const bool found = requestLine.rfind("GET /varnoysync.qrx ", 0) == 0 || requestLine.rfind("GET /varnoysync.qrx?", 0) == 0;
        const int status = found ? m_updateStatus.load() : 404;
        const std::string body = status == 200 ? "{\"result\":\"ok\"}" : "";
        // Content-Length has to agree with the body: 15 bytes for status 200, and 0 for other
        // statuses, which carry no body.
        const std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Refused") + "\r\nContent-Type: application/json\r\n"
            + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket.send(reply);
        log(id, "<<", "HTTP " + std::to_string(status));
    }
    {
        std::lock_guard lock(m_workersMutex);
        m_live.erase(id);
    }
}

void SampleTill::serveControl(TcpSocket socket, int id)
{
    {
        std::lock_guard lock(m_workersMutex);
        m_live[id] = &socket;
    }
    // Holds a line that arrives in pieces: the part read before a timeout stays here, and the next
    // read adds to it.
    std::string pending;
    // Reads time out quickly so that the loop sees m_stopping. Sending an answer gets 2 s, after
    // which the short time is set again.
    socket.setTimeout(0.2);
    while (!m_stopping) {
        auto r = socket.receiveLine();
        pending += r.data;
        if (!r.complete) {
            if (r.error == dev::net::kTimeout)
                continue;
            break;
        }
        std::string line = std::move(pending);
        pending.clear();
        if (trim(line).empty())
            continue;
        auto out = command(line);
        std::string text = out ? *out : "";
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        // An answer ends with OK or ERROR and the reason on a line of its own, so a client can
        // read output of unknown length up to that line. The command `protocol` gives "3.3" and
        // then "OK".
        text += out ? "OK\n" : "ERROR " + out.error() + "\n";
        socket.setTimeout(2.0);
        if (!socket.send(text).ok())
            break;
        socket.setTimeout(0.2);
    }
    std::lock_guard lock(m_workersMutex);
    m_live.erase(id);
}

bool SampleTill::pause(double seconds)
{
    std::unique_lock lock(m_stopMutex);
    // True means the full time has passed, false that the till is stopping. The predicate is
    // tested before the wait too, so a pause begun after stop() returns at once.
    return !m_stopSignal.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_stopping.load(); });
}

void SampleTill::log(int id, std::string_view direction, std::string_view text)
{
    // Masking comes before the cut below, so elements are looked for in the whole text. The list
    // and both outputs use `shown`, never the raw text.
    std::string shown = maskElement(text, "SETPASSWORD", false);
    shown = maskElement(shown, "DATA", true);
    // Only sent lines are shortened, so m_received holds received ones at full length. The number
    // given is the length before masking.
    if (direction == "<<" && shown.size() > 400)
        shown = shown.substr(0, 400) + "... (" + std::to_string(text.size()) + " characters)";
    const std::string entry = timeStamp() + " #" + std::to_string(id) + " " + std::string(direction) + " " + shown;
    // One mutex covers the list and both outputs, so entries from different threads do not run
    // into each other.
    std::lock_guard lock(m_logMutex);
    if (direction == ">>")
        m_received.push_back("#" + std::to_string(id) + " " + shown);
    if (m_options.logToStderr)
        std::cerr << entry << std::endl;
    if (m_logFile.is_open())
        m_logFile << entry << std::endl;
}

std::vector<std::string> SampleTill::receivedLines() const
{
    // The copy is made under the lock, as connections may go on adding lines while the caller
    // reads.
    std::lock_guard lock(m_logMutex);
    return m_received;
}

std::optional<std::string> SampleTill::addRule(const std::vector<std::string>& words, bool always, std::string_view source)
{
    // The result is an error text, and none means the rule was added. words[0] is the verb and
    // words[1] the type, which is why the steps are parsed from index 2.
    if (words.size() < 3)
        return words[0] + " TYPE STEP [ARGS]";
    auto steps = parseSteps(words, 2);
    if (!steps)
        return steps.error();
    Rule rule;
    rule.type = words[1] == "*" ? "*" : upper(words[1]);
    rule.steps = std::move(*steps);
    rule.always = always;
    rule.source = std::string(source);
    m_script.add(std::move(rule));
    return std::nullopt;
}

dev::Result<std::string> SampleTill::command(std::string_view line)
{
    using R = dev::Result<std::string>;
    auto split = splitWords(line);
    if (!split)
        return R::failure(split.error());
    const std::vector<std::string>& words = *split;
    if (words.empty())
        return std::string();
    const std::string& verb = words[0];
    // Handled ahead of the logging below, so the new password does not appear in the log; the note
    // says only that it changed.
    if (verb == "password") {
        if (words.size() != 2 || words[1].empty())
            return R::failure("password TEXT");
        {
            std::lock_guard lock(m_passwordMutex);
            m_password = words[1];
        }
        logNote(0, "socket password changed");
        return std::string();
    }
    logNote(0, "command: " + trim(line));
    if (verb == "next" || verb == "always") {
        if (auto error = addRule(words, verb == "always", trim(line)))
            return R::failure(*error);
        return std::string();
    }
    if (verb == "clear") {
        // Without an argument none is passed on. That differs from `clear *`, which names the type
        // * itself.
        const std::size_t n = m_script.clear(words.size() > 1 ? std::optional<std::string>(words[1] == "*" ? "*" : upper(words[1])) : std::nullopt);
        return std::to_string(n) + " rules cleared";
    }
    if (verb == "rules")
        return m_script.describe();
    if (verb == "protocol") {
        if (words.size() == 1)
            return m_service.protocol();
        if (words.size() != 2 || !isVersion(words[1]))
            return R::failure("protocol VERSION, like 2.8");
        m_service.setProtocol(words[1]);
        return std::string();
    }
    if (verb == "stock") {
        auto plu = words.size() == 3 ? parseInteger(words[1]) : std::nullopt;
        if (!plu || !m_service.programming().plu(static_cast<int>(*plu)))
            return R::failure("stock PLU inhibit|error|COUNT|clear, for a programmed PLU");
        const std::string& how = words[2];
        auto count = parseInteger(how);
        if (how != "inhibit" && how != "error" && how != "clear" && !count)
            return R::failure("stock PLU inhibit|error|COUNT|clear");
        // `clear` passes no record. The other forms start from the present record, so `stock 5
        // inhibit` and then `stock 5 12` leave product 5 inhibited with a count of 12.
        m_service.setStock(static_cast<int>(*plu), how == "clear" ? std::optional<StockRecord>() : [&] {
            StockRecord rec = m_service.stockRecord(static_cast<int>(*plu)).value_or(StockRecord {});
            if (how == "inhibit")
                rec.inhibit = true;
            else if (how == "error")
                rec.error = true;
            else
                rec.stock = *count;
            return std::optional<StockRecord>(rec);
        }());
        return std::string();
    }
    if (verb == "update") {
        auto status = words.size() == 2 ? parseInteger(words[1]) : std::nullopt;
        // The number goes unchanged into the status line of the update page, so it is held to the
        // range of HTTP status codes.
        if (!status || *status < 100 || *status > 599)
            return R::failure("update STATUS, like 200 or 503");
        m_updateStatus = static_cast<int>(*status);
        return std::string();
    }
    if (verb == "hang") {
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
            return R::failure("hang on|off");
        // The answer waits until the queue is full or the attempt has failed, which can take
        // seconds.
        if (auto st = setHangConnects(words[1] == "on"); !st)
            return R::failure(st.error());
        return std::string();
    }
    if (verb == "references") {
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
            return R::failure("references on|off");
        m_service.setRememberReferences(words[1] == "on");
        logNote(0, std::string("card payment references ") + (words[1] == "on" ? "remembered" : "not remembered"));
        return std::string();
    }
    if (verb == "tables")
        return m_service.describeOpenChecks();
    if (verb == "lock" || verb == "unlock" || verb == "reopen") {
        const bool hasKind = words.size() >= 3 && (words[1] == "table" || words[1] == "check");
        // Only lock takes a fourth word, the terminal that is to hold the lock; without it
        // kOtherTerminal is used. Unlock passes no holder at all.
        const std::size_t most = verb == "lock" ? 4 : 3;
        if (!hasKind || words.size() > most)
            return R::failure(verb + " table|check N" + (verb == "lock" ? " [TERMINAL]" : ""));
        const bool isCheck = words[1] == "check";
        const std::string number = upper(words[2]);
        bool open = false;
        std::string out;
        if (verb == "reopen") {
            // On success the new serial number becomes the command's output; none means there is
            // no such open table or check.
            const auto serial = m_service.reopen(number, isCheck);
            open = serial.has_value();
            out = serial.value_or("");
        } else {
            const std::optional<std::string> by = verb == "unlock" ? std::nullopt
                                                  : std::optional<std::string>(words.size() == 4 ? words[3] : kOtherTerminal);
            open = m_service.setLock(number, isCheck, by);
        }
        if (!open)
            return R::failure(words[1] + " " + number + " is not open");
        return out;
    }
    if (verb == "bookings") {
        std::string out;
        // An empty reference is printed as "-", so the word after REF is never missing, as in
        // "BOOKED TABLE 12 1250 REF -".
        for (const Booking& b : m_service.bookings())
            out += std::string(b.repeat ? "REPEAT " : "BOOKED ") + (b.isCheck ? "CHECK " : "TABLE ") + b.number + " "
                   + std::to_string(b.amount) + " REF " + (b.reference.empty() ? "-" : b.reference) + "\n";
        return out;
    }
    if (verb == "reset") {
        m_service.reset();
        return std::string();
    }
    if (verb == "help")
        return std::string(kHelp);
    if (verb == "quit") {
        // The listener runs before the OK is sent, so the client's answer waits for it to return.
        if (m_quit)
            m_quit();
        return std::string();
    }
    return R::failure("unknown command " + verb + " (try help)");
}

dev::Status SampleTill::runScript(const std::filesystem::path& file)
{
    auto text = dev::readWholeFile(file);
    if (!text)
        return dev::Status::failure(text.error());
    std::istringstream in(*text);
    std::string line;
    int number = 0;
    // Each line runs as it would from the control port, but its output is dropped. The first
    // failure ends the script, and what earlier lines changed stays changed. Blank lines are
    // counted too, so the number in the message matches the file.
    while (std::getline(in, line)) {
        ++number;
        if (auto r = command(line); !r)
            return dev::Status::failure(file.string() + " line " + std::to_string(number) + ": " + r.error());
    }
    return dev::Status::success();
}

} // namespace sampletill
