#pragma once

#include <QByteArray>
#include <QIODevice>

class BluetoothSocketApi;
class QSocketNotifier;
class RfcommConnector;

// A QIODevice over a Bluetooth RFCOMM stream. The connect blocks, so it runs on
// an RfcommConnector thread; receiving and sending run on the client's own
// thread, driven by socket notifiers, and never block.
class RfcommClient : public QIODevice
{
    Q_OBJECT
public:
    // api: the socket layer; null takes the platform's.
    explicit RfcommClient(QObject* parent = nullptr, BluetoothSocketApi* api = nullptr);
    ~RfcommClient() override;

    // Address text: 12 hex digits, most significant first, colons ignored.
    bool connectTo(const QByteArray& address, quint16 channel);
    static quint64 parseAddress(const QByteArray& address);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    void close() override;

    // Hand-back from the connector thread; stale attempts are ignored.
    void onConnectorFinished(quint64 attempt, int error);

signals:
    void sigError();
    void connected();
    void disconnected();

public slots:
    void onConnected(int error);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    void onReadable();
    void onWritable();
    // Sends queued bytes until done or the socket is full; returns false after a failure.
    bool flush(const char* errorFormat);
    void fail(const QString& text);
    void releaseConnector();

    qintptr m_socket;
    BluetoothSocketApi* m_api;
    QByteArray m_received;
    QByteArray m_unsent;
    QByteArray m_scratch;
    RfcommConnector* m_connector = nullptr;
    quint64 m_attempt = 0;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
};
