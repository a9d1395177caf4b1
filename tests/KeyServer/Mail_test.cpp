// Mail as the server sends it: the RFC 5322 form, the outbox files, the
// code mails' text, and delivery over SMTP to a stand-in server on loopback.

#include "CodeMailer.h"
#include "MailMessage.h"
#include "OutboxMailer.h"
#include "ServerLog.h"
#include "SmtpMailer.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace keyserver;

namespace {

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MailMessage, DateIsInTheRfc5322FormWithEnglishNames)
{
    EXPECT_EQ(MailMessage::formatDate(std::chrono::system_clock::time_point{}), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(MailMessage::formatDate(std::chrono::system_clock::time_point{ std::chrono::seconds(1796972645) }),
        "Fri, 11 Dec 2026 07:04:05 +0000");
}

TEST(MailMessage, HeadersThenBodyWithCrlfLines)
{
    const MailMessage message("keys@example.org", "ann@example.org", "Subject line", "one\ntwo\r\n\nfour",
        std::chrono::system_clock::time_point{});
    const std::string text = message.toRfc5322();
    const std::string expectedStart = "Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"
                                      "From: <keys@example.org>\r\n"
                                      "To: <ann@example.org>\r\n"
                                      "Subject: Subject line\r\n"
                                      "Message-ID: "
        + message.messageId() + "\r\n";
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(std::regex_match(message.messageId(), std::regex("<[0-9a-f]{32}@example\\.org>")));
    EXPECT_NE(text.find("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
    const std::string body = text.substr(text.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, "one\r\ntwo\r\n\r\nfour\r\n");
    // No bare line feeds anywhere.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_EQ(text[i - 1], '\r') << i;
        }
    }
}

TEST(CodeMailer, TheCodeStandsAloneOnItsLine)
{
    for (CodePurpose purpose : { CodePurpose::Verification, CodePurpose::Recovery, CodePurpose::Reset }) {
        const std::string body = CodeMailer::bodyFor(purpose, "01234567", std::chrono::minutes(30));
        EXPECT_NE(body.find("\n\n01234567\n\n"), std::string::npos) << body;
        EXPECT_NE(body.find("30 minutes"), std::string::npos);
        EXPECT_FALSE(CodeMailer::subjectFor(purpose).empty());
    }
    EXPECT_NE(CodeMailer::bodyFor(CodePurpose::Verification, "1", std::chrono::hours(24)).find("24 hours"),
        std::string::npos);
}

class OutboxMailerTest : public AvTempHome
{
};

TEST_F(OutboxMailerTest, EachMailBecomesOneOwnerOnlyFile)
{
    std::ostringstream logText;
    ServerLog log(logText);
    const std::string folder = home() + "/outbox";
    OutboxMailer mailer(folder, "keys@example.org", &log);
    ASSERT_TRUE(mailer.send("ann@example.org", "First", "code:\n\n12345678\n"));
    ASSERT_TRUE(mailer.send("bob@example.org", "Second", "body"));

    const std::vector<std::string> files = filesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& name : files) {
        EXPECT_TRUE(std::regex_match(name, std::regex("\\d{8}T\\d{6}Z-\\d{6}-[0-9a-f]{8}\\.eml"))) << name;
        struct stat info
        {
        };
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    const std::string first = readWholeFile(folder + "/" + files[0]);
    EXPECT_NE(first.find("To: <ann@example.org>\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\n12345678\r\n"), std::string::npos);
    EXPECT_NE(readWholeFile(folder + "/" + files[1]).find("To: <bob@example.org>\r\n"), std::string::npos);
    EXPECT_NE(logText.str().find(files[0]), std::string::npos);
    EXPECT_EQ(logText.str().find("12345678"), std::string::npos) << "codes stay out of the log";
}

TEST_F(OutboxMailerTest, UnwritableFolderFailsTheSend)
{
    OutboxMailer mailer(home() + "/missing/parent/outbox", "keys@example.org", nullptr);
    EXPECT_FALSE(mailer.send("ann@example.org", "Subject", "body"));
}

// A minimal SMTP server on 127.0.0.1 that accepts one mail and keeps the
// envelope and the data. Every wait is bounded.
class LoopbackSmtpServer
{
public:
    LoopbackSmtpServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serveOne(); });
    }
    ~LoopbackSmtpServer()
    {
        finish();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // Waits for the session to end and returns what the client sent.
    const std::string& finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_transcript;
    }

private:
    bool readLine(int fd, std::string& line)
    {
        line.clear();
        char c;
        while (true) {
            pollfd waiting{ fd, POLLIN, 0 };
            if (::poll(&waiting, 1, 10000) != 1 || ::read(fd, &c, 1) != 1)
                return false;
            line += c;
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                return true;
        }
    }
    void reply(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

    void serveOne()
    {
        pollfd waiting{ m_listener, POLLIN, 0 };
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        reply(fd, "220 loopback ESMTP\r\n");
        std::string line;
        bool inData = false;
        while (readLine(fd, line)) {
            m_transcript += line;
            if (inData) {
                if (line == ".\r\n") {
                    inData = false;
                    reply(fd, "250 queued\r\n");
                }
                continue;
            }
            if (line.rfind("EHLO", 0) == 0)
                reply(fd, "250 loopback\r\n");
            else if (line.rfind("DATA", 0) == 0) {
                inData = true;
                reply(fd, "354 go on\r\n");
            } else if (line.rfind("QUIT", 0) == 0) {
                reply(fd, "221 bye\r\n");
                break;
            } else
                reply(fd, "250 ok\r\n");
        }
        ::close(fd);
    }

    int m_listener = -1;
    int m_port = 0;
    std::string m_transcript;
    std::thread m_thread;
};

TEST(SmtpMailer, HandsTheMailToTheSmtpServer)
{
    std::ostringstream logText;
    ServerLog log(logText);
    LoopbackSmtpServer smtp;
    SmtpMailer::Settings plainAllowed;
    plainAllowed.allowPlainText = true;
    SmtpMailer mailer(
        "smtp://user:secret@127.0.0.1:" + std::to_string(smtp.port()), "keys@example.org", &log, plainAllowed);
    const bool sent = mailer.send("ann@example.org", "Your code", "Hello,\n\n87654321\n\n.leading dot\n");
    const std::string transcript = smtp.finish();
    EXPECT_TRUE(sent) << logText.str();
    EXPECT_NE(transcript.find("MAIL FROM:<keys@example.org>"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("RCPT TO:<ann@example.org>"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\r\n87654321\r\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\r\n..leading dot\r\n"), std::string::npos) << "dot-stuffed";
    EXPECT_EQ(logText.str().find("secret"), std::string::npos) << logText.str();
    EXPECT_NE(logText.str().find("warning: mail to ann@example.org sent unencrypted through smtp://127.0.0.1:"),
        std::string::npos)
        << logText.str();
}

// The loopback server offers no STARTTLS: by default nothing is sent in clear.
TEST(SmtpMailer, WithoutStartTlsNothingGoesOutUnlessPlainTextIsAllowed)
{
    std::ostringstream logText;
    ServerLog log(logText);
    LoopbackSmtpServer smtp;
    SmtpMailer mailer("smtp://127.0.0.1:" + std::to_string(smtp.port()), "keys@example.org", &log, {});
    EXPECT_FALSE(mailer.send("ann@example.org", "Your code", "Hello,\n\n87654321\n"));
    const std::string transcript = smtp.finish();
    EXPECT_EQ(transcript.find("87654321"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("RCPT TO"), std::string::npos) << transcript;
    EXPECT_NE(logText.str().find("mail to ann@example.org not sent"), std::string::npos) << logText.str();
}

TEST(SmtpMailer, UnreachableServerFailsTheSend)
{
    std::ostringstream logText;
    ServerLog log(logText);
    // Port 1 on loopback: nothing listens there.
    SmtpMailer mailer("smtp://127.0.0.1:1", "keys@example.org", &log, {});
    EXPECT_FALSE(mailer.send("ann@example.org", "Subject", "body"));
    EXPECT_NE(logText.str().find("not sent"), std::string::npos);
}

TEST(SmtpMailer, CredentialsAreCutFromTheUrlForLogs)
{
    EXPECT_EQ(SmtpMailer::withoutCredentials("smtps://me:pw@mail.example.org:465"), "smtps://mail.example.org:465");
    EXPECT_EQ(SmtpMailer::withoutCredentials("smtp://127.0.0.1:25/x@y"), "smtp://127.0.0.1:25/x@y");
}

} // namespace
