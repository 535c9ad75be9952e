#pragma once
// The sample till: a TCP server that speaks the till protocol from a folder of sample
// programming, keeps tables and checks in memory, logs every line it receives, and can be
// scripted to answer badly. One thread accepts, one thread serves each connection.
#include "device/net.h"
#include "device/result.h"
#include "script.h"
#include "tillservice.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sampletill {

inline constexpr const char* kDefaultPassword = "brindlew";
inline constexpr int kDefaultPort = 5559;

struct TillOptions {
    std::string bindAddress = "127.0.0.1";
    int port = kDefaultPort;  // 0 picks a free one
    std::filesystem::path dataFolder;
    std::string protocol = kDefaultProtocol;
    std::string password = kDefaultPassword;
    std::optional<std::filesystem::path> logFile;
    bool logToStderr = true;
    std::optional<std::filesystem::path> uploadFolder;
    std::optional<int> controlPort;  // loopback only; 0 picks a free one
    std::optional<int> updatePort;   // the HTTP update page (the terminal asks port 9980); 0 picks one
    double idleSeconds = 60;         // a connection quiet for this long is closed
    double answerSeconds = 600;      // how long a question of the till waits for its answer
    bool hangConnects = false;       // start with connects hanging (see setHangConnects)
    bool rememberReferences = false; // answer a repeated card payment reference as before
};

class SampleTill {
public:
    static dev::Result<std::unique_ptr<SampleTill>> start(TillOptions options);
    ~SampleTill();
    SampleTill(const SampleTill&) = delete;
    SampleTill& operator=(const SampleTill&) = delete;

    int port() const { return m_port; }
    int controlPort() const { return m_controlPort; }
    int updatePort() const { return m_updatePort; }

    // Runs one line of the command language; the result is its output.
    dev::Result<std::string> command(std::string_view line);
    // Runs every line of a script file; stops at the first bad line.
    dev::Status runScript(const std::filesystem::path& file);

    // Every line received so far, in order, as "#<connection> <line>", secrets masked.
    std::vector<std::string> receivedLines() const;
    TillService& service() { return m_service; }
    // Bytes sent so far in lines without end (the endless and trickle steps), once each
    // such line has ended.
    std::size_t bytesSentWithoutEnd() const { return m_bytesWithoutEnd; }
    // Makes every new connect to the till hang, as a till switched off on a real network
    // does: the till stops accepting and fills its queue of waiting connections with its
    // own, so the system drops the next connect's first packet and the caller waits. Off
    // again, the till accepts, and the fillers it takes end at once.
    dev::Status setHangConnects(bool hang);
    bool hangsConnects() const { return m_hanging; }

    void setQuitListener(std::function<void()> listener);
    void stop();

private:
    enum class Outcome { Continue, Done, Cancelled, Closed };
    struct Exchange;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    SampleTill(TillOptions options, Programming programming);

    void acceptLoop();
    void controlLoop();
    void updateLoop();
    void serveUpdatePage(dev::net::TcpSocket socket, int id);
    void spawn(std::function<void()> work);
    void serve(dev::net::TcpSocket socket, int id);
    void serveControl(dev::net::TcpSocket socket, int id);
    Outcome runSteps(const Rule& rule, Exchange& ex);
    std::string realReply(Exchange& ex);
    std::optional<std::string> readLine(Exchange& ex, double seconds);
    std::optional<std::string> awaitAnswer(Exchange& ex, const std::string& tag);
    bool sendLine(Exchange& ex, const std::string& line);
    bool sendRaw(Exchange& ex, const std::string& bytes);
    void holdUntilPeerCloses(Exchange& ex);
    bool pause(double seconds);
    // Sends the start of a reply and then bytes without a line end until the connection
    // ends: as fast as it takes them (seconds 0) or one every `seconds`.
    void sendWithoutEnd(Exchange& ex, double seconds);
    std::optional<std::string> addRule(const std::vector<std::string>& words, bool always, std::string_view source);

    void log(int id, std::string_view direction, std::string_view text);
    void logNote(int id, std::string_view text) { log(id, "--", text); }

    TillOptions m_options;
    TillService m_service;
    FaultScript m_script;
    dev::net::TcpListener m_listener;
    dev::net::TcpListener m_control;
    dev::net::TcpListener m_update;
    int m_port = 0;
    int m_controlPort = 0;
    int m_updatePort = 0;
    std::atomic<int> m_updateStatus { 200 };

    std::mutex m_passwordMutex;
    std::string m_password;

    std::atomic<bool> m_stopping { false };
    std::atomic<std::size_t> m_bytesWithoutEnd { 0 };
    std::mutex m_hangMutex;
    std::atomic<bool> m_hanging { false };
    std::atomic<bool> m_acceptPaused { false };
    std::vector<dev::net::TcpSocket> m_fillers;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    std::thread m_acceptThread;
    std::thread m_controlThread;
    std::thread m_updateThread;
    std::mutex m_workersMutex;
    std::list<Worker> m_workers;
    std::map<int, dev::net::TcpSocket*> m_live;
    std::atomic<int> m_nextId { 1 };

    mutable std::mutex m_logMutex;
    std::ofstream m_logFile;
    std::vector<std::string> m_received;
    std::function<void()> m_quit;
};

} // namespace sampletill
