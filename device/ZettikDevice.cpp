/*
 * Joins the scanner link, the message receiver, the scan recorder and outgoing requests in one
 * object that reports through signals. Incoming bytes go from the link to m_receiver, which hands
 * complete messages to dispatch(); that stores the message in members, records and traces it, then
 * picks a handler that reads those members. A scan opens with the button press and closes at the
 * release, at a QR text or at the device's stitched image, depending on who stitches. Replayed
 * recordings pass through the same dispatch(), so they behave like live scans. Requests are framed
 * and written by sendMessage().
 */
#include "device/ZettikDevice.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/ManagementMessages.h"
#include "device/ZettikLink.h"
#include "imaging/CanvasLimits.h"
#include "platform/LogExcerpt.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

namespace {
constexpr int kInvalidHexBytes = 20;
} // namespace

// The receiver's callbacks capture this. m_receiver is the last member declared, so the members
// dispatch() uses are initialised before it and destroyed after it; keep that order when adding
// members.
ZettikDevice::ZettikDevice(QObject* parent)
    : QObject(parent), m_link(new ZettikLink(this)),
      m_receiver([this](quint16 type, const QByteArray& header,
                        const QByteArray& payload) { dispatch(type, header, payload); },
                 [this](const QString& text) { emit sigError(text); })
{
    registerMetaTypes();
    // Started before the link is connected to any slot, because elapsed() of a timer that was
    // never started is undefined.
    m_clock.start();
    connect(m_link, &ZettikLink::sigConnected, this, &ZettikDevice::onConnected);
    connect(m_link, &ZettikLink::sigConnecting, this, &ZettikDevice::sigConnecting);
    connect(m_link, &ZettikLink::sigDataAvailable, this, &ZettikDevice::onData);
    connect(m_link, &ZettikLink::sigError, this, &ZettikDevice::onError);
}

ZettikDevice::~ZettikDevice() = default;

void ZettikDevice::registerMetaTypes()
{
    // A function-local static is initialised once, even when several threads arrive together, so
    // further devices or direct calls repeat nothing. Registration lets queued signals carry these
    // types between threads.
    static const bool registered = [] {
        qRegisterMetaType<ZettikDevice::Ip4Addr>("ZettikDevice::Ip4Addr");
        qRegisterMetaType<ZettikDevice::FwVersion>("ZettikDevice::FwVersion");
        qRegisterMetaType<ZettikDevice::WifiStat>("ZettikDevice::WifiStat");
        qRegisterMetaType<ZettikDevice::FailureClassCode>("ZettikDevice::FailureClassCode");
        // Lets QVariants holding these values compare by value.
        QMetaType::registerEqualsComparator<ZettikDevice::Ip4Addr>();
        QMetaType::registerEqualsComparator<ZettikDevice::FwVersion>();
        QMetaType::registerEqualsComparator<ZettikDevice::WifiStat>();
        QMetaType::registerEqualsComparator<ZettikDevice::FailureClassCode>();
        return true;
    }();
    Q_UNUSED(registered);
}

quint32 ZettikDevice::clockMs() const
{
    // Milliseconds since construction, cut to 32 bits, so the value wraps to 0 after about 49.7
    // days. Differences must be taken in quint32 to stay right across a wrap.
    return quint32(m_clock.elapsed());
}

void ZettikDevice::parse(QIODevice* source, bool oneMessage)
{
    m_receiver.parse(source, oneMessage);
}

// ---- slots forwarded to the link -------------------------------------------

void ZettikDevice::startListening()
{
    m_link->setListening(true);
}

void ZettikDevice::stopListening()
{
    m_link->setListening(false);
}

void ZettikDevice::onSetEmitAllData(bool enable)
{
    m_emitAllData = enable;
}

void ZettikDevice::onSetBtAddress(const QByteArray& addrStr, quint16 port)
{
    m_link->setBtAddress(addrStr, port);
}

void ZettikDevice::onSetTcpAddress(const QByteArray& addrStr, quint16 port)
{
    m_link->setTcpAddress(addrStr, port);
}

void ZettikDevice::onUseLinkType(LinkType linkType)
{
    m_link->useLinkType(linkType);
}

void ZettikDevice::onUseTls(bool on)
{
    m_link->useTls(on);
}

void ZettikDevice::onSetOverridePreStitched(bool on)
{
    // While this is on, the host stitches even if the button press announced a stitched image:
    // frames go out as sigImage, the device's own picture is ignored and the release ends the
    // scan. The flag is read message by message, so a change takes effect in the middle of a scan.
    m_overridePreStitched = on;
}

void ZettikDevice::onSetPsk(const QByteArray& key)
{
    m_link->setPsk(key);
}

void ZettikDevice::onSetTlsKeyFile(const QString& path)
{
    m_link->setTlsKeyFile(path);
}

void ZettikDevice::onError()
{
    emit sigError(m_link->errorString());
}

void ZettikDevice::onData()
{
    m_receiver.parse(m_link, false);
}

void ZettikDevice::onConnected(int linkType)
{
    // A recording left open by the earlier connection ends here, and the receiver is reset so that
    // bytes of a message cut off there are not joined to the first bytes of the new stream.
    m_recorder.close();
    m_receiver.reset();
    emit sigConnected(linkType);
}

// ---- receiving --------------------------------------------------------------

void ZettikDevice::dispatch(quint16 type, const QByteArray& header, const QByteArray& payload)
{
    // The handlers take no arguments and work on these members, so they are set before anything
    // else runs.
    m_msgType = type;
    m_header = header;
    m_payload = payload;
    // One clock reading per message: the trace and the recording show the same time.
    m_dispatchMs = clockMs();
    // Recorded before the handler runs, because the handler may close the file: the message that
    // ends a scan is still its last record. A button press is the reverse case, as its file is
    // opened later, in openRecording(), which appends the press itself.
    appendToRecording();
    // A QR text read by the device is a payer's data: its bytes stay out of the trace.
    emit sigTraffic(DeviceFrame::receivedTrace(m_dispatchMs, m_header, m_payload, type == MsgQrCodeText));
    switch (type) {
    case MsgScanButtonPressed:
    case MsgScanButtonReleased:
    case MsgQrCodeText:
    case MsgRaw50:
    case MsgRaw51:
    case MsgRaw52:
    case MsgRaw54:
    case MsgRawFF:
        handleScanControl();
        break;
    case MsgUlvarRleFrame:
    case MsgMrvRleFrame:
    case MsgPreStitchedImage1:
    case MsgPreStitchedImage2:
    case MsgJpegFrame:
        handleFrame();
        break;
    default:
        handleManagement();
        break;
    }
    // Comes after the handler, so the decoded signals go out before the raw payload.
    if (m_emitAllData) {
        emit sigData(m_msgType, m_payload);
    }
}

void ZettikDevice::handleScanControl()
{
    switch (m_msgType) {
    case MsgScanButtonPressed:
        // The first frame has no predecessor; its interval is counted from the button press.
        m_lastFrameMs = clockMs();
        // The first payload byte tells who stitches: 0 or an empty payload means the host, any
        // other value the device.
        m_preStitched = !m_payload.isEmpty() && m_payload.at(0) != 0;
        emit sigInfo(QStringLiteral("Scan button pressed"));
        openRecording();
        break;
    case MsgScanButtonReleased:
        // When the host stitches, the release ends the scan. Otherwise the scan stays open for
        // what the device still has to deliver, and the stitched image or a QR text closes it.
        if (!m_preStitched || m_overridePreStitched) {
            closeRecording();
        }
        emit sigInfo(QStringLiteral("Scan button released"));
        break;
    case MsgQrCodeText:
        // The text goes out before the scan ends: the pipeline answers the end
        // with a failed result of its own (it saw no frames), which must reach
        // the core after the text, not race it.
        emit sigMessage(m_msgType, QVariant::fromValue(m_payload));
        // A QR bill holds names, addresses, IBANs and amounts: the log gets its length only.
        emit sigInfo(QStringLiteral("QR Code Text: %1 bytes").arg(m_payload.size()));
        // The exact opposite of the condition at the release, so a scan that yields a QR text is
        // closed by one of the two messages and not by both.
        if (m_preStitched && !m_overridePreStitched) {
            closeRecording();
        }
        break;
    case MsgRaw50:
        emit sigMessage(m_msgType, QVariant::fromValue(m_payload));
        emit sigData(m_msgType, m_payload);
        break;
    default:
        emit sigData(m_msgType, m_payload);
        break;
    }
}

void ZettikDevice::handleManagement()
{
    const ManagementReply reply = decodeManagementReply(m_msgType, m_payload);
    if (reply.outcome != ManagementReply::Valid) {
        reportInvalid();
        return;
    }
    // A reply with a cutError still counts as valid: the error goes out first, then the value.
    if (!reply.cutError.isEmpty()) {
        emit sigError(reply.cutError);
    }
    emit sigMessage(m_msgType, reply.value);
    if (reply.textIsError) {
        emit sigError(reply.text);
    } else {
        emit sigInfo(reply.text);
    }
}

void ZettikDevice::reportInvalid()
{
    // Type 255 shows as 0xFF: the digits are upper-cased before they are inserted, so the "x"
    // stays small. The full payload size is given even where the preview is limited.
    emit sigError(QStringLiteral("Invalid message received with type 0x%1 and %2 bytes of data: %3")
                      .arg(QString::number(m_msgType, 16).toUpper())
                      .arg(m_payload.size())
                      .arg(DeviceFrame::hexPreview(m_payload, kInvalidHexBytes)));
}

// ---- sending ----------------------------------------------------------------

void ZettikDevice::onSend(quint16 type, const QByteArray& bytes)
{
    sendMessage(type, bytes);
}

void ZettikDevice::onSend(quint16 type)
{
    sendMessage(type, QByteArray());
}

void ZettikDevice::sendMessage(quint16 type, const QByteArray& payload)
{
    if (!m_link->isConnected()) {
        emit sigError(QStringLiteral("Not connected"));
        return;
    }
    const QByteArray frame = DeviceFrame::build(type, payload);
    // The access-point request carries the WiFi key: its payload never reaches the trace.
    emit sigTraffic(DeviceFrame::sentTrace(clockMs(), frame, type == MsgConnectToAp));
    const qint64 written = m_link->write(frame);
    // QIODevice::write() returns -1 on failure, which is below any frame size, so failed and
    // partial writes both end here. The trace line went out before the write and appears even when
    // the frame was not sent.
    if (written < frame.size()) {
        emit sigError(QStringLiteral("Not all %1 bytes could be sent: %2 %3")
                          .arg(frame.size())
                          .arg(written)
                          .arg(m_link->errorString()));
    }
}

void ZettikDevice::onConnectToAp(const QByteArray& ssid, const QByteArray& key, const QByteArray& user)
{
    if (ssid.size() > kMaxSsidSize) {
        qWarning() << "ZettikDevice::onConnectToAp with invalid ssid size" << ssid.size();
    }
    sendMessage(MsgConnectToAp, buildConnectToApPayload(ssid, key, user));
}

void ZettikDevice::onConnectToAp(const QByteArray& ssid, const QByteArray& key)
{
    onConnectToAp(ssid, key, QByteArray());
}

void ZettikDevice::onSetStatIp(const QString& ip, const QString& mask)
{
    QByteArray payload;
    QString error;
    if (!buildStaticIpPayload(ip, mask, payload, error)) {
        emit sigError(error);
        return;
    }
    sendMessage(MsgSetStaticIp, payload);
}

// ---- recording and playback -------------------------------------------------

void ZettikDevice::appendToRecording()
{
    m_recorder.append(m_dispatchMs, m_header, m_payload);
}

void ZettikDevice::openRecording()
{
    // Recording is optional: without a log folder, or when the file cannot be opened, the scan is
    // still announced with sigScan(true).
    if (!m_logDir.isEmpty()) {
        m_recorder.close();
        if (m_recorder.open(ScanRecorder::fileNameFor(m_logDir))) {
            // The press was dispatched before this file existed, so it is added here. Replay
            // depends on that record, since dispatching it is what starts the scan again.
            appendToRecording();
        } else {
            emit sigError(QStringLiteral("Cannot open log file for writing: %1").arg(m_recorder.errorString()));
        }
    }
    emit sigScan(true);
}

void ZettikDevice::closeRecording()
{
    m_recorder.close();
    // Sent whether or not a file was open, so scans without a recording end the same way.
    emit sigScan(false);
}

void ZettikDevice::onSetLogDir(const QString& path)
{
    m_logDir = path;
}

void ZettikDevice::onPlayZkscan(const QString& path)
{
    if (!isPlayableFile(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportPlaybackError(QStringLiteral("Cannot open file for reading: %1").arg(path));
        return;
    }
    playZkscan(file, path);
}

void ZettikDevice::playZkscan(QIODevice& recording, const QString& name)
{
    if (!ScanRecorder::readPrefix(recording)) {
        reportPlaybackError(QStringLiteral("Invalid .zkscan file format: %1").arg(name));
        return;
    }
    // A replayed button press reaches openRecording(), which would otherwise write a copy of the
    // recording into the log folder. The rollback restores the folder when the function returns.
    const QScopedValueRollback<QString> noRecording(m_logDir, QString());
    // A receiver of its own, so that a half-received live message and a
    // truncated file cannot spoil each other.
    MessageReceiver receiver(
        [this](quint16 type, const QByteArray& header, const QByteArray& payload) { dispatch(type, header, payload); },
        [this](const QString& text) { emit sigError(text); });
    // No onTime callback is passed, so the recorded clock readings are not used and frame
    // intervals are those of the playback itself. In a truncated file, the complete records before
    // the cut have already been dispatched when the error is reported.
    if (!ScanRecorder::replay(recording, receiver))
        reportPlaybackError(QStringLiteral("Truncated .zkscan file: %1: its last record ends early").arg(name));
}

void ZettikDevice::onPlayFile(const QString& path)
{
    const QScopedValueRollback<QString> noRecording(m_logDir, QString());
    if (!isPlayableFile(path))
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        // With m_logDir emptied above, this only emits sigScan(true), so the picture arrives
        // inside a scan as a live one does.
        openRecording();
        ByteImage image;
        QString reason;
        const CanvasLimits::PictureStatus status = CanvasLimits::loadPicture(path, image, nullptr, &reason);
        if (status == CanvasLimits::PictureStatus::Ok)
            emit sigImage(image);
        else if (status == CanvasLimits::PictureStatus::TooLarge)
            reportPlaybackError(QStringLiteral("Picture too large: %1: %2").arg(logExcerpt(path), reason));
        else
            reportPlaybackError(QStringLiteral("Cannot read picture: %1: %2").arg(logExcerpt(path), reason));
        // Also reached when the picture could not be loaded, so the sigScan(true) above still gets
        // its sigScan(false).
        closeRecording();
    } else {
        // Recordings have a slot of their own; the command line only plays pictures.
        qWarning() << "format not supported:" << path;
    }
}

// A name the command line got wrong (a missing file, a folder, a device) is
// said, whatever its suffix: a silent start looks like a lost scan. Asked
// before opening, which would wait for a writer on a pipe.
bool ZettikDevice::isPlayableFile(const QString& path)
{
    const QString notAFile = CanvasLimits::whyNotAFile(path);
    if (notAFile.isEmpty())
        return true;
    reportPlaybackError(QStringLiteral("Cannot play %1: %2").arg(logExcerpt(path), notAFile));
    return false;
}

// The command line and the tools play files without a window: the log is
// where a failed playback must be found later.
void ZettikDevice::reportPlaybackError(const QString& text)
{
    qWarning().noquote() << text;
    emit sigError(text);
}
