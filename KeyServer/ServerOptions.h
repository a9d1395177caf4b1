#pragma once

// The key server's command line:
//   ardentvault-keyserver --listen HOST:PORT --data-dir DIR
//                         [--cert FILE --key FILE] [--smtp-url URL] [--mail-from ADDRESS]
//                         [--smtp-allow-plain] [--new-ca]
//                         [--unverified-hours N] [--outbox-days N]
// Options take their value as the next argument or after "=". An IPv6 host
// is written in brackets ("[::1]:8443"); port 0 picks any free port.

#include <string>
#include <vector>

namespace keyserver {

struct ServerOptions
{
    std::string listenHost;
    int listenPort = 0;
    std::string dataDir;
    std::string certificateFile;
    std::string keyFile;
    std::string smtpUrl;
    std::string mailFrom = "keyserver@localhost.localdomain";
    // Make a new CA even though the database holds accounts (their clients
    // trusted the lost one and must be given the new ca.pem).
    bool newCa = false;
    // With an smtp:// URL, send even when the mail server offers no STARTTLS.
    bool smtpAllowPlainText = false;
    // Ages at which housekeeping removes accounts never verified and outbox
    // mails; 0 keeps the policy's default.
    int unverifiedHours = 0;
    int outboxDays = 0;
    bool showHelp = false;

    // False with a reason in `error` for a missing, unknown or malformed option.
    static bool parse(const std::vector<std::string>& arguments, ServerOptions& options, std::string& error);
    static std::string usage();
};

} // namespace keyserver
