/*
 * Checks and parses the head of one HTTP/1.x request while its bytes are still arriving. scan() is
 * given every byte received so far and finds the empty line that ends the head. Until that line
 * arrives, scanIncomplete() applies the size, line-count and target limits, so the buffer stops
 * growing early. Once the head is complete, parseRequestLine() and then parseHeader() for each
 * line fill the fields, and every failure records its status through refuse(). The getters mean
 * something only after scan() has returned Complete.
 */
#include "HttpRequestHead.h"

#include <algorithm>
#include <cctype>

namespace keyserver {

namespace {

// Room for the method, the two spaces and the version around the target.
constexpr std::size_t kRequestLineOverhead = 32;

// Compares ASCII letters without regard to case, so "content-length" matches "Content-Length"; the
// cast to unsigned char keeps tolower away from negative values.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Letters, digits and the listed punctuation are the only characters allowed in a method or a
// header name.
bool isTokenChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// The position just past the empty line that ends the head, or npos.
std::size_t endOfHead(std::string_view received)
{
    // A line that is empty or holds only "\r" ends the head, so bare LF endings are accepted too;
    // lineStart > 0 keeps a leading empty line from counting. Example: "GET / HTTP/1.1\r\n\r\n"
    // has its second line at 16..17 with length 1, so 18 is returned.
    std::size_t lineStart = 0;
    while (lineStart < received.size()) {
        const std::size_t newline = received.find('\n', lineStart);
        if (newline == std::string_view::npos)
            return std::string_view::npos;
        const std::size_t length = newline - lineStart;
        if (lineStart > 0 && (length == 0 || (length == 1 && received[lineStart] == '\r')))
            return newline + 1;
        lineStart = newline + 1;
    }
    return std::string_view::npos;
}

std::string_view withoutCr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

// Returns Refused, so callers can write `return refuse(...)`; the bool helpers call it and then
// return false.
HttpRequestHead::Scan HttpRequestHead::refuse(int status)
{
    m_status = status;
    return Scan::Refused;
}

HttpRequestHead::Scan HttpRequestHead::scanIncomplete(std::string_view received, const HeadLimits& limits)
{
    // The first line is checked before the total size, so an overlong request line gets 414 rather
    // than 431. With the defaults, 2080 bytes without a newline already refuse. Up to
    // maxHeaderCount + 1 newlines (the request line and 64 headers) may wait for the empty line.
    const std::size_t firstNewline = received.find('\n');
    const std::size_t firstLine = firstNewline == std::string_view::npos ? received.size() : firstNewline;
    if (firstLine > limits.maxTargetBytes + kRequestLineOverhead)
        return refuse(414);
    if (received.size() > limits.maxHeadBytes)
        return refuse(431);
    const auto lines = static_cast<std::size_t>(std::count(received.begin(), received.end(), '\n'));
    if (lines > limits.maxHeaderCount + 1)
        return refuse(431);
    return Scan::Incomplete;
}

HttpRequestHead::Scan HttpRequestHead::scan(std::string_view received, const HeadLimits& limits)
{
    const std::size_t end = endOfHead(received);
    // Before the end of the head is found, substr(0, npos) is the whole buffer, so any NUL
    // refuses; once the end is found, only head bytes are checked, never body bytes.
    if (received.substr(0, end).find('\0') != std::string_view::npos)
        return refuse(400);
    if (end == std::string_view::npos)
        return scanIncomplete(received, limits);
    if (end > limits.maxHeadBytes)
        return scanIncomplete(received.substr(0, end), limits); // refuses: the head is over the limit
    std::string_view head = received.substr(0, end);
    const std::size_t firstNewline = head.find('\n');
    // firstNewline always exists here, because endOfHead() found at least two lines.
    if (!parseRequestLine(withoutCr(head.substr(0, firstNewline)), limits))
        return Scan::Refused;
    std::size_t lineStart = firstNewline + 1;
    std::size_t headerCount = 0;
    // The loop always ends at the empty line that endOfHead() found. The count is raised before
    // parsing, so header number 65 gets 431 under the defaults.
    while (true) {
        const std::size_t newline = head.find('\n', lineStart);
        const std::string_view line = withoutCr(head.substr(lineStart, newline - lineStart));
        if (line.empty())
            break;
        if (++headerCount > limits.maxHeaderCount)
            return refuse(431);
        if (!parseHeader(line, limits))
            return Scan::Refused;
        lineStart = newline + 1;
    }
    // HTTP/1.0 closes unless "keep-alive" was asked for and "close" was not; HTTP/1.1 stays open
    // unless "close" was sent. "close" wins whenever both appear.
    if (m_http10)
        m_keepAlive = m_connectionKeepAlive && !m_connectionClose;
    else
        m_keepAlive = !m_connectionClose;
    m_headBytes = end;
    return Scan::Complete;
}

bool HttpRequestHead::parseRequestLine(std::string_view line, const HeadLimits& limits)
{
    // Splitting at the first and the last space puts everything in between into the target, and a
    // target that holds a space is then refused below. A line with only one space gets 414 when it
    // is longer than the target limit, and 400 otherwise.
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) {
        refuse(line.size() > limits.maxTargetBytes ? 414 : 400);
        return false;
    }
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (target.size() > limits.maxTargetBytes) {
        refuse(414);
        return false;
    }
    if (!isToken(method) || target.empty() || target.front() != '/'
        || target.find_first_of(" \t\r") != std::string_view::npos) {
        refuse(400);
        return false;
    }
    if (version == "HTTP/1.0")
        m_http10 = true;
    else if (version != "HTTP/1.1") {
        // For example "HTTP/2.0" gets 505, while "FOO/1.1" gets 400.
        refuse(version.substr(0, 5) == "HTTP/" ? 505 : 400);
        return false;
    }
    m_method = std::string(method);
    // "/keyrequest.aspx?a=1" becomes "/keyrequest.aspx".
    m_path = std::string(target.substr(0, target.find('?')));
    return true;
}

bool HttpRequestHead::parseHeader(std::string_view line, const HeadLimits& limits)
{
    const std::size_t colon = line.find(':');
    // A line that starts with white space continues the previous one (an
    // obsolete form that lets two parsers disagree), and no space may stand
    // between a name and its colon.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
        refuse(400);
        return false;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    // A second Content-Length is refused even when its value is the same. Only digits are
    // accepted, so a sign, a space inside the value or an empty value all give 400.
    if (equalsIgnoringCase(name, "Content-Length")) {
        if (m_hasContentLength || value.empty()
            || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            refuse(400);
            return false;
        }
        m_hasContentLength = true;
        // Leading zeros aside, more digits than the limit has means over it.
        const std::string_view digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
        if (digits.size() > 18) {
            refuse(413);
            return false;
        }
        m_contentLength = std::stoull(std::string(digits.empty() ? "0" : digits));
        if (m_contentLength > limits.maxBodyBytes) {
            refuse(413);
            return false;
        }
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
        // Any Transfer-Encoding, whatever its value, is refused; a body is accepted only with
        // Content-Length.
        refuse(411);
        return false;
    } else if (equalsIgnoringCase(name, "Connection")) {
        // Walks a comma-separated list; `<=` still visits an empty value or a trailing empty
        // option once. "keep-alive, Close" sets both flags, across any number of Connection
        // headers.
        std::size_t start = 0;
        while (start <= value.size()) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            const std::string_view option = trimmed(value.substr(start, comma - start));
            m_connectionClose = m_connectionClose || equalsIgnoringCase(option, "close");
            m_connectionKeepAlive = m_connectionKeepAlive || equalsIgnoringCase(option, "keep-alive");
            start = comma + 1;
        }
    } else if (equalsIgnoringCase(name, "Expect")) {
        // Each Expect header overwrites the flag, so the last one decides; headers not named here
        // are ignored.
        m_expectsContinue = equalsIgnoringCase(value, "100-continue");
    }
    return true;
}

} // namespace keyserver
