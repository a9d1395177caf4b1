#pragma once

// Hands mails to a slow mailer (a mail server over the network) on its own
// worker thread, so that a relay that is slow or never answers delays only
// the mail, never the requests: send() only queues. The queue is bounded; a
// full queue refuses the mail (the caller answers that mail failed). Mails
// still queued when the queue is destroyed are logged as not sent.

#include "Mailer.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace keyserver {

class ServerLog;

class MailQueue : public Mailer
{
public:
    // `log` may be null.
    MailQueue(Mailer& delivery, ServerLog* log, std::size_t capacity = 1000);
    ~MailQueue() override;

    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // Queues the mail; false only when the queue is full.
    bool send(const std::string& to, const std::string& subject, const std::string& body) override;

    // Mails waiting or being delivered right now.
    std::size_t pending() const;

private:
    struct Mail
    {
        std::string to;
        std::string subject;
        std::string body;
    };

    void deliverLoop();

    Mailer& m_delivery;
    ServerLog* m_log;
    std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Mail> m_waiting;
    bool m_delivering = false;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace keyserver
