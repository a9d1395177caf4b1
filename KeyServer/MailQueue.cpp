/*
 * Hands mails to a slower mailer on a worker thread that the constructor starts. send() appends to
 * m_waiting under the mutex and signals. The worker takes mails oldest first and delivers each one
 * with the mutex released. The destructor sets m_stopping, joins the worker after any delivery in
 * progress, and logs the mails still waiting.
 */
#include "MailQueue.h"

#include "ServerLog.h"

namespace keyserver {

MailQueue::MailQueue(Mailer& delivery, ServerLog* log, std::size_t capacity)
    : m_delivery(delivery)
    , m_log(log)
    , m_capacity(capacity)
{
    m_worker = std::thread([this] { deliverLoop(); });
}

MailQueue::~MailQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_worker.join();
    for (const Mail& mail : m_waiting) {
        if (m_log)
            m_log->write("mail to " + mail.to + " not sent: the server stopped first");
    }
}

bool MailQueue::send(const std::string& to, const std::string& subject, const std::string& body)
{
    {
        std::lock_guard lock(m_mutex);
        // After stopping begins, mails are also refused, with the same log text as for a full
        // queue.
        if (m_stopping || m_waiting.size() >= m_capacity) {
            if (m_log)
                m_log->write("mail to " + to + " not sent: " + std::to_string(m_capacity) + " mails wait already");
            return false;
        }
        m_waiting.push_back({ to, subject, body });
    }
    m_changed.notify_one();
    return true;
}

std::size_t MailQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size() + (m_delivering ? 1 : 0);
}

void MailQueue::deliverLoop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        // Stopping is checked before the waiting mails, so mails still queued are dropped rather
        // than delivered.
        if (m_stopping)
            return;
        Mail mail = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_delivering = true;
        // Unlocking keeps send() from waiting on the relay; m_delivering lets pending() count the
        // mail in flight.
        lock.unlock();
        // The mailer logs each delivery and failure itself.
        m_delivery.send(mail.to, mail.subject, mail.body);
        lock.lock();
        m_delivering = false;
    }
}

} // namespace keyserver
