/*
 * Opens a TCP connection to the loopback address, optionally from a chosen source address so the
 * server sees a chosen client, and may then run an OpenSSL handshake on that socket without
 * checking the certificate. send writes a buffer in full over TLS, while receiveAll,
 * receiveAnswers and closedByServer poll in 100 ms steps until a deadline. quietAndOpen reads
 * without blocking and keeps any byte it gets in m_unread, which the two receive methods hand out
 * first. statusOf and bodyOf read the first HTTP/1.1 answer out of received text.
 */
#include "RawTlsClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

RawTlsClient::RawTlsClient(int port, const std::string& sourceAddress)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;
    // Binding before connect fixes the source IP; port 0 in `source` lets the kernel choose the
    // port.
    if (!sourceAddress.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&source), sizeof source);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // On failure the socket is closed and marked -1, so connected() reports false and the
    // destructor does not close it twice.
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

RawTlsClient::~RawTlsClient()
{
    // The SSL object is freed before the context it was made from, and the socket is closed last.
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_context)
        SSL_CTX_free(m_context);
    if (m_socket >= 0)
        ::close(m_socket);
}

bool RawTlsClient::handshake(const std::string& tls12Ciphers)
{
    m_context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    if (!tls12Ciphers.empty()) {
        // The cipher list governs only TLS 1.2 and below, so the version is capped; security level
        // 0 lets OpenSSL offer weak ciphers so a test can see the server refuse them.
        SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_security_level(m_context, 0);
        if (SSL_CTX_set_cipher_list(m_context, tls12Ciphers.c_str()) != 1)
            return false;
    }
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_socket);
    // SSL_connect returns 1 only when the handshake completed.
    return SSL_connect(m_ssl) == 1;
}

bool RawTlsClient::send(std::string_view bytes)
{
    // Each pass removes the bytes reported written, so the loop ends once all of `bytes` went out
    // or at the first failed write.
    while (!bytes.empty()) {
        std::size_t written = 0;
        if (SSL_write_ex(m_ssl, bytes.data(), bytes.size(), &written) != 1)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool RawTlsClient::waitReadable(int milliseconds)
{
    // OpenSSL may hold already decrypted bytes that poll on the socket cannot see; without this, a
    // read could wait for data already received.
    if (m_ssl && SSL_pending(m_ssl) > 0)
        return true;
    pollfd readable{ m_socket, POLLIN, 0 };
    // poll also reports a closed or failed socket as ready, so the read that follows sees the
    // close.
    return ::poll(&readable, 1, milliseconds) > 0;
}

std::string RawTlsClient::receiveAll(std::size_t maxBytes, int seconds)
{
    // Bytes kept by quietAndOpen come first; the string is cleared because a moved-from string is
    // left in an unspecified state.
    std::string received = std::move(m_unread);
    m_unread.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char chunk[16384];
    // Stops at maxBytes, at the deadline or when a read fails on close or error; the last chunk
    // may carry the total past maxBytes.
    while (received.size() < maxBytes && std::chrono::steady_clock::now() < end) {
        if (!waitReadable(100))
            continue;
        std::size_t got = 0;
        if (SSL_read_ex(m_ssl, chunk, sizeof chunk, &got) != 1)
            break;
        received.append(chunk, got);
    }
    return received;
}

namespace {

// The length of the complete answers at the start of `text`, counting at most `count`.
int completeAnswers(const std::string& text)
{
    // Walks the text answer by answer: each needs a head ending in a blank line, a Content-Length
    // header within that head, and that many body bytes. With "HTTP/1.1 200 OK\r\nContent-Length:
    // 2\r\n\r\nok" the next answer starts 2 bytes after the blank line; the first incomplete
    // answer stops the count.
    int answers = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t headEnd = text.find("\r\n\r\n", at);
        if (headEnd == std::string::npos)
            return answers;
        // A Content-Length found after the head's end belongs to a later answer, so this one has
        // none.
        const std::size_t lengthAt = text.find("Content-Length: ", at);
        if (lengthAt == std::string::npos || lengthAt > headEnd)
            return answers;
        // 16 is the length of "Content-Length: ", so strtoul starts at the number.
        const std::size_t length = std::strtoul(text.c_str() + lengthAt + 16, nullptr, 10);
        if (text.size() < headEnd + 4 + length)
            return answers;
        ++answers;
        at = headEnd + 4 + length;
    }
}

} // namespace

std::string RawTlsClient::receiveAnswers(int count, int seconds)
{
    std::string received = std::move(m_unread);
    m_unread.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char chunk[16384];
    // Same loop as receiveAll, but it ends once `count` whole answers are in, so bytes of a
    // further answer may come along.
    while (completeAnswers(received) < count && std::chrono::steady_clock::now() < end) {
        if (!waitReadable(100))
            continue;
        std::size_t got = 0;
        if (SSL_read_ex(m_ssl, chunk, sizeof chunk, &got) != 1)
            break;
        received.append(chunk, got);
    }
    return received;
}

bool RawTlsClient::closedByServer(int seconds)
{
    if (m_socket < 0)
        return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char chunk[4096];
    while (std::chrono::steady_clock::now() < end) {
        if (!waitReadable(100))
            continue;
        // With TLS a failed read means a close or error; on a bare socket recv returns 0 on an
        // orderly close and below 0 on error. Data that arrives meanwhile is read and dropped.
        if (m_ssl) {
            std::size_t got = 0;
            if (SSL_read_ex(m_ssl, chunk, sizeof chunk, &got) != 1)
                return true;
        } else if (::recv(m_socket, chunk, sizeof chunk, 0) <= 0) {
            return true;
        }
    }
    return false;
}

bool RawTlsClient::quietAndOpen()
{
    if (m_socket < 0)
        return false;
    // On a bare socket, quiet means nothing is ready right now; a closed socket polls as ready, so
    // it gives false.
    if (!m_ssl)
        return !waitReadable(0);
    // Session tickets arrive after a TLS 1.3 handshake; a read that must
    // not block takes them in and tells whether anything else is there.
    const int flags = ::fcntl(m_socket, F_GETFL);
    ::fcntl(m_socket, F_SETFL, flags | O_NONBLOCK);
    char byte = 0;
    std::size_t got = 0;
    const int returned = SSL_read_ex(m_ssl, &byte, 1, &got);
    // WANT_READ means no application data and no close; a byte read or any other error makes it
    // false, and a byte read is kept for the next receive.
    const bool quiet = returned != 1 && SSL_get_error(m_ssl, returned) == SSL_ERROR_WANT_READ;
    if (returned == 1)
        m_unread.append(&byte, got);
    ::fcntl(m_socket, F_SETFL, flags);
    return quiet;
}

int statusOf(const std::string& text)
{
    // Text shorter than "HTTP/1.1 " compares unequal and gives 0; otherwise atoi reads the digits
    // of the status code up to the next space.
    if (text.compare(0, 9, "HTTP/1.1 ") != 0)
        return 0;
    return std::atoi(text.c_str() + 9);
}

std::string bodyOf(const std::string& text)
{
    // Looks up the first blank line and the first Content-Length anywhere in `text`; substr
    // returns fewer bytes when fewer have arrived.
    const std::size_t headEnd = text.find("\r\n\r\n");
    const std::size_t lengthAt = text.find("Content-Length: ");
    if (headEnd == std::string::npos || lengthAt == std::string::npos)
        return {};
    return text.substr(headEnd + 4, std::strtoul(text.c_str() + lengthAt + 16, nullptr, 10));
}
