// Mail leaves the request threads: the queue takes mails at once while its
// delivery is stuck, delivers them in order once it moves, and refuses more
// than it can hold. With a relay that accepts and never answers, the real
// server answers registrations and ConnectivityCheck while the relay still
// holds the connection.

#include "JsonWire.h"
#include "KeyServerApp.h"
#include "KeyServerHarness.h"
#include "MailQueue.h"
#include "ServerLog.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace keyserver {
namespace {

// A mailer whose deliveries wait until the gate opens.
class GatedMailer : public Mailer
{
public:
    bool send(const std::string& to, const std::string&, const std::string&) override
    {
        std::unique_lock lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        delivered.push_back(to);
        m_changed.notify_all();
        return true;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitEntered(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_entered >= count; });
    }
    bool waitDelivered(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return delivered.size() >= count; });
    }

    std::vector<std::string> delivered;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

TEST(MailQueue, TakesMailsAtOnceWhileDeliveryIsStuckAndDeliversThemInOrder)
{
    std::ostringstream logText;
    ServerLog log(logText);
    GatedMailer gate;
    {
        MailQueue queue(gate, &log, 4);
        ASSERT_TRUE(queue.send("m0@example.org", "s", "b"));
        ASSERT_TRUE(gate.waitEntered(1)); // the worker is stuck on the first
        for (int i = 1; i <= 4; ++i)
            EXPECT_TRUE(queue.send("m" + std::to_string(i) + "@example.org", "s", "b")) << i;
        EXPECT_EQ(queue.pending(), 5u);
        EXPECT_FALSE(queue.send("m5@example.org", "s", "b")) << "over the capacity";
        EXPECT_NE(logText.str().find("mail to m5@example.org not sent"), std::string::npos) << logText.str();
        gate.open();
        ASSERT_TRUE(gate.waitDelivered(5));
    }
    const std::vector<std::string> expected = { "m0@example.org", "m1@example.org", "m2@example.org", "m3@example.org",
        "m4@example.org" };
    EXPECT_EQ(gate.delivered, expected);
}

// Accepts connections and never says a word until closeAll().
class SilentRelay
{
public:
    SilentRelay()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 16);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~SilentRelay() { closeAll(); }
    int port() const { return m_port; }
    // True while every accepted connection is still open on the client's side.
    bool noClientGaveUp()
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_connections) {
            pollfd state{ fd, POLLIN, 0 };
            if (::poll(&state, 1, 0) > 0)
                return false; // end of file or a reset: the client gave up waiting
        }
        return true;
    }
    std::size_t accepted()
    {
        std::lock_guard lock(m_mutex);
        return m_connections.size();
    }
    void closeAll()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        for (int fd : m_connections)
            ::close(fd);
        m_connections.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd waiting{ m_listener, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) != 1)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(m_mutex);
            if (fd >= 0)
                m_connections.push_back(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_connections;
};

class SilentRelayTest : public AvTempHome
{
};

TEST_F(SilentRelayTest, RequestsAreAnsweredWhileTheRelayHoldsTheMail)
{
    SilentRelay relay;
    ServerOptions options;
    options.listenHost = "127.0.0.1";
    options.dataDir = home() + "/server";
    options.smtpUrl = "smtp://127.0.0.1:" + std::to_string(relay.port());
    std::ostringstream output;
    auto app = std::make_unique<KeyServerApp>(options, output, testPolicy());
    ASSERT_TRUE(app->start()) << output.str();
    std::thread serving([&] { app->serve(); });

    auto post = [&](const Json::Value& request) {
        httplib::SSLClient client("127.0.0.1", app->port());
        client.set_ca_cert_path(app->caFile().c_str());
        client.enable_server_certificate_verification(true);
        auto answer = client.Post("/keyrequest.aspx", JsonWire::write(request), "application/octet-stream");
        Json::Value value;
        return answer && JsonWire::parse(answer->body, value) ? value["Result"].asString() : std::string();
    };
    std::vector<std::future<std::string>> registrations;
    for (int i = 0; i < 8; ++i)
        registrations.push_back(std::async(std::launch::async, [&, i] {
            return post(makeRequest("RegisterUser3", { { "EMail", "wait" + std::to_string(i) + "@example.org" } }));
        }));
    for (auto& registration : registrations)
        EXPECT_EQ(registration.get(), "OK");
    EXPECT_EQ(post(makeRequest("ConnectivityCheck")), "OK");
    EXPECT_GE(relay.accepted(), 1u) << "the first mail is on its way to the relay";
    EXPECT_TRUE(relay.noClientGaveUp()) << "answers came before the mail delivery gave up";

    relay.closeAll();
    app->stop();
    serving.join();
    app.reset();
}

} // namespace
} // namespace keyserver
