#pragma once

// Removes what nobody will use again, at start and then on a schedule on its
// own thread: codes expired for longer than they are kept to answer a late
// entry with "expired", accounts that were registered but never
// verified (after a lifetime, and only once no code could still verify
// them), and outbox mail files past their age. Without it every refused or
// abandoned registration stayed forever. Each sweep that removed something
// is logged with the counts.

#include "AccountStore.h"
#include "Clock.h"
#include "ServerPolicy.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace keyserver {

class ServerLog;

class Housekeeping
{
public:
    // `outboxFolder` may be empty (mail goes elsewhere); `log` may be null.
    Housekeeping(
        AccountStore& store, std::string outboxFolder, const Clock& clock, const ServerPolicy& policy, ServerLog* log);
    ~Housekeeping();

    Housekeeping(const Housekeeping&) = delete;
    Housekeeping& operator=(const Housekeeping&) = delete;

    // One sweep now, on the calling thread.
    void sweep();
    // Sweeps now and then every interval until stop() or destruction.
    void start();
    void stop();

private:
    std::size_t sweepOutbox();

    AccountStore& m_store;
    std::string m_outboxFolder;
    const Clock& m_clock;
    ServerPolicy m_policy;
    ServerLog* m_log;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace keyserver
