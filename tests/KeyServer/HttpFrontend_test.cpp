// The HTTPS frontend against clients no HTTP library would be: floods of
// header lines, bodies declared far over the limit, pipelines, clients that
// stall in the handshake, the head or the body, and crowds from one address.
// Each is answered or cut off by the frontend's own limits while ordinary
// requests go on being served.

#include "CertificateAuthority.h"
#include "HttpFrontend.h"
#include "JsonWire.h"
#include "KeyServerHarness.h"
#include "RawTlsClient.h"
#include "ServerLog.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace keyserver {
namespace {

const std::string kCheck = "{\"Command\":\"ConnectivityCheck\"}";

std::string postOf(const std::string& body, const std::string& extraHeaders = "")
{
    return "POST /keyrequest.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n" + extraHeaders + "\r\n" + body;
}

class HttpFrontendTest : public AvTempHome
{
protected:
    void start(FrontendConfig config)
    {
        harness = std::make_unique<KeyServerHarness>(home());
        CertificateAuthority authority(home() + "/tls");
        std::string error;
        ASSERT_TRUE(authority.ensureServerCertificate("127.0.0.1", error)) << error;
        config.certificateFile = authority.serverCertificatePath();
        config.keyFile = authority.serverKeyPath();
        frontend = std::make_unique<HttpFrontend>(harness->dispatcher(), log, config);
        ASSERT_TRUE(frontend->bind(error)) << error;
        serving = std::thread([this] { frontend->run(); });
    }
    void TearDown() override
    {
        if (frontend)
            frontend->stop();
        if (serving.joinable())
            serving.join();
        frontend.reset();
        harness.reset();
        AvTempHome::TearDown();
    }

    std::unique_ptr<RawTlsClient> connect(const std::string& source = "") const
    {
        auto client = std::make_unique<RawTlsClient>(frontend->port(), source);
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->handshake());
        return client;
    }

    // One ordinary request on a fresh connection: its "Result", or "" without an answer.
    std::string ordinaryResult(const std::string& source = "") const
    {
        auto client = connect(source);
        client->send(postOf(kCheck));
        const std::string answer = client->receiveAnswers(1);
        Json::Value value;
        return JsonWire::parse(bodyOf(answer), value) ? value["Result"].asString() : std::string();
    }

    std::ostringstream output;
    ServerLog log{ output };
    std::unique_ptr<KeyServerHarness> harness;
    std::unique_ptr<HttpFrontend> frontend;
    std::thread serving;
};

TEST_F(HttpFrontendTest, RefusalsComeBeforeTheRestIsReadAndCloseTheConnection)
{
    FrontendConfig config;
    config.lingerTimeout = std::chrono::milliseconds(300);
    start(config);
    std::string headerFlood = "POST /keyrequest.aspx HTTP/1.1\r\n";
    for (int i = 0; i < 100000; ++i)
        headerFlood += "X: y\r\n";
    struct Row
    {
        const char* name;
        std::string sent;
        int status;
    };
    const Row rows[] = {
        // The flood goes on after the refusal; the server reads only a bounded part of it.
        { "a hundred thousand header lines", headerFlood, 431 },
        { "a body declared at 2^63-1 bytes, never sent",
            "POST /keyrequest.aspx HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n", 413 },
        { "two Content-Length headers", postOf(kCheck, "Content-Length: 30\r\n"), 400 },
        { "a 20,000-byte path", "POST /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 414 },
        { "a NUL in a header", postOf(kCheck, std::string("X-A: \0\r\n", 8)), 400 },
        { "a chunked body", "POST /keyrequest.aspx HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411 },
    };
    for (const Row& row : rows) {
        auto client = connect();
        client->send(row.sent); // may fail part-way once the server has closed
        const std::string answer = client->receiveAll();
        EXPECT_EQ(statusOf(answer), row.status) << row.name << ": " << answer.substr(0, 200);
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << row.name;
        Json::Value body;
        ASSERT_TRUE(JsonWire::parse(bodyOf(answer), body)) << row.name;
        EXPECT_EQ(body["Result"].asString(), "Error") << row.name;
        EXPECT_EQ(ordinaryResult(), "OK") << "after " << row.name;
    }
}

TEST_F(HttpFrontendTest, PipelinedRequestsAreAnsweredInOrder)
{
    start(FrontendConfig());
    auto client = connect();
    ASSERT_TRUE(client->send(postOf(kCheck, "Accept-Encoding: gzip, deflate, br\r\n")
        + postOf("{\"Command\":\"NoSuchCommand\"}") + postOf("not json")));
    const std::string answers = client->receiveAnswers(3);
    const std::size_t first = answers.find("\"Result\":\"OK\"");
    const std::size_t second = answers.find("UnknownCommand");
    const std::size_t third = answers.find("MalformedRequest");
    ASSERT_NE(first, std::string::npos) << answers;
    ASSERT_NE(second, std::string::npos) << answers;
    ASSERT_NE(third, std::string::npos) << answers;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(answers.find("Content-Encoding"), std::string::npos) << "answers are never compressed";
}

// With a single worker and every kind of stalled client holding a
// connection, an ordinary request is still answered at once: stalled clients
// wait in the event loop, never on a worker. The stalled ones are still open
// when the ordinary answer comes (their deadlines are far away), so nothing
// here depends on them being cut off first.
TEST_F(HttpFrontendTest, StalledClientsDoNotHoldTheWorkers)
{
    FrontendConfig config;
    config.workerThreads = 1;
    config.handshakeTimeout = std::chrono::seconds(60);
    config.headTimeout = std::chrono::seconds(60);
    config.requestTimeout = std::chrono::seconds(60);
    start(config);
    std::vector<std::unique_ptr<RawTlsClient>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(std::make_unique<RawTlsClient>(frontend->port())); // never says ClientHello
        stalled.push_back(connect());
        stalled.back()->send("POST /keyrequest.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // head never ends
        stalled.push_back(connect());
        stalled.back()->send("POST /keyrequest.aspx HTTP/1.1\r\nContent-Length: 1000\r\n\r\n{"); // body never ends
    }
    EXPECT_EQ(ordinaryResult(), "OK");
    for (const auto& client : stalled)
        EXPECT_TRUE(client->quietAndOpen());
}

// Deadlines are totals, not idle times: a client that sends a byte now and
// then is cut off in each phase all the same.
TEST_F(HttpFrontendTest, TricklingClientsAreCutOffAtEachPhasesTotalDeadline)
{
    FrontendConfig config;
    config.handshakeTimeout = std::chrono::milliseconds(300);
    config.headTimeout = std::chrono::milliseconds(300);
    config.requestTimeout = std::chrono::milliseconds(500);
    start(config);

    auto silent = std::make_unique<RawTlsClient>(frontend->port());
    EXPECT_TRUE(silent->closedByServer()) << "a connection that never starts TLS";

    const std::string head =
        "POST /keyrequest.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(2000, 'a') + "\r\n\r\n";
    const std::string withBody = postOf(std::string(2000, ' ') + kCheck);
    for (const std::string* request : { &head, &withBody }) {
        auto client = connect();
        std::string answer;
        // One byte every 10 ms would take 20 s for the whole request.
        for (char byte : *request) {
            if (!client->send(std::string(1, byte)) || !client->quietAndOpen())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        answer = client->receiveAll();
        EXPECT_EQ(statusOf(answer), 408) << answer.substr(0, 200);
    }
}

TEST_F(HttpFrontendTest, ConnectionsAreCappedPerAddressNotForOthers)
{
    FrontendConfig config;
    config.maxConnectionsPerAddress = 4;
    start(config);
    std::vector<std::unique_ptr<RawTlsClient>> crowd;
    for (int i = 0; i < 4; ++i)
        crowd.push_back(connect("127.0.0.2"));
    RawTlsClient oneTooMany(frontend->port(), "127.0.0.2");
    EXPECT_FALSE(oneTooMany.connected() && oneTooMany.handshake()) << "the fifth from the same address";
    EXPECT_EQ(ordinaryResult("127.0.0.3"), "OK") << "another address is served";
    crowd.pop_back();
    bool servedAgain = false;
    for (int attempt = 0; attempt < 50 && !servedAgain; ++attempt) // the close reaches the server asynchronously
        servedAgain = ordinaryResult("127.0.0.2") == "OK";
    EXPECT_TRUE(servedAgain) << "a freed place is given again";
}

TEST_F(HttpFrontendTest, Tls12OffersOnlyForwardSecretAeadSuites)
{
    start(FrontendConfig());
    for (const char* weak : { "AES128-SHA", "AES256-GCM-SHA384", "ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA384",
             "DHE-RSA-AES128-GCM-SHA256" }) {
        RawTlsClient client(frontend->port());
        EXPECT_FALSE(client.handshake(weak)) << weak;
    }
    for (const char* strong : { "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305" }) {
        RawTlsClient client(frontend->port());
        EXPECT_TRUE(client.handshake(strong)) << strong;
    }
}

} // namespace
} // namespace keyserver
