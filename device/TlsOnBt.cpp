/*
 * Runs a TLS session with a pre-shared key over another QIODevice and offers the plain data
 * through its own QIODevice interface. start prepares mbedTLS and connects the transport's
 * signals, which drive onWakeupHandshake until the handshake ends and onDataAvail and onCanWrite
 * after that. The library reaches the transport through the two static callbacks. Decrypted bytes
 * wait in m_received and plain bytes to be sent in m_pending. Nothing here waits for the
 * transport: a step that cannot go on returns, and a later signal resumes it.
 */
#include "device/TlsOnBt.h"

#include "device/ReceiveBuffer.h"
#include "device/TlsKey.h"

#include <QDebug>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/debug.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>

#include <limits>

namespace {
constexpr int kReadChunkBytes = 6000;
constexpr int kHandshakeTimeoutMs = 90000;
const char kPskIdentity[] = "test";
const char kPersonalization[] = "Zettik-TLS-PSK1"; // 15 characters
// mbedTLS reads this list up to the closing zero.
const int kCipherSuites[] = {MBEDTLS_TLS_PSK_WITH_AES_128_CBC_SHA, MBEDTLS_TLS_PSK_WITH_AES_128_CCM_8, 0};

QString negHex(int code)
{
    // mbedTLS error codes are negative, and the callers write the minus sign themselves: -26880
    // gives "6900". Widening first lets even the smallest int be negated.
    return QString::number(-static_cast<qint64>(code), 16);
}

void debugCallback(void*, int, const char* file, int line, const char* text)
{
    qDebug("%s:%04d: %s", file, line, text);
}
} // namespace

struct TlsOnBt::Library
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;

    Library()
    {
        // All four contexts are initialised before any setup step can fail, so the destructor can
        // free them at whatever point setup stopped.
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        mbedtls_ssl_init(&ssl);
        mbedtls_ssl_config_init(&conf);
    }
    ~Library()
    {
        // Freed from user to used: ssl refers to conf, conf to drbg and drbg to entropy.
        mbedtls_ssl_free(&ssl);
        mbedtls_ssl_config_free(&conf);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    // The contexts hold pointers to one another, so a copy would still point into the original.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

TlsOnBt::TlsOnBt(int isClient, QObject* parent)
    : QIODevice(parent), m_scratch(kReadChunkBytes, Qt::Uninitialized), m_isClient(isClient)
{
    m_handshakeTimer.setSingleShot(true);
    m_handshakeTimer.setInterval(kHandshakeTimeoutMs);
    connect(&m_handshakeTimer, &QTimer::timeout, this, &TlsOnBt::onTimeout);
}

TlsOnBt::~TlsOnBt()
{
    qDebug() << "TlsOnBt deleted";
}

void TlsOnBt::setKeyFile(const QString& path)
{
    m_keyFile = path;
}

void TlsOnBt::setPsk(const QByteArray& key)
{
    m_psk = key;
    // From here on setUpLibrary uses this key and reads no key file.
    m_pskSet = true;
}

void TlsOnBt::setHandshakeTimeout(int ms)
{
    m_handshakeTimer.setInterval(ms);
}

void TlsOnBt::fail(const QString& text)
{
    setErrorString(text);
    emit sigError();
}

void TlsOnBt::failAndCloseTransport(const QString& text)
{
    fail(text);
    // Tested again because a slot of sigError may have detached the transport. Closing it raises
    // aboutToClose, which runs onClosing and frees the library once the session is up, so callers
    // must not touch m_lib afterwards.
    if (m_transport)
        m_transport->close();
}

void TlsOnBt::freeLibrary()
{
    m_lib.reset();
}

void TlsOnBt::detachTransport()
{
    if (m_transport)
        disconnect(m_transport, nullptr, this, nullptr);
    m_transport = nullptr;
}

bool TlsOnBt::start(QIODevice* transport)
{
    if (m_transport) {
        // The closing notice needs both the library and the transport, so it goes out before
        // either is let go. The old transport itself is left open.
        if (m_lib)
            mbedtls_ssl_close_notify(&m_lib->ssl);
        close();
        detachTransport();
        freeLibrary();
    }
    m_handshakeTimer.stop();
    m_handshakePending = false;
    m_received.clear();
    m_pending.clear();
    m_transport = transport;
    // A null transport just ends the current session and counts as success.
    if (!transport)
        return true;

    if (!setUpLibrary()) {
        freeLibrary();
        emit sigError();
        detachTransport();
        return false;
    }
    mbedtls_ssl_session_reset(&m_lib->ssl);
    // Set before the direct call below, because onWakeupHandshake does nothing unless a handshake
    // is pending.
    m_handshakePending = true;
    m_handshakeTimer.start();
    connect(transport, &QIODevice::readyRead, this, &TlsOnBt::onWakeupHandshake);
    connect(transport, &QIODevice::bytesWritten, this, &TlsOnBt::onWakeupHandshake);
    // The first step cannot wait for a signal: a client has to speak first, and the transport may
    // be silent until then. start returns true while the handshake may still be under way; its
    // outcome comes with sigConnected.
    onWakeupHandshake();
    return true;
}

bool TlsOnBt::setUpLibrary()
{
    // A key loaded from the file is kept, so later starts do not read it again.
    if (!m_pskSet) {
        QString error;
        const QString keyFile = m_keyFile.isEmpty() ? defaultTlsKeyFilePath() : m_keyFile;
        if (!loadTlsKeyFile(keyFile, &m_psk, &error)) {
            setErrorString(error);
            return false;
        }
        m_pskSet = true;
    }
    m_lib = std::make_unique<Library>();
    int rc =
        mbedtls_ctr_drbg_seed(&m_lib->drbg, mbedtls_entropy_func, &m_lib->entropy,
                              reinterpret_cast<const unsigned char*>(kPersonalization), sizeof kPersonalization - 1);
    if (rc != 0) {
        setErrorString(QStringLiteral("mbedtls_ctr_drbg_seed returned -%1").arg(negHex(rc)));
        return false;
    }
    // Only the value 1 selects the client role; any other makes this end the server.
    rc = mbedtls_ssl_config_defaults(&m_lib->conf, m_isClient == 1 ? MBEDTLS_SSL_IS_CLIENT : MBEDTLS_SSL_IS_SERVER,
                                     MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
    if (rc != 0) {
        setErrorString(QStringLiteral("mbedtls_ssl_config_defaults returned -%1").arg(negHex(rc)));
        return false;
    }
    mbedtls_ssl_conf_rng(&m_lib->conf, mbedtls_ctr_drbg_random, &m_lib->drbg);
    mbedtls_ssl_conf_dbg(&m_lib->conf, debugCallback, nullptr);
    // A key longer than the scanner accepts is left out, so the handshake fails.
    if (m_psk.size() <= kMaxTlsKeyBytes) {
        mbedtls_ssl_conf_psk(&m_lib->conf, reinterpret_cast<const unsigned char*>(m_psk.constData()),
                             static_cast<size_t>(m_psk.size()), reinterpret_cast<const unsigned char*>(kPskIdentity),
                             sizeof kPskIdentity - 1);
    }
    mbedtls_ssl_conf_ciphersuites(&m_lib->conf, kCipherSuites);
    // mbedTLS keeps a pointer to conf and expects it to stay unchanged from here on, so every
    // setting is made before this call.
    rc = mbedtls_ssl_setup(&m_lib->ssl, &m_lib->conf);
    if (rc != 0) {
        setErrorString(QStringLiteral("mbedtls_ssl_setup returned -%1").arg(negHex(rc)));
        return false;
    }
    mbedtls_ssl_set_bio(&m_lib->ssl, this, sendCallback, receiveCallback, nullptr);
    return true;
}

int TlsOnBt::sendCallback(void* context, const unsigned char* data, size_t size)
{
    auto* self = static_cast<TlsOnBt*>(context);
    QIODevice* transport = self->m_transport;
    if (!transport || !transport->isOpen()) {
        qCritical() << "TlsOnBt socket not set";
        return MBEDTLS_ERR_NET_SEND_FAILED;
    }
    // The result has to fit the int return value, so one call passes on at most that much. mbedTLS
    // offers the remainder again.
    const qint64 n = transport->write(reinterpret_cast<const char*>(data),
                                      static_cast<qint64>(qMin<size_t>(size, std::numeric_limits<int>::max())));
    if (n < 0) {
        qCritical() << "TlsOnBt_ssl_send error" << transport->errorString();
        return MBEDTLS_ERR_NET_SEND_FAILED;
    }
    return static_cast<int>(n);
}

int TlsOnBt::receiveCallback(void* context, unsigned char* buffer, size_t size)
{
    auto* self = static_cast<TlsOnBt*>(context);
    QIODevice* transport = self->m_transport;
    if (!transport || !transport->isOpen()) {
        qCritical() << "TlsOnBt socket not set";
        return MBEDTLS_ERR_NET_RECV_FAILED;
    }
    const qint64 n = transport->read(reinterpret_cast<char*>(buffer),
                                     static_cast<qint64>(qMin<size_t>(size, std::numeric_limits<int>::max())));
    // Zero means that nothing has arrived yet. It must not be passed on as it is, because mbedTLS
    // takes 0 from this callback for the end of the connection.
    if (n == 0)
        return MBEDTLS_ERR_SSL_WANT_READ;
    if (n < 0) {
        qCritical() << "TlsOnBt_ssl_recv error" << transport->errorString();
        return MBEDTLS_ERR_NET_RECV_FAILED;
    }
    return static_cast<int>(n);
}

void TlsOnBt::onWakeupHandshake()
{
    // A transport may emit bytesWritten or readyRead from within a write that a handshake step
    // makes; m_busy keeps that signal from entering the library a second time.
    if (m_busy || !m_lib || !m_handshakePending)
        return;
    m_busy = true;
    int rc = 0;
    // A step that returns 0 has made progress, so the loop goes on until the handshake is over or
    // the library needs the transport or fails.
    while (m_lib->ssl.state != MBEDTLS_SSL_HANDSHAKE_OVER) {
        rc = mbedtls_ssl_handshake_step(&m_lib->ssl);
        if (rc != 0)
            break;
    }
    if (rc == 0) {
        qDebug() << "TlsOnBt::onWakeupHandshake completed";
        disconnect(m_transport, &QIODevice::readyRead, this, &TlsOnBt::onWakeupHandshake);
        disconnect(m_transport, &QIODevice::bytesWritten, this, &TlsOnBt::onWakeupHandshake);
        QIODevice::open(QIODevice::ReadWrite);
        connect(m_transport, &QIODevice::readyRead, this, &TlsOnBt::onDataAvail);
        connect(m_transport, &QIODevice::bytesWritten, this, &TlsOnBt::onCanWrite);
        connect(m_transport, &QIODevice::aboutToClose, this, &TlsOnBt::onClosing);
        m_handshakePending = false;
        // Cleared before sigConnected: a slot that writes at once ends up in onCanWrite, which
        // sends nothing while m_busy is set.
        m_busy = false;
        // Records that came in with the last handshake message raise no new readyRead.
        QMetaObject::invokeMethod(this, &TlsOnBt::onDataAvail, Qt::QueuedConnection);
        emit sigConnected(true);
        return;
    }
    // The two WANT codes only mean waiting for the transport's next signal. Any other code ends
    // the handshake and is reported, but the transport stays open.
    if (rc != MBEDTLS_ERR_SSL_WANT_READ && rc != MBEDTLS_ERR_SSL_WANT_WRITE) {
        m_handshakePending = false;
        m_busy = false;
        fail(QStringLiteral("TLS handshake error -%1").arg(negHex(rc)));
        emit sigConnected(false);
        return;
    }
    m_busy = false;
}

void TlsOnBt::onTimeout()
{
    // The timer is not stopped when a handshake ends, so it may still fire afterwards and is then
    // ignored.
    if (!m_handshakePending)
        return;
    m_handshakePending = false;
    fail(QStringLiteral("TLS handshake timeout"));
    emit sigConnected(false);
}

void TlsOnBt::onDataAvail()
{
    // The call queued at the end of the handshake may run after the session has been closed again.
    if (!m_lib || !m_transport || !m_transport->isOpen() || !isOpen())
        return;
    qint64 total = 0;
    for (;;) {
        int rc;
        try {
            // Read until the library has no more, since data it already holds raises no new signal
            // from the transport. A record of 14000 bytes comes out as 6000, 6000 and 2000.
            rc = mbedtls_ssl_read(&m_lib->ssl, reinterpret_cast<unsigned char*>(m_scratch.data()),
                                  static_cast<size_t>(m_scratch.size()));
            if (rc > 0) {
                m_received.append(m_scratch.constData(), rc);
                total += rc;
                continue;
            }
        } catch (...) {
            failAndCloseTransport(QStringLiteral("mbedtls_ssl_read exception, closing"));
            break;
        }
        if (rc == MBEDTLS_ERR_SSL_CLIENT_RECONNECT)
            qDebug() << "TlsOnBt::onDataAvail reconnect";
        else if (rc < 0 && rc != MBEDTLS_ERR_SSL_WANT_READ && rc != MBEDTLS_ERR_SSL_WANT_WRITE)
            failAndCloseTransport(QStringLiteral("mbedtls_ssl_read returned -%1, closing").arg(negHex(rc)));
        break;
    }
    // One signal covers all pieces of the loop. It is also reached after a failure, so bytes
    // decrypted before it are still announced.
    if (total > 0)
        emit readyRead();
}

void TlsOnBt::onCanWrite()
{
    if (!m_lib || !m_transport || !m_transport->isOpen() || m_pending.isEmpty() || m_busy)
        return;
    m_busy = true;
    qint64 total = 0;
    while (!m_pending.isEmpty()) {
        // Each write is limited to what fits one TLS record: with a limit of 16384, 20000 pending
        // bytes go out as 16384 and 3616.
        const size_t piece =
            qMin(static_cast<size_t>(m_pending.size()), mbedtls_ssl_get_output_max_frag_len(&m_lib->ssl));
        int rc;
        try {
            rc = mbedtls_ssl_write(&m_lib->ssl, reinterpret_cast<const unsigned char*>(m_pending.constData()), piece);
        } catch (...) {
            // Cleared before the error is reported, as a slot may start a new session, whose
            // handshake would do nothing while m_busy is set.
            m_busy = false;
            failAndCloseTransport(QStringLiteral("mbedtls_ssl_write exception, closing"));
            return;
        }
        if (rc > 0) {
            m_pending.remove(0, rc);
            total += rc;
            continue;
        }
        if (rc != MBEDTLS_ERR_SSL_WANT_READ && rc != MBEDTLS_ERR_SSL_WANT_WRITE && rc < 0) {
            m_busy = false;
            failAndCloseTransport(QStringLiteral("mbedtls_ssl_write returned -%1, closing").arg(negHex(rc)));
            return;
        }
        // What the library did not take stays at the front of m_pending until the transport
        // reports bytesWritten or more data is written.
        break;
    }
    m_busy = false;
    // Counts plain bytes, as the writer of this device passed them in, and not the longer
    // encrypted records.
    if (total > 0)
        emit bytesWritten(total);
}

void TlsOnBt::onClosing()
{
    // Runs while the transport is closing itself, so it only ends this side: the device closes,
    // the signals are cut and the library is freed.
    close();
    detachTransport();
    freeLibrary();
}

qint64 TlsOnBt::bytesAvailable() const
{
    return m_received.size() + QIODevice::bytesAvailable();
}

qint64 TlsOnBt::bytesToWrite() const
{
    return m_pending.size() + QIODevice::bytesToWrite();
}

qint64 TlsOnBt::readData(char* data, qint64 maxSize)
{
    return takeReceived(m_received, data, maxSize);
}

qint64 TlsOnBt::writeData(const char* data, qint64 maxSize)
{
    if (maxSize > std::numeric_limits<int>::max() - m_pending.size())
        return -1;
    // The data is accepted in full even if nothing can be sent yet; a failure while sending is
    // reported through sigError and not by the return value.
    m_pending.append(data, static_cast<int>(maxSize));
    onCanWrite();
    return maxSize;
}
