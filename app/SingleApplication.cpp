#include "app/SingleApplication.h"

#include "platform/PrivateFiles.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace {

// A message is a length-prefixed UTF-16 string; the answer is one byte.
constexpr char kAck = 0x06;
constexpr int kReadTimeoutMs = 2000;
// A running instance answers a connection at once; this only bounds a start.
constexpr int kProbeTimeoutMs = 1000;

const char kFallbackFolder[] = "Zettik-runtime";

// The folder for the lock and the socket: the user's runtime folder, else a
// folder of the user's own in the cache. Never the shared temp folder, where
// another user could plant a lock and a socket that answer for us. Empty when
// no private folder can be had.
QString runtimeFolder(const QString& given)
{
    QStringList candidates;
    const QString runtime = given.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : given;
    if (!runtime.isEmpty())
        candidates << runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        QDir().mkpath(cache);
        candidates << QDir(cache).absoluteFilePath(QLatin1String(kFallbackFolder));
    }
    for (const QString& dir : candidates) {
        QString error;
        if (ensurePrivateFolder(dir, &error))
            return dir;
        qWarning() << "SingleApplication: not using" << error;
    }
    return QString();
}

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv, const QString& appId, const QString& runtimeDir)
    : QApplication(argc, argv)
{
    const QString folder = runtimeFolder(runtimeDir);
    if (folder.isEmpty()) {
        // Better two instances than none: nothing else depends on being alone.
        m_lockProblem = QStringLiteral("no private folder for the instance lock; not checking for another instance");
        qWarning() << "SingleApplication:" << m_lockProblem;
        return;
    }
    const QDir dir(folder);
    m_socketPath = dir.absoluteFilePath(appId + QStringLiteral("-instance.sock"));
    // The lock is what decides who is first; a lock left by a crashed process is
    // recognised as stale by its process id and taken over.
    const QString lockPath = dir.absoluteFilePath(appId + QStringLiteral("-instance.lock"));
    m_lock = std::make_unique<QLockFile>(lockPath);
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        if (error == QLockFile::LockFailedError) {
            m_otherInstance = true;
            return;
        }
        // No lock can be made here at all (a full disk, a read-only folder):
        // that is no sign of another instance. Better two instances than
        // none, but the socket still finds one that started the same way.
        m_lockProblem = QStringLiteral("cannot make the instance lock %1 (%2); another instance may run unnoticed")
                            .arg(lockPath, error == QLockFile::PermissionError
                                               ? QStringLiteral("no permission")
                                               : QStringLiteral("it cannot be written: a full disk?"));
        qWarning() << "SingleApplication:" << m_lockProblem;
        if (otherInstanceAnswers()) {
            m_otherInstance = true;
            return;
        }
    }
    listen();
}

bool SingleApplication::otherInstanceAnswers() const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    return socket.waitForConnected(kProbeTimeoutMs);
}

void SingleApplication::listen()
{
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleApplication::onNewConnection);
    if (!m_server->listen(m_socketPath))
        qWarning() << "SingleApplication: cannot listen on" << m_socketPath << m_server->errorString();
}

SingleApplication::~SingleApplication()
{
    if (m_server)
        m_server->close();
}

bool SingleApplication::isRunning() const
{
    return m_otherInstance;
}

bool SingleApplication::sendMessage(const QString& message, int timeoutMs)
{
    if (!isRunning())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out << message;
    socket.write(block);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.read(1) == QByteArray(1, kAck);
}

void SingleApplication::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            QDataStream in(socket);
            in.startTransaction();
            QString message;
            in >> message;
            if (!in.commitTransaction())
                return; // wait for the rest of the message
            socket->write(QByteArray(1, kAck));
            socket->flush();
            emit messageReceived(message);
        });
        // A peer that never completes its message must not keep a socket open.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->disconnectFromServer(); });
    }
}
