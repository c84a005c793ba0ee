#pragma once

#include "device/LinkType.h"
#include "device/MessageReceiver.h"
#include "device/ScanRecorder.h"
#include "imaging/ByteImage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

// A forward declaration is enough, since the class holds just a pointer; users of this header do
// not pull in the link.
class ZettikLink;

// The scanner as the rest of the application sees it. Lives on the device
// thread: turns the link's byte stream into typed messages, frames into
// images and scans into sigScan pairs, records and replays scans, and frames
// outgoing requests.
class ZettikDevice : public QObject
{
    Q_OBJECT

public:
    struct Ip4Addr
    {
        quint32 addr = 0;
        quint32 mask = 0;
        // Used by the comparator that registerMetaTypes installs; a new field must be added here
        // too, or differing values would compare equal.
        bool operator==(const Ip4Addr& o) const { return addr == o.addr && mask == o.mask; }
    };
    struct FwVersion
    {
        quint8 major = 0;
        quint8 minor = 0;
        quint16 build = 0;
        bool operator==(const FwVersion& o) const { return major == o.major && minor == o.minor && build == o.build; }
    };
    struct WifiStat
    {
        QByteArray ssid;
        bool connected = false;
        bool operator==(const WifiStat& o) const { return ssid == o.ssid && connected == o.connected; }
    };
    struct FailureClassCode
    {
        quint8 failureClass = 0;
        quint8 code = 0;
        bool operator==(const FailureClassCode& o) const { return failureClass == o.failureClass && code == o.code; }
    };

    explicit ZettikDevice(QObject* parent = nullptr);
    ~ZettikDevice() override;

    // Static and harmless to repeat, so it can be called before a device exists; the constructor
    // calls it as well.
    static void registerMetaTypes();

    // Runs the receiver on any readable device; the link and playback feed it.
    void parse(QIODevice* source, bool oneMessage);

signals:
    void sigConnected(int linkType);
    void sigConnecting(int linkType);
    // Sent with true by openRecording and with false by closeRecording, even if nothing is
    // recorded.
    void sigScan(bool start);
    // Carries the single frames when the host stitches, and the finished picture when the device
    // does.
    void sigImage(ByteImage image);
    // Carries frames only while the device stitches and the override is off.
    void sigPreview(ByteImage image);
    void sigError(QString text);
    void sigData(quint16 type, QByteArray payload);
    // The type inside data depends on msgType: a QByteArray for MsgQrCodeText and MsgRaw50, the
    // decoded value for management replies.
    void sigMessage(quint16 msgType, QVariant data);
    void sigInfo(QString text);
    void sigTraffic(QString line);

public:
    // Plays a recording already open for reading, as onPlayZkscan does a
    // file; `name` names it in error messages.
    void playZkscan(QIODevice& recording, const QString& name);

public slots:
    void startListening();
    void stopListening();
    void onSetEmitAllData(bool enable);
    void onSetBtAddress(const QByteArray& addrStr, quint16 port);
    void onSetTcpAddress(const QByteArray& addrStr, quint16 port);
    void onUseLinkType(LinkType linkType);
    void onUseTls(bool on);
    void onSetLogDir(const QString& path);
    void onPlayZkscan(const QString& path);
    void onPlayFile(const QString& path);
    void onSetOverridePreStitched(bool on);
    void onSetPsk(const QByteArray& key);
    void onSetTlsKeyFile(const QString& path);
    void onSend(quint16 type, const QByteArray& bytes);
    void onSend(quint16 type);
    void onConnectToAp(const QByteArray& ssid, const QByteArray& key, const QByteArray& user);
    void onConnectToAp(const QByteArray& ssid, const QByteArray& key);
    void onSetStatIp(const QString& ip, const QString& mask);

protected slots:
    void onError();
    void onData();
    void onConnected(int linkType);

private:
    quint32 clockMs() const;
    void dispatch(quint16 type, const QByteArray& header, const QByteArray& payload);
    void handleScanControl();
    void handleFrame();
    void handleManagement();
    void reportInvalid();
    void sendMessage(quint16 type, const QByteArray& payload);
    void openRecording();
    void closeRecording();
    void reportPlaybackError(const QString& text);
    // Reports a path that names no regular file; true when it names one.
    bool isPlayableFile(const QString& path);
    void appendToRecording();
    void routeFrame(const ByteImage& frame);
    quint32 takeFrameInterval();
    void handleMrvFrame();
    void handleUlvarFrame();
    void handleJpegFrame();
    void handlePreStitchedImage();

    ZettikLink* m_link = nullptr;
    quint16 m_msgType = 0;
    bool m_emitAllData = false;
    bool m_preStitched = false;
    // When set, the host's own stitching wins even if the button press announced a device-stitched
    // picture.
    bool m_overridePreStitched = false;
    QByteArray m_payload;
    QByteArray m_header;
    QElapsedTimer m_clock;
    QString m_logDir;
    ScanRecorder m_recorder;
    // Time of the last frame, or of the button press before the first one.
    quint32 m_lastFrameMs = 0;
    quint32 m_dispatchMs = 0;
    // Declared last, so it is destroyed before the members its callbacks use.
    MessageReceiver m_receiver;
};

// Needed to store these types in a QVariant; the macro must stand outside the class, after the
// full definitions.
Q_DECLARE_METATYPE(ZettikDevice::Ip4Addr)
Q_DECLARE_METATYPE(ZettikDevice::FwVersion)
Q_DECLARE_METATYPE(ZettikDevice::WifiStat)
Q_DECLARE_METATYPE(ZettikDevice::FailureClassCode)
