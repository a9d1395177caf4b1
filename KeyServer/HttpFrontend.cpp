#include "HttpFrontend.h"

#include "JsonWire.h"
#include "TlsConnection.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace keyserver {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::size_t kReadChunk = 16 * 1024;

double millisecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

std::string lastTlsError()
{
    const unsigned long code = ERR_peek_last_error();
    char text[256] = "unknown TLS error";
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return status >= 500 ? "Internal Server Error" : "Error";
    }
}

// The JSON failure that goes with an HTTP-level refusal.
Failure failureForStatus(int status)
{
    switch (status) {
    case 404:
    case 405:
        return Failure::NotFound;
    case 413:
        return Failure::RequestTooLarge;
    default:
        return status >= 500 && status != 505 ? Failure::ServerError : Failure::MalformedRequest;
    }
}

// The client's address as text, and the block it is counted in: the address
// itself for IPv4, its /64 for IPv6 (one subscriber usually holds a whole /64).
void describePeer(const sockaddr_storage& peer, std::string& address, std::string& block)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        address = block = text;
        return;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
        inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        address = block = text;
        return;
    }
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    address = text;
    in6_addr prefix = v6.sin6_addr;
    std::memset(&prefix.s6_addr[8], 0, 8);
    inet_ntop(AF_INET6, &prefix, text, sizeof text);
    block = std::string(text) + "/64";
}

} // namespace

struct HttpFrontend::Connection
{
    enum class Phase { Handshake, Idle, Head, Body, Busy, Draining };

    Connection(int socket, SSL_CTX* context)
        : tls(socket, context)
    {
    }

    TlsConnection tls;
    std::string address;
    std::string block;
    Phase phase = Phase::Handshake;
    bool wantWrite = false;
    SteadyClock::time_point deadline;
    SteadyClock::time_point requestStart;
    SteadyClock::time_point headDeadline;
    std::string buffer; // bytes received and not yet consumed
    HttpRequestHead head;
    std::string body;
    bool continueSent = false;
    int requests = 0;
    bool closeAfterAnswer = false;
    std::size_t drained = 0;
};

HttpFrontend::HttpFrontend(CommandDispatcher& dispatcher, ServerLog& log, FrontendConfig config)
    : m_dispatcher(dispatcher)
    , m_log(log)
    , m_config(std::move(config))
{
    m_limits.maxHeadBytes = m_config.maxHeadBytes;
    m_limits.maxHeaderCount = m_config.maxHeaderCount;
    m_limits.maxTargetBytes = m_config.maxTargetBytes;
    m_limits.maxBodyBytes = m_config.maxBodyBytes;
}

HttpFrontend::~HttpFrontend()
{
    m_connections.clear();
    if (m_listenSocket >= 0)
        ::close(m_listenSocket);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_context)
        SSL_CTX_free(m_context);
}

std::string HttpFrontend::url() const
{
    const bool ipv6 = m_config.host.find(':') != std::string::npos;
    return "https://" + (ipv6 ? "[" + m_config.host + "]" : m_config.host) + ":" + std::to_string(m_port);
}

bool HttpFrontend::makeContext(std::string& error)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context) {
        error = "cannot set up TLS: " + lastTlsError();
        return false;
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // No compression (its lengths leak secrets), no renegotiation, and in
    // TLS 1.2 only suites with forward secrecy and authenticated encryption;
    // every TLS 1.3 suite already is one.
    SSL_CTX_set_options(m_context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_mode(m_context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    const std::string& certificate = m_config.certificateFile;
    const std::string& key = m_config.keyFile;
    if (SSL_CTX_set_cipher_list(m_context, "ECDHE+AESGCM:ECDHE+CHACHA20") != 1
        || SSL_CTX_use_certificate_chain_file(m_context, certificate.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(m_context, key.c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(m_context) != 1) {
        error = "cannot use certificate " + certificate + " with key " + key + ": " + lastTlsError();
        return false;
    }
    return true;
}

bool HttpFrontend::listenOn(std::string& error)
{
    const std::string where = m_config.host + ":" + std::to_string(m_config.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(m_config.port);
    const int lookup = ::getaddrinfo(m_config.host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) {
        error = "cannot listen on " + where + ": " + ::gai_strerror(lookup);
        return false;
    }
    std::string reason = "no usable address";
    for (addrinfo* candidate = found; candidate && m_listenSocket < 0; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        // SO_REUSEADDR only: SO_REUSEPORT would let a second server process
        // bind the same port and silently take half the requests.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
            reason = std::strerror(errno);
            ::close(fd);
            continue;
        }
        m_listenSocket = fd;
    }
    ::freeaddrinfo(found);
    if (m_listenSocket < 0) {
        error = "cannot listen on " + where + ": " + reason;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listenSocket, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    return true;
}

bool HttpFrontend::bind(std::string& error)
{
    // A client that goes away while its answer is written must cost an
    // error code, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!makeContext(error) || !listenOn(error))
        return false;
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        error = std::string("cannot set up the event loop: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void HttpFrontend::wake()
{
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0) [[maybe_unused]]
        auto ignored = ::write(m_wakeFd, &one, sizeof one);
}

void HttpFrontend::stop()
{
    m_stopRequested = true;
    wake();
}

void HttpFrontend::acceptAll()
{
    while (true) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN, or a connection that was gone before it was taken
        std::string address;
        std::string block;
        describePeer(peer, address, block);
        // Counted with those at a worker, which are not in m_connections.
        if (m_openConnections >= m_config.maxConnections || m_perAddress[block] >= m_config.maxConnectionsPerAddress) {
            if (m_perAddress[block] == 0)
                m_perAddress.erase(block);
            ::close(fd); // over a cap: refused before any TLS work
            continue;
        }
        // Headers and body leave in separate TLS records; with Nagle's
        // algorithm the body would wait for the client's delayed ACK.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>(fd, m_context);
        if (!connection->tls.valid())
            continue;
        connection->address = address;
        connection->block = block;
        connection->deadline = SteadyClock::now() + m_config.handshakeTimeout;
        ++m_perAddress[block];
        ++m_openConnections;
        m_connections.push_back(std::move(connection));
        advance(m_connections.back());
    }
}

void HttpFrontend::closeConnection(ConnectionPtr& connection)
{
    if (!connection)
        return;
    auto counted = m_perAddress.find(connection->block);
    if (counted != m_perAddress.end() && --counted->second == 0)
        m_perAddress.erase(counted);
    --m_openConnections;
    connection.reset();
}

std::string HttpFrontend::answerText(int status, const CommandResult& result, bool keepAlive) const
{
    const std::string body = JsonWire::write(result.toAnswer());
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + body;
}

void HttpFrontend::refuse(Connection& connection, int status)
{
    const CommandResult result = CommandResult::fail(failureForStatus(status));
    connection.tls.writeOnce(answerText(status, result, false));
    logRequest(connection.address, "-", result, millisecondsSince(connection.requestStart));
}

// Moves the request on as far as the bytes at hand allow. Returns with the
// connection waiting for the socket, handed to a worker (moved out), or
// closed (reset).
void HttpFrontend::advance(ConnectionPtr& connection)
{
    Connection& c = *connection;
    c.wantWrite = false;
    if (c.phase == Connection::Phase::Handshake) {
        const TlsConnection::Io state = c.tls.handshake();
        if (state == TlsConnection::Io::Closed) {
            closeConnection(connection);
            return;
        }
        if (state != TlsConnection::Io::Done) {
            c.wantWrite = state == TlsConnection::Io::WantWrite;
            return;
        }
        c.phase = Connection::Phase::Idle;
        c.deadline = SteadyClock::now() + m_config.idleTimeout;
    }
    while (true) {
        if (readRequest(c)) {
            c.phase = Connection::Phase::Busy;
            {
                std::lock_guard lock(m_queueMutex);
                m_ready.push_back(std::move(connection));
            }
            m_queueChanged.notify_one();
            return;
        }
        char chunk[kReadChunk];
        std::size_t wanted = sizeof chunk;
        if (c.phase == Connection::Phase::Body) // never take more of a pipeline than this request
            wanted = std::min(wanted, c.head.headBytes() + c.head.contentLength() - c.buffer.size());
        std::size_t received = 0;
        const TlsConnection::Io state = c.tls.read(chunk, wanted, received);
        if (state == TlsConnection::Io::Done && c.phase == Connection::Phase::Draining) {
            c.drained += received;
            if (c.drained > m_config.maxHeadBytes + m_config.maxBodyBytes) {
                closeConnection(connection);
                return;
            }
            continue;
        }
        if (state == TlsConnection::Io::Done) {
            c.buffer.append(chunk, received);
            continue;
        }
        if (state == TlsConnection::Io::Closed) {
            closeConnection(connection);
            return;
        }
        c.wantWrite = state == TlsConnection::Io::WantWrite;
        return;
    }
}

// True when the buffer holds a whole request (head parsed, body taken out).
// A refused request is answered here and leaves the phase Draining.
bool HttpFrontend::readRequest(Connection& c)
{
    if (c.phase == Connection::Phase::Draining)
        return false;
    if (c.phase == Connection::Phase::Idle) {
        if (c.buffer.empty())
            return false;
        c.phase = Connection::Phase::Head;
        c.requestStart = SteadyClock::now();
        c.headDeadline = c.requestStart + m_config.headTimeout;
        c.deadline = c.requestStart + m_config.requestTimeout;
        c.head = HttpRequestHead();
        c.continueSent = false;
    }
    if (c.phase == Connection::Phase::Head) {
        const HttpRequestHead::Scan scan = c.head.scan(c.buffer, m_limits);
        if (scan == HttpRequestHead::Scan::Incomplete)
            return false;
        if (scan == HttpRequestHead::Scan::Refused) {
            refuse(c, c.head.status());
            // A client still sending would get a reset instead of the
            // answer if the socket closed on unread bytes: read and drop
            // them for a moment, nothing is kept.
            c.phase = Connection::Phase::Draining;
            c.deadline = SteadyClock::now() + m_config.lingerTimeout;
            c.buffer.clear();
            c.buffer.shrink_to_fit();
            return false;
        }
        c.phase = Connection::Phase::Body;
    }
    if (c.phase != Connection::Phase::Body)
        return false;
    const std::size_t total = c.head.headBytes() + c.head.contentLength();
    if (c.buffer.size() < total) {
        if (c.head.expectsContinue() && !c.continueSent) {
            c.tls.writeOnce("HTTP/1.1 100 Continue\r\n\r\n");
            c.continueSent = true;
        }
        return false;
    }
    c.body.assign(c.buffer, c.head.headBytes(), c.head.contentLength());
    c.buffer.erase(0, total);
    return true;
}

void HttpFrontend::expire(ConnectionPtr& connection, SteadyClock::time_point now)
{
    Connection& c = *connection;
    const bool headLate = c.phase == Connection::Phase::Head && now >= c.headDeadline;
    if (now < c.deadline && !headLate)
        return;
    // A request that started and never finished is told why; a silent
    // handshake or idle keep-alive connection is just closed.
    if (c.phase == Connection::Phase::Head || c.phase == Connection::Phase::Body)
        refuse(c, 408);
    closeConnection(connection);
}

void HttpFrontend::takeBackFinished()
{
    std::uint64_t count = 0;
    [[maybe_unused]] auto ignored = ::read(m_wakeFd, &count, sizeof count);
    std::vector<ConnectionPtr> finished;
    {
        std::lock_guard lock(m_queueMutex);
        finished.swap(m_finished);
    }
    for (ConnectionPtr& connection : finished) {
        if (connection->closeAfterAnswer) {
            closeConnection(connection);
            continue;
        }
        connection->phase = Connection::Phase::Idle;
        connection->deadline = SteadyClock::now() + m_config.idleTimeout;
        m_connections.push_back(std::move(connection));
        // Pipelined bytes may be buffered already, where poll cannot see them.
        advance(m_connections.back());
    }
}

void HttpFrontend::run()
{
    if (m_listenSocket < 0 || m_stopRequested)
        return;
    {
        std::lock_guard lock(m_queueMutex);
        m_workersStop = false;
    }
    for (int i = 0; i < m_config.workerThreads; ++i)
        m_workers.emplace_back([this] { workerLoop(); });

    std::vector<pollfd> watched;
    while (!m_stopRequested) {
        watched.clear();
        watched.push_back({ m_wakeFd, POLLIN, 0 });
        const bool accepting = m_openConnections < m_config.maxConnections;
        watched.push_back({ accepting ? m_listenSocket : -1, POLLIN, 0 });
        auto nextDeadline = SteadyClock::now() + std::chrono::seconds(60);
        for (const ConnectionPtr& c : m_connections) {
            watched.push_back({ c->tls.socket(), static_cast<short>(c->wantWrite ? POLLOUT : POLLIN), 0 });
            nextDeadline = std::min(nextDeadline, c->deadline);
            if (c->phase == Connection::Phase::Head)
                nextDeadline = std::min(nextDeadline, c->headDeadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - SteadyClock::now());
        const int ready =
            ::poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait.count(), 0) + 1));
        if (ready < 0 && errno != EINTR)
            break;
        const auto now = SteadyClock::now();
        // Connections added below (accepted or taken back) are not in
        // `watched`; only the first `known` are matched with its entries.
        const std::size_t known = m_connections.size();
        for (std::size_t i = 0; i < known; ++i) {
            ConnectionPtr& connection = m_connections[i];
            if (ready > 0 && (watched[i + 2].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)))
                advance(connection);
            if (connection)
                expire(connection, now);
        }
        if (ready > 0 && (watched[0].revents & POLLIN))
            takeBackFinished();
        if (ready > 0 && accepting && (watched[1].revents & POLLIN))
            acceptAll();
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), nullptr), m_connections.end());
    }

    // Requests already with a worker are finished and answered.
    {
        std::lock_guard lock(m_queueMutex);
        m_workersStop = true;
    }
    m_queueChanged.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    for (ConnectionPtr& connection : m_connections)
        closeConnection(connection);
    m_connections.clear();
    std::vector<ConnectionPtr> finished;
    {
        std::lock_guard lock(m_queueMutex);
        finished.swap(m_finished);
    }
    for (ConnectionPtr& connection : finished)
        closeConnection(connection);
}

void HttpFrontend::workerLoop()
{
    while (true) {
        ConnectionPtr connection;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return m_workersStop || !m_ready.empty(); });
            if (m_ready.empty())
                return;
            connection = std::move(m_ready.front());
            m_ready.pop_front();
        }
        serveRequest(*connection);
        {
            std::lock_guard lock(m_queueMutex);
            m_finished.push_back(std::move(connection));
        }
        wake();
    }
}

void HttpFrontend::serveRequest(Connection& c)
{
    const bool endpoint = c.head.path() == kEndpoint;
    const bool post = c.head.method() == "POST";
    CommandResult result = CommandResult::fail(Failure::NotFound);
    std::string command = "-";
    int status = endpoint ? 405 : 404;
    if (endpoint && post) {
        Json::Value request;
        if (!JsonWire::parse(c.body, request)) {
            result = CommandResult::fail(Failure::MalformedRequest);
        } else {
            CommandDispatcher::Outcome outcome = m_dispatcher.dispatch(request, c.address);
            command = std::move(outcome.command);
            result = std::move(outcome.result);
        }
        status = result.httpStatus();
    }
    ++c.requests;
    c.closeAfterAnswer = !c.head.keepAlive() || c.requests >= m_config.maxRequestsPerConnection || m_stopRequested
        || !(endpoint && post);
    c.body.clear();
    c.body.shrink_to_fit();
    if (!c.tls.writeAll(answerText(status, result, !c.closeAfterAnswer), SteadyClock::now() + m_config.writeTimeout))
        c.closeAfterAnswer = true;
    logRequest(c.address, command, result, millisecondsSince(c.requestStart));
}

void HttpFrontend::logRequest(
    const std::string& clientAddress, const std::string& command, const CommandResult& result, double milliseconds)
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f ms", milliseconds);
    m_log.write(clientAddress + " " + command + " " + result.resultText() + " " + duration);
}

} // namespace keyserver
