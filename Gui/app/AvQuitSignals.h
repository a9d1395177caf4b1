#pragma once

// AvQuitSignals: turns SIGTERM and SIGHUP (a kill, or the session ending
// under the program) into an ordinary quit. A signal handler may do almost
// nothing safely, so it only writes one byte into a pipe; the pipe's notifier
// then reports `received` from the event loop, where the normal quit path
// writes edits back and empties the editing cache.

#include <QObject>

#include <memory>
#include <signal.h>

class QSocketNotifier;

class AvQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit AvQuitSignals(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~AvQuitSignals() override;

signals:
    void received();

private:
    static void handle(int signalNumber);
    void readPipe();

    int m_pipe[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_oldTerm = {};
    struct sigaction m_oldHup = {};
};
