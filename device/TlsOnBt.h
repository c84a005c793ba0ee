#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QTimer>

#include <memory>

// A TLS 1.2 session with a pre-shared key on top of another QIODevice (an
// RFCOMM client or a TCP socket). After a successful handshake the channel is
// itself a QIODevice carrying the plaintext. Driven only by the transport's
// signals, the caller and its own handshake timer; never blocks.
class TlsOnBt : public QIODevice
{
    Q_OBJECT
public:
    // isClient: 1 client endpoint, 0 server endpoint.
    explicit TlsOnBt(int isClient, QObject* parent = nullptr);
    ~TlsOnBt() override;

    // The key file to read at start() (empty: the installation's default).
    void setKeyFile(const QString& path);
    // Replaces the installation's key from the next start() on.
    void setPsk(const QByteArray& key);
    // Attaches to transport and begins the handshake; the outcome arrives as sigConnected.
    bool start(QIODevice* transport);
    // Seam for tests: the handshake deadline (default 90 s).
    void setHandshakeTimeout(int ms);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;

signals:
    void sigError();
    void sigConnected(bool success);

public slots:
    void onDataAvail();
    void onCanWrite();
    void onClosing();
    void onWakeupHandshake();
    void onTimeout();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    struct Library;
    static int sendCallback(void* context, const unsigned char* data, size_t size);
    static int receiveCallback(void* context, unsigned char* buffer, size_t size);

    bool setUpLibrary();
    void freeLibrary();
    void detachTransport();
    void fail(const QString& text);
    void failAndCloseTransport(const QString& text);

    QIODevice* m_transport = nullptr;
    QByteArray m_received;
    QByteArray m_pending;
    QByteArray m_scratch;
    int m_isClient;
    QString m_keyFile;
    QByteArray m_psk;
    bool m_pskSet = false;
    bool m_busy = false;
    bool m_handshakePending = false;
    std::unique_ptr<Library> m_lib;
    QTimer m_handshakeTimer;
};
