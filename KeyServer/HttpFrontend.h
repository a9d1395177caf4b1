#pragma once

// The HTTPS side of the key server: TLS 1.2 or newer on one address, one
// endpoint (POST "/keyrequest.aspx") taking one JSON object and answering
// one JSON object with a string "Result". Everything that goes wrong on the
// HTTP level (oversized head or body, wrong path or method, body that is not
// JSON) is answered with a JSON failure too. One log line per request: client
// address, command, result and duration. The command logic is the
// dispatcher's; this class knows nothing of accounts.
//
// Slow or hostile clients must not take the server from everybody else, so
// one event-loop thread does every handshake and reads every request while
// it arrives, each phase under a total deadline, with the head and body
// bounded before they are read; only a complete request goes to one of the
// workers. Connections are capped per client address (an IPv6 /64 counts as
// one) and in total. Pipelined requests are answered in order.

#include "CommandDispatcher.h"
#include "HttpRequestHead.h"
#include "ServerLog.h"

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keyserver {

struct FrontendConfig
{
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    std::string certificateFile; // PEM, the server certificate first, then its chain
    std::string keyFile; // PEM
    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxHeadBytes = 8 * 1024;
    std::size_t maxHeaderCount = 64;
    std::size_t maxTargetBytes = 2048;
    // Total time for each phase, however the client spreads its bytes.
    std::chrono::milliseconds handshakeTimeout{ 3000 };
    std::chrono::milliseconds headTimeout{ 3000 }; // from a request's first byte
    std::chrono::milliseconds requestTimeout{ 5000 }; // from its first byte to the end of its body
    std::chrono::milliseconds idleTimeout{ 5000 }; // between requests on one connection
    std::chrono::milliseconds writeTimeout{ 5000 };
    // After a refusal, how long what the client still sends is read and dropped.
    std::chrono::milliseconds lingerTimeout{ 1000 };
    int workerThreads = 8;
    std::size_t maxConnectionsPerAddress = 32;
    std::size_t maxConnections = 512;
    int maxRequestsPerConnection = 100;
};

class HttpFrontend
{
public:
    static constexpr const char* kEndpoint = "/keyrequest.aspx";

    HttpFrontend(CommandDispatcher& dispatcher, ServerLog& log, FrontendConfig config);
    ~HttpFrontend();

    HttpFrontend(const HttpFrontend&) = delete;
    HttpFrontend& operator=(const HttpFrontend&) = delete;

    // Loads certificate and key and binds the address; false with a reason.
    bool bind(std::string& error);
    // Serves until stop(); returns at once when stop() came first.
    void run();
    // Thread-safe; running requests are finished, then run() returns.
    void stop();

    int port() const { return m_port; }
    // "https://host:port", the base the client's server URL setting takes.
    std::string url() const;

    // The number of connections open right now (for tests and the log).
    std::size_t openConnections() const { return m_openConnections; }

private:
    struct Connection;
    using ConnectionPtr = std::unique_ptr<Connection>;

    bool makeContext(std::string& error);
    bool listenOn(std::string& error);
    void acceptAll();
    void advance(ConnectionPtr& connection);
    bool readRequest(Connection& connection);
    void refuse(Connection& connection, int status);
    void expire(ConnectionPtr& connection, std::chrono::steady_clock::time_point now);
    void takeBackFinished();
    void closeConnection(ConnectionPtr& connection);
    void workerLoop();
    void serveRequest(Connection& connection);
    std::string answerText(int status, const CommandResult& result, bool keepAlive) const;
    void logRequest(
        const std::string& clientAddress, const std::string& command, const CommandResult& result, double milliseconds);
    void wake();

    CommandDispatcher& m_dispatcher;
    ServerLog& m_log;
    FrontendConfig m_config;
    HeadLimits m_limits;
    SSL_CTX* m_context = nullptr;
    int m_listenSocket = -1;
    int m_wakeFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopRequested{ false };
    std::atomic<std::size_t> m_openConnections{ 0 };

    // Owned by the event loop only.
    std::vector<ConnectionPtr> m_connections;
    std::map<std::string, std::size_t> m_perAddress;

    // Complete requests for the workers, and connections they give back.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<ConnectionPtr> m_ready;
    std::vector<ConnectionPtr> m_finished;
    bool m_workersStop = false;
    std::vector<std::thread> m_workers;
};

} // namespace keyserver
