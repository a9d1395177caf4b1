/*
 * Builds and runs the whole server from its options. The constructor applies option overrides to
 * the policy. start() goes in dependency order: data folder, folder lock, database, certificate
 * (which needs the account count), mailer, dispatcher, frontend bind, then housekeeping. stop()
 * and serve() share m_stopMutex, so a stop that comes before the frontend exists is remembered and
 * serve() returns without running. The destructor stops the frontend, then housekeeping, then
 * cancels SMTP delivery, before the members are destroyed.
 */
#include "KeyServerApp.h"

#include "CertificateAuthority.h"
#include "MailQueue.h"
#include "OutboxMailer.h"
#include "SmtpMailer.h"

#include <filesystem>
#include <system_error>

namespace keyserver {

KeyServerApp::KeyServerApp(ServerOptions options, std::ostream& out, ServerPolicy policy)
    : m_options(std::move(options))
    , m_policy(policy)
    , m_out(out)
    , m_log(out)
{
    // Zero or negative option values keep the policy defaults; outboxDays 3 becomes 72 hours.
    if (m_options.unverifiedHours > 0)
        m_policy.unverifiedAccountLifetime = std::chrono::hours(m_options.unverifiedHours);
    if (m_options.outboxDays > 0)
        m_policy.outboxFileLifetime = std::chrono::hours(24 * m_options.outboxDays);
}

KeyServerApp::~KeyServerApp()
{
    stop();
    if (m_housekeeping)
        m_housekeeping->stop();
    // The mail queue's worker may be waiting on a relay that never answers.
    if (m_delivery)
        m_delivery->cancel();
}

std::string KeyServerApp::url() const
{
    return m_frontend ? m_frontend->url() : std::string();
}

int KeyServerApp::port() const
{
    return m_frontend ? m_frontend->port() : 0;
}

bool KeyServerApp::prepareCertificate(std::string& certificate, std::string& key, std::string& error)
{
    // A certificate given on the command line is used as it is, and m_caFile stays empty, which is
    // what caFile() reports.
    if (!m_options.certificateFile.empty()) {
        certificate = m_options.certificateFile;
        key = m_options.keyFile;
        return true;
    }
    // Accounts made under a CA belong to clients that trust it: a lost CA is
    // replaced only when asked to.
    std::int64_t accounts = 0;
    if (m_store->countAccounts(accounts) != AccountStore::Status::Ok) {
        error = "cannot read the database " + databasePath();
        return false;
    }
    CertificateAuthority authority(m_options.dataDir + "/tls");
    // The last argument is true only when the database holds no accounts or a new CA was asked
    // for.
    if (!authority.ensureServerCertificate(m_options.listenHost, error, accounts == 0 || m_options.newCa))
        return false;
    certificate = authority.serverCertificatePath();
    key = authority.serverKeyPath();
    m_caFile = authority.caCertificatePath();
    return true;
}

bool KeyServerApp::start()
{
    // A folder made here is for this user only; an existing one keeps its mode.
    std::error_code ignored;
    // create_directories returns true only when it made a folder, so only then are the permissions
    // replaced. Errors are ignored here; a folder that cannot be used shows up at the lock or when
    // the database is opened.
    if (std::filesystem::create_directories(m_options.dataDir, ignored))
        std::filesystem::permissions(
            m_options.dataDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ignored);

    std::string error;
    // The lock is taken before the database is opened, so a second server on the same folder stops
    // here.
    if (!m_folderLock.acquire(m_options.dataDir, error)) {
        m_log.write("cannot start: " + error);
        return false;
    }
    m_store = SqliteAccountStore::open(databasePath(), error);
    if (!m_store) {
        m_log.write("cannot start: " + error);
        return false;
    }
    m_store->setLog(&m_log);
    std::string certificate;
    std::string key;
    if (!prepareCertificate(certificate, key, error)) {
        m_log.write("cannot start: " + error);
        return false;
    }
    // Without an SMTP URL, mails go straight to outbox files. With one, the queue wraps the SMTP
    // mailer, which is also kept in m_delivery so the destructor can cancel it.
    if (m_options.smtpUrl.empty()) {
        m_mailer = std::make_unique<OutboxMailer>(outboxFolder(), m_options.mailFrom, &m_log);
    } else {
        // A mail server is slow at best; requests only queue their mails.
        SmtpMailer::Settings settings;
        settings.allowPlainText = m_options.smtpAllowPlainText;
        m_delivery = std::make_unique<SmtpMailer>(m_options.smtpUrl, m_options.mailFrom, &m_log, settings);
        m_mailer = std::make_unique<MailQueue>(*m_delivery, &m_log);
    }
    m_dispatcher = std::make_unique<CommandDispatcher>(*m_store, *m_mailer, m_clock, m_policy);

    FrontendConfig config;
    config.host = m_options.listenHost;
    config.port = m_options.listenPort;
    config.certificateFile = certificate;
    config.keyFile = key;
    config.maxBodyBytes = m_policy.maxBodyBytes;
    auto frontend = std::make_unique<HttpFrontend>(*m_dispatcher, m_log, config);
    if (!frontend->bind(error)) {
        m_log.write("cannot start: " + error);
        return false;
    }
    {
        // The frontend becomes visible to stop() only once it is bound, under the same mutex that
        // stop() takes.
        std::lock_guard lock(m_stopMutex);
        m_frontend = std::move(frontend);
    }
    m_housekeeping = std::make_unique<Housekeeping>(
        *m_store, m_options.smtpUrl.empty() ? outboxFolder() : std::string(), m_clock, m_policy, &m_log);
    m_housekeeping->start();
    if (!m_caFile.empty())
        m_out << "CA certificate: " << m_caFile << "\n";
    m_out << "Mail: "
          << (m_options.smtpUrl.empty() ? outboxFolder() + "/" : SmtpMailer::withoutCredentials(m_options.smtpUrl))
          << "\n";
    m_out << "Listening on " << m_frontend->url() << "\n";
    m_out.flush();
    return true;
}

void KeyServerApp::serve()
{
    {
        std::lock_guard lock(m_stopMutex);
        // A stop() that comes between this check and run() is still covered, because the
        // frontend's run() returns at once after stop().
        if (m_stopRequested || !m_frontend)
            return;
    }
    m_frontend->run();
    m_log.write("stopped");
}

void KeyServerApp::stop()
{
    std::lock_guard lock(m_stopMutex);
    m_stopRequested = true;
    if (m_frontend)
        m_frontend->stop();
}

} // namespace keyserver
