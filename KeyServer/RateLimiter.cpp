/*
 * Keeps, for each key, a deque of event times in a hash map guarded by one mutex, which every
 * public method takes, so each call sees and changes a key's events as a whole. Expired times are
 * dropped lazily from the front whenever a key is read or written. New events are only appended at
 * the back. Keys left with no events are erased by a sweep that runs after every 1024 recorded
 * events rather than on each call.
 */
#include "RateLimiter.h"

namespace keyserver {

namespace {
// Idle keys are swept out now and then so that a stream of made-up names
// cannot grow the table without bound.
constexpr std::size_t kRecordsBetweenPrunes = 1024;
} // namespace

RateLimiter::RateLimiter(RateLimit limit, const Clock& clock)
    : m_limit(limit)
    , m_clock(clock)
{
}

bool RateLimiter::isBlocked(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto found = m_events.find(key);
    if (found == m_events.end())
        return false;
    dropExpired(found->second, m_clock.now());
    return static_cast<int>(found->second.size()) >= m_limit.maxEvents;
}

std::chrono::seconds RateLimiter::retryAfter(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto found = m_events.find(key);
    if (found == m_events.end())
        return std::chrono::seconds(0);
    const auto now = m_clock.now();
    dropExpired(found->second, now);
    if (static_cast<int>(found->second.size()) < m_limit.maxEvents)
        return std::chrono::seconds(0);
    // The front is the oldest of at most maxEvents kept times, so the key unblocks when that one
    // leaves the window: with a 900 s window and the oldest event 600.4 s old, 299.6 s is rounded
    // up to 300 so that retrying at the stated time is not still blocked.
    return std::chrono::ceil<std::chrono::seconds>(found->second.front() + m_limit.window - now);
}

bool RateLimiter::hasEvents(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto found = m_events.find(key);
    if (found == m_events.end())
        return false;
    dropExpired(found->second, m_clock.now());
    return !found->second.empty();
}

void RateLimiter::record(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    const auto now = m_clock.now();
    auto& events = m_events[key];
    dropExpired(events, now);
    events.push_back(now);
    // Only the newest maxEvents matter for the decision.
    while (static_cast<int>(events.size()) > m_limit.maxEvents)
        events.pop_front();
    if (++m_recordsSincePrune >= kRecordsBetweenPrunes)
        pruneIdleKeys(now);
}

bool RateLimiter::tryRecord(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    const auto now = m_clock.now();
    auto& events = m_events[key];
    dropExpired(events, now);
    // Testing and appending under the same lock is what keeps concurrent callers from passing the
    // limit together, which isBlocked followed by record cannot promise.
    if (static_cast<int>(events.size()) >= m_limit.maxEvents)
        return false;
    events.push_back(now);
    if (++m_recordsSincePrune >= kRecordsBetweenPrunes)
        pruneIdleKeys(now);
    return true;
}

void RateLimiter::forgetNewest(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto found = m_events.find(key);
    if (found != m_events.end() && !found->second.empty())
        found->second.pop_back();
}

void RateLimiter::clear(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_events.erase(key);
}

void RateLimiter::dropExpired(std::deque<Clock::TimePoint>& events, Clock::TimePoint now) const
{
    // An event exactly one window old already counts as gone, so with a 900 s window an event 900
    // s old no longer blocks.
    while (!events.empty() && now - events.front() >= m_limit.window)
        events.pop_front();
}

void RateLimiter::pruneIdleKeys(Clock::TimePoint now)
{
    m_recordsSincePrune = 0;
    for (auto it = m_events.begin(); it != m_events.end();) {
        dropExpired(it->second, now);
        // erase returns the following iterator, so the loop neither skips an entry nor touches an
        // erased one; a key with any event still inside the window is kept.
        it = it->second.empty() ? m_events.erase(it) : std::next(it);
    }
}

} // namespace keyserver
