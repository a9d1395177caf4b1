#include "app/AvSingleInstance.h"

#include "settings/AvGlobalLibSettings.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// Long enough for a busy desktop, short enough that a hung first program
// does not keep the second from starting for long.
constexpr int kHandOverTimeoutMs = 3000;

} // namespace

AvSingleInstance::AvSingleInstance(QString socketPath)
    : m_socketPath(std::move(socketPath))
{
}

AvSingleInstance::~AvSingleInstance() = default;

QString AvSingleInstance::defaultSocketPath()
{
    return QFile::decodeName(AvGlobalLibSettings::instance().dataFolderPath().c_str()) + QStringLiteral(".instance");
}

bool AvSingleInstance::handOver(const QString& file, const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kHandOverTimeoutMs))
        return false;
    socket.write(file.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(kHandOverTimeoutMs))
        return false;
    // The running program answers once it has the file.
    return socket.waitForReadyRead(kHandOverTimeoutMs) && socket.readAll().startsWith("OK");
}

bool AvSingleInstance::listen()
{
    if (handOver(QString(), m_socketPath))
        return false;
    // Nobody answered: whatever socket file is there is left from a program
    // that is gone.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &AvSingleInstance::readConnection);
    return true;
}

void AvSingleInstance::readConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QString file = QString::fromUtf8(socket->readLine()).chopped(1);
            socket->write("OK\n");
            socket->flush();
            emit fileReceived(file);
        });
    }
}
