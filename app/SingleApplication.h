#pragma once

#include <QApplication>
#include <QLockFile>
#include <QString>

#include <memory>

class QLocalServer;

// A QApplication of which one instance runs per user. The first instance holds
// a lock file and listens on a local socket in the user's runtime folder; a
// later start finds the lock taken and hands its message to the first one.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    // `appId` names the lock and the socket; `runtimeDir` (tests only) replaces
    // the user's runtime folder.
    SingleApplication(int& argc, char** argv, const QString& appId, const QString& runtimeDir = QString());
    ~SingleApplication() override;

    // True when another instance of the same user owns the lock (or, when no
    // lock can be made, answers on the socket).
    bool isRunning() const;
    // Why this instance could not make sure it runs alone, for the log once
    // the log is there; empty when it could.
    QString lockProblem() const { return m_lockProblem; }

    // Delivers `message` to the running instance; true once it has been read
    // there, false when there is no other instance or it does not answer in time.
    bool sendMessage(const QString& message, int timeoutMs);

    QString socketPath() const { return m_socketPath; }

signals:
    void messageReceived(const QString& message);

private:
    void onNewConnection();
    void listen();
    bool otherInstanceAnswers() const;

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_otherInstance = false;
    QString m_lockProblem;
};
