// The command line of ardentvault-keyserver.

#include "ServerOptions.h"

#include <gtest/gtest.h>

using namespace keyserver;

namespace {

// Options are accepted both as "--name value" and as "--name=value", and --listen is split into
// host and port.
TEST(ServerOptions, ParsesTheDocumentedForms)
{
    ServerOptions options;
    std::string error;
    ASSERT_TRUE(
        ServerOptions::parse({ "--listen", "127.0.0.1:8443", "--data-dir", "/srv/keys", "--cert", "c.pem",
                                 "--key=k.pem", "--smtp-url", "smtp://127.0.0.1:25", "--mail-from", "keys@example.org",
                                 "--smtp-allow-plain", "--new-ca", "--unverified-hours", "12", "--outbox-days=3" },
            options, error))
        << error;
    EXPECT_EQ(options.listenHost, "127.0.0.1");
    EXPECT_EQ(options.listenPort, 8443);
    EXPECT_EQ(options.dataDir, "/srv/keys");
    EXPECT_EQ(options.certificateFile, "c.pem");
    EXPECT_EQ(options.keyFile, "k.pem");
    EXPECT_EQ(options.smtpUrl, "smtp://127.0.0.1:25");
    EXPECT_EQ(options.mailFrom, "keys@example.org");
    EXPECT_TRUE(options.smtpAllowPlainText);
    EXPECT_TRUE(options.newCa);
    EXPECT_EQ(options.unverifiedHours, 12);
    EXPECT_EQ(options.outboxDays, 3);

    ServerOptions ipv6;
    // A bracketed IPv6 host loses its brackets, port 0 is accepted, and the two flags stay false
    // when they are absent.
    ASSERT_TRUE(ServerOptions::parse({ "--listen=[::1]:0", "--data-dir", "d" }, ipv6, error)) << error;
    EXPECT_EQ(ipv6.listenHost, "::1");
    EXPECT_EQ(ipv6.listenPort, 0);
    EXPECT_FALSE(ipv6.smtpAllowPlainText);
    EXPECT_FALSE(ipv6.newCa);
}

TEST(ServerOptions, RefusesIncompleteOrMalformedCommandLines)
{
    // Each row fails for one reason: nothing given, no --data-dir, no --listen, no port, a port
    // above 65535, a port with a letter, an unbracketed IPv6 host, an option without its value,
    // --cert without --key, a line break in the sender, an unknown option, zero hours, and a
    // number with a trailing letter.
    const std::vector<std::vector<std::string>> rows = {
        {},
        { "--listen", "127.0.0.1:8443" },
        { "--data-dir", "d" },
        { "--listen", "127.0.0.1", "--data-dir", "d" },
        { "--listen", "127.0.0.1:70000", "--data-dir", "d" },
        { "--listen", "127.0.0.1:84x", "--data-dir", "d" },
        { "--listen", "::1:8443", "--data-dir", "d" },
        { "--listen", "127.0.0.1:8443", "--data-dir" },
        { "--listen", "127.0.0.1:8443", "--data-dir", "d", "--cert", "c.pem" },
        { "--listen", "127.0.0.1:8443", "--data-dir", "d", "--mail-from", "x@y.org\r\nBcc: z@y.org" },
        { "--listen", "127.0.0.1:8443", "--data-dir", "d", "--verbose" },
        { "--listen", "127.0.0.1:8443", "--data-dir", "d", "--unverified-hours", "0" },
        { "--listen", "127.0.0.1:8443", "--data-dir", "d", "--outbox-days", "7d" },
    };
    for (const auto& arguments : rows) {
        ServerOptions options;
        std::string error;
        EXPECT_FALSE(ServerOptions::parse(arguments, options, error)) << testing::PrintToString(arguments);
        // Every refusal must also give an error message.
        EXPECT_FALSE(error.empty());
    }
}

TEST(ServerOptions, HelpNeedsNothingElse)
{
    ServerOptions options;
    std::string error;
    // --help alone parses, even though --listen and --data-dir are otherwise required.
    ASSERT_TRUE(ServerOptions::parse({ "--help" }, options, error));
    EXPECT_TRUE(options.showHelp);
    // The usage text must show the two required options together.
    EXPECT_NE(ServerOptions::usage().find("--listen HOST:PORT --data-dir DIR"), std::string::npos);
}

} // namespace
