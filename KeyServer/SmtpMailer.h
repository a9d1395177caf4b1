#pragma once

// Mail delivery through an SMTP server with libcurl, e.g.
// "smtps://user:secret@mail.example.org:465" or "smtp://127.0.0.1:2525"
// (STARTTLS is used when the server offers it). One connection per mail;
// each delivery and failure is logged without the URL's credentials.

#include "Mailer.h"

#include <string>

namespace keyserver {

class ServerLog;

class SmtpMailer : public Mailer
{
public:
    // `log` may be null.
    SmtpMailer(std::string url, std::string fromAddress, ServerLog* log);

    bool send(const std::string& to, const std::string& subject, const std::string& body) override;

    // The URL without user name and password, for logs.
    static std::string withoutCredentials(const std::string& url);

private:
    std::string m_url;
    std::string m_from;
    ServerLog* m_log;
};

} // namespace keyserver
