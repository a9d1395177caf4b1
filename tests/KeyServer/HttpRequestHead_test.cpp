// The request head is judged while it arrives: what is over a limit or
// ambiguous is refused with its status before any body byte is read.

#include "HttpRequestHead.h"

#include <gtest/gtest.h>

#include <string>

using keyserver::HeadLimits;
using keyserver::HttpRequestHead;

namespace {

HeadLimits smallLimits()
{
    HeadLimits limits;
    limits.maxHeadBytes = 1024;
    limits.maxHeaderCount = 8;
    limits.maxTargetBytes = 100;
    limits.maxBodyBytes = 4096;
    return limits;
}

std::string post(const std::string& headers)
{
    return "POST /keyrequest.aspx HTTP/1.1\r\nHost: a\r\n" + headers + "\r\n";
}

std::string manyHeaders(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-" + std::to_string(i) + ": y\r\n";
    return lines;
}

TEST(HttpRequestHead, RefusesWhatIsOverALimitOrAmbiguous)
{
    struct Row
    {
        const char* name;
        std::string received;
        int status;
    };
    const Row rows[] = {
        { "too many header lines, head unfinished", post(manyHeaders(20)).substr(0, 200), 431 },
        { "too many header lines, head complete", post(manyHeaders(9)), 431 },
        { "head over the byte limit, unfinished", post("X-Long: " + std::string(2000, 'a') + "\r\n").substr(0, 1500),
            431 },
        { "target over the limit, line unfinished", "POST /" + std::string(300, 'a'), 414 },
        { "target over the limit", "GET /" + std::string(150, 'a') + " HTTP/1.1\r\n\r\n", 414 },
        { "body declared over the limit", post("Content-Length: 4097\r\n"), 413 },
        { "body declared at the largest 64-bit value", post("Content-Length: 9223372036854775807\r\n"), 413 },
        { "body declared with forty digits", post("Content-Length: " + std::string(40, '9') + "\r\n"), 413 },
        { "two Content-Length headers", post("Content-Length: 5\r\nContent-Length: 5\r\n"), 400 },
        { "Content-Length that is not a number", post("Content-Length: 5, 6\r\n"), 400 },
        { "negative Content-Length", post("Content-Length: -1\r\n"), 400 },
        { "chunked body", post("Transfer-Encoding: chunked\r\n"), 411 },
        { "NUL in a header value", post(std::string("X-A: a\0b\r\n", 10)), 400 },
        { "NUL before the head is complete", std::string("POST /keyrequest.aspx HTTP/1.1\r\nX-A: \0", 39), 400 },
        { "folded header line", post("X-A: a\r\n b\r\n"), 400 },
        { "space before the colon", post("Content-Length : 5\r\n"), 400 },
        { "request line without version", "POST /keyrequest.aspx\r\n\r\n", 400 },
        { "target that is not a path", "POST keyrequest.aspx HTTP/1.1\r\n\r\n", 400 },
        { "unknown HTTP version", "POST / HTTP/2.0\r\n\r\n", 505 },
    };
    for (const Row& row : rows) {
        HttpRequestHead head;
        EXPECT_EQ(head.scan(row.received, smallLimits()), HttpRequestHead::Scan::Refused) << row.name;
        EXPECT_EQ(head.status(), row.status) << row.name;
    }
}

TEST(HttpRequestHead, ReadsAGoodHeadAndWaitsForAnUnfinishedOne)
{
    const std::string request = post("Content-Length: 12\r\nExpect: 100-continue\r\n") + "{\"Command\":1}";
    HttpRequestHead head;
    for (std::size_t cut : { std::size_t(0), std::size_t(10), request.find("\r\n\r\n") + 3 })
        EXPECT_EQ(HttpRequestHead().scan(request.substr(0, cut), smallLimits()), HttpRequestHead::Scan::Incomplete)
            << cut;
    ASSERT_EQ(head.scan(request, smallLimits()), HttpRequestHead::Scan::Complete);
    EXPECT_EQ(head.method(), "POST");
    EXPECT_EQ(head.path(), "/keyrequest.aspx");
    EXPECT_EQ(head.contentLength(), 12u);
    EXPECT_EQ(head.headBytes(), request.find("\r\n\r\n") + 4);
    EXPECT_TRUE(head.expectsContinue());
    EXPECT_TRUE(head.keepAlive());

    struct Row
    {
        std::string received;
        bool keepAlive;
    };
    const Row rows[] = {
        { "POST /a?x=1 HTTP/1.1\r\nConnection: close\r\n\r\n", false },
        { "POST /a HTTP/1.0\r\n\r\n", false },
        { "POST /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true },
        { "POST /a HTTP/1.1\nHost: a\n\n", true },
    };
    for (const Row& row : rows) {
        HttpRequestHead other;
        ASSERT_EQ(other.scan(row.received, smallLimits()), HttpRequestHead::Scan::Complete) << row.received;
        EXPECT_EQ(other.keepAlive(), row.keepAlive) << row.received;
        EXPECT_EQ(other.path(), "/a");
        EXPECT_EQ(other.contentLength(), 0u);
    }
}

} // namespace
