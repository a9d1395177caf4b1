#pragma once

// Mail delivery through an SMTP server with libcurl, e.g.
// "smtps://user:secret@mail.example.org:465" or "smtp://mail.example.org:587".
// With smtp:// the session must switch to TLS with STARTTLS, unless plain
// text is allowed: then STARTTLS is used when offered, and a mail that went
// out without it is logged with a warning. Short time-outs for connecting
// and for each answer: a relay that stops answering fails the mail instead
// of holding it. One connection per mail; each delivery and failure is
// logged without the URL's credentials. Slow by nature: the server runs it
// behind a MailQueue.

#include "Mailer.h"

#include <atomic>
#include <string>

namespace keyserver {

class ServerLog;

class SmtpMailer : public Mailer
{
public:
    struct Settings
    {
        bool allowPlainText = false;
        long connectSeconds = 10;
        long answerSeconds = 20; // no byte from the relay for this long: give up
        long totalSeconds = 60;
    };

    // `log` may be null.
    SmtpMailer(std::string url, std::string fromAddress, ServerLog* log, Settings settings);

    bool send(const std::string& to, const std::string& subject, const std::string& body) override;

    // Ends a delivery in progress (within about a second) and fails every
    // later one: for a stop that must not wait for a silent relay.
    void cancel() { m_cancelled = true; }

    // The URL without user name and password, for logs.
    static std::string withoutCredentials(const std::string& url);

private:
    std::string m_url;
    std::string m_from;
    ServerLog* m_log;
    Settings m_settings;
    std::atomic<bool> m_cancelled{ false };
};

} // namespace keyserver
