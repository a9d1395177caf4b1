#pragma once

// One accepted TCP connection with its TLS session, both non-blocking. Owns
// the socket and the SSL object. The frontend's event loop drives the
// handshake and the reads; a worker writes the answer with a deadline.

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <string_view>

namespace keyserver {

class TlsConnection
{
public:
    enum class Io { Done, WantRead, WantWrite, Closed };

    TlsConnection(int socket, SSL_CTX* context);
    ~TlsConnection();

    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    bool valid() const { return m_ssl != nullptr; }
    int socket() const { return m_socket; }

    Io handshake();
    // Reads at most `capacity` bytes; `received` is set on Done.
    Io read(char* into, std::size_t capacity, std::size_t& received);
    // Writes everything, waiting for the socket at most until `deadline`.
    bool writeAll(std::string_view data, std::chrono::steady_clock::time_point deadline);
    // One attempt that never waits: for refusals to clients that may not read.
    void writeOnce(std::string_view data);

private:
    Io classify(int returned);

    int m_socket;
    SSL* m_ssl = nullptr;
};

} // namespace keyserver
