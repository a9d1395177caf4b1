#pragma once

// A TLS client on a plain socket for tests that must send what no HTTP
// library would: a head that never ends, two Content-Length headers, a
// pipeline of requests in one write, bytes one at a time. The server's
// certificate is not checked (the tests aim at the server's parsing, not at
// trust). A connection may also stay a bare TCP connection that never starts
// TLS.

#include <openssl/ssl.h>

#include <string>
#include <string_view>

class RawTlsClient
{
public:
    // Connects to 127.0.0.1:port, from `sourceAddress` when given.
    explicit RawTlsClient(int port, const std::string& sourceAddress = "");
    ~RawTlsClient();

    RawTlsClient(const RawTlsClient&) = delete;
    RawTlsClient& operator=(const RawTlsClient&) = delete;

    bool connected() const { return m_socket >= 0; }
    // Handshake limited to TLS 1.2 with the given OpenSSL cipher list when
    // `tls12Ciphers` is not empty; false when the server refuses it.
    bool handshake(const std::string& tls12Ciphers = "");
    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes);
    // Everything until the server closes, or until `maxBytes`; waits at most
    // `seconds` (a safety net, not a measurement).
    std::string receiveAll(std::size_t maxBytes = 1 << 20, int seconds = 20);
    // Reads until `count` complete answers with Content-Length are in.
    std::string receiveAnswers(int count, int seconds = 20);
    // True when the server closed the connection (or never accepted it).
    bool closedByServer(int seconds = 20);
    // True when nothing arrived and the connection is still open right now
    // (what did arrive is kept for the next receive).
    bool quietAndOpen();

private:
    bool waitReadable(int milliseconds);

    int m_socket = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    std::string m_unread; // taken in by quietAndOpen()
};

// The status of the first answer in `text`, 0 when there is none.
int statusOf(const std::string& text);
// The body of the first answer in `text`.
std::string bodyOf(const std::string& text);
