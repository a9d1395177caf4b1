#include "Housekeeping.h"

#include "ServerLog.h"

#include <filesystem>
#include <system_error>

namespace keyserver {

namespace {

std::int64_t secondsSinceEpoch(Clock::TimePoint time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

} // namespace

Housekeeping::Housekeeping(
    AccountStore& store, std::string outboxFolder, const Clock& clock, const ServerPolicy& policy, ServerLog* log)
    : m_store(store)
    , m_outboxFolder(std::move(outboxFolder))
    , m_clock(clock)
    , m_policy(policy)
    , m_log(log)
{
}

Housekeeping::~Housekeeping()
{
    stop();
}

void Housekeeping::sweep()
{
    const Clock::TimePoint now = m_clock.now();
    std::int64_t codes = 0;
    std::int64_t accounts = 0;
    const AccountStore::Status removed =
        m_store.removeExpired(secondsSinceEpoch(now), secondsSinceEpoch(now - m_policy.expiredCodeRetention),
            secondsSinceEpoch(now - m_policy.unverifiedAccountLifetime), codes, accounts);
    const std::size_t mails = sweepOutbox();
    if (!m_log)
        return;
    if (removed != AccountStore::Status::Ok)
        m_log->write("housekeeping: cannot remove expired codes and accounts");
    else if (codes + accounts + static_cast<std::int64_t>(mails) > 0)
        m_log->write("housekeeping: removed " + std::to_string(codes) + " expired codes, " + std::to_string(accounts)
            + " accounts never verified, " + std::to_string(mails) + " old outbox mails");
}

// Only the server's own mail files (".eml", and staging files left by a
// crash), by their modification time.
std::size_t Housekeeping::sweepOutbox()
{
    if (m_outboxFolder.empty())
        return 0;
    namespace fs = std::filesystem;
    const auto cutoff = fs::file_time_type::clock::now() - m_policy.outboxFileLifetime;
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(m_outboxFolder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        const bool ours = path.extension() == ".eml" || name.find(".tmp") != std::string::npos;
        std::error_code ignored;
        if (ours && it->is_regular_file(ignored) && it->last_write_time(ignored) < cutoff && fs::remove(path, ignored))
            ++removed;
    }
    return removed;
}

void Housekeeping::start()
{
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            sweep();
            lock.lock();
            m_wake.wait_for(lock, m_policy.housekeepingInterval, [this] { return m_stopping; });
        }
    });
}

void Housekeeping::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace keyserver
