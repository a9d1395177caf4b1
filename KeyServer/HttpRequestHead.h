#pragma once

// The head of one HTTP/1.x request (request line and header lines up to the
// empty line), checked against hard limits while it is still arriving, so a
// client can never make the server hold more than a few KiB of head: too many
// or too large header lines (431), an overlong target (414), a declared body
// over the limit (413), Transfer-Encoding instead of a length (411), and
// anything ambiguous or malformed (400: two Content-Length headers, a NUL
// byte, folded lines, a bad request line) are refused before a body byte is
// read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace keyserver {

struct HeadLimits
{
    std::size_t maxHeadBytes = 8 * 1024; // request line, header lines and the empty line
    std::size_t maxHeaderCount = 64;
    std::size_t maxTargetBytes = 2048;
    std::size_t maxBodyBytes = 1024 * 1024;
};

class HttpRequestHead
{
public:
    enum class Scan { Incomplete, Complete, Refused };

    // Looks at the bytes received so far (the head starts at the first byte).
    // Complete: the head is parsed and headBytes() long; Refused: status()
    // tells why; Incomplete: more bytes are needed and allowed.
    Scan scan(std::string_view received, const HeadLimits& limits);

    int status() const { return m_status; }
    std::size_t headBytes() const { return m_headBytes; }
    const std::string& method() const { return m_method; }
    // The target without its query string.
    const std::string& path() const { return m_path; }
    std::uint64_t contentLength() const { return m_contentLength; }
    bool keepAlive() const { return m_keepAlive; }
    bool expectsContinue() const { return m_expectsContinue; }

private:
    Scan refuse(int status);
    Scan scanIncomplete(std::string_view received, const HeadLimits& limits);
    bool parseRequestLine(std::string_view line, const HeadLimits& limits);
    bool parseHeader(std::string_view line, const HeadLimits& limits);

    int m_status = 0;
    std::size_t m_headBytes = 0;
    std::string m_method;
    std::string m_path;
    bool m_http10 = false;
    std::uint64_t m_contentLength = 0;
    bool m_hasContentLength = false;
    bool m_keepAlive = true;
    bool m_connectionKeepAlive = false;
    bool m_connectionClose = false;
    bool m_expectsContinue = false;
};

} // namespace keyserver
