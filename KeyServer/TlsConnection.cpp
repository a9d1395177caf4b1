/*
 * Wraps one accepted socket in a server-side OpenSSL session and turns each OpenSSL result into
 * one of the four Io states. A failed constructor leaves m_ssl null, which valid() reports, and
 * the destructor closes the socket either way. handshake() and read() make one attempt and return,
 * so the event loop can wait on the socket; writeAll() does its own waiting with poll() until its
 * deadline.
 */
#include "TlsConnection.h"

#include <openssl/err.h>

#include <poll.h>
#include <unistd.h>

namespace keyserver {

TlsConnection::TlsConnection(int socket, SSL_CTX* context)
    : m_socket(socket)
{
    m_ssl = SSL_new(context);
    // When binding fails, the SSL object is freed at once, so the destructor only closes the
    // socket.
    if (m_ssl && SSL_set_fd(m_ssl, socket) != 1) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_ssl)
        SSL_set_accept_state(m_ssl);
}

TlsConnection::~TlsConnection()
{
    if (m_ssl) {
        // A close_notify when the socket takes it at once; never waits.
        if (SSL_is_init_finished(m_ssl))
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
    ::close(m_socket);
}

TlsConnection::Io TlsConnection::classify(int returned)
{
    const int error = SSL_get_error(m_ssl, returned);
    // Errors of this session must not linger in the thread's queue, where
    // the next session on the same thread would find them.
    if (error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL)
        ERR_clear_error();
    // A clean close by the peer, like every error other than the two waits, comes out as Closed.
    switch (error) {
    case SSL_ERROR_WANT_READ:
        return Io::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return Io::WantWrite;
    default:
        return Io::Closed;
    }
}

TlsConnection::Io TlsConnection::handshake()
{
    const int returned = SSL_accept(m_ssl);
    return returned == 1 ? Io::Done : classify(returned);
}

TlsConnection::Io TlsConnection::read(char* into, std::size_t capacity, std::size_t& received)
{
    received = 0;
    const int returned = SSL_read_ex(m_ssl, into, capacity, &received);
    return returned == 1 ? Io::Done : classify(returned);
}

bool TlsConnection::writeAll(std::string_view data, std::chrono::steady_clock::time_point deadline)
{
    while (!data.empty()) {
        std::size_t written = 0;
        // After a wait the write is retried with the same pointer and length, because the prefix
        // is removed only on success, as OpenSSL requires for a retried write.
        const int returned = SSL_write_ex(m_ssl, data.data(), data.size(), &written);
        if (returned == 1) {
            data.remove_prefix(written);
            continue;
        }
        const Io state = classify(returned);
        if (state == Io::Closed)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Time left is cut to whole milliseconds, so less than 1 ms remaining already counts as
        // missed.
        if (left.count() <= 0)
            return false;
        pollfd waitFor{ m_socket, static_cast<short>(state == Io::WantRead ? POLLIN : POLLOUT), 0 };
        if (::poll(&waitFor, 1, static_cast<int>(left.count())) <= 0)
            return false;
    }
    return true;
}

void TlsConnection::writeOnce(std::string_view data)
{
    std::size_t written = 0;
    if (SSL_write_ex(m_ssl, data.data(), data.size(), &written) != 1)
        classify(0);
}

} // namespace keyserver
