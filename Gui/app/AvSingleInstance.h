#pragma once

// AvSingleInstance: one running program per user. The first start listens on
// a local socket in the user's data folder (only the user can reach it); a
// later start, typically the desktop opening a vaulted file, hands its file
// to the running program and exits instead of starting a second one, whose
// quit would empty the first one's editing cache. A socket left behind by a
// program that died is removed by the next start.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

class AvSingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit AvSingleInstance(QString socketPath = defaultSocketPath());
    ~AvSingleInstance() override;

    // The data folder's ".instance" socket.
    static QString defaultSocketPath();

    // Hands `file` (may be empty: just show yourself) to a running program.
    // True when one took it; false when none runs. Needs no event loop.
    static bool handOver(const QString& file, const QString& socketPath = defaultSocketPath());

    // Starts listening, removing a stale socket first. False when another
    // program listens or the socket cannot be made.
    bool listen();

signals:
    // A later start handed over this file (empty: it only asked to be shown).
    void fileReceived(const QString& file);

private:
    void readConnection();

    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
};
