#pragma once

#include "app/UserMessage.h"
#include "device/LinkType.h"
#include "imaging/ByteImage.h"
#include "imaging/ScanResults.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class Configuration;
class ConnectionTest;
class ImageProcessor;
class KeyTransmitter;
class ParamEngine;
class ScanPipeline;
class ZettikDevice;

// The one central object: owns the configuration, the script interpreter, the
// keystroke transmitter, the device object and the image pipeline, runs the
// latter two on their own threads, keeps the device state that the user
// interface shows and hands scan results to the output.
class AppCore : public QObject
{
    Q_OBJECT

public:
    // `installDir` locates the configuration file and the web pages; empty
    // means the executable's folder (tests pass a fixture folder).
    explicit AppCore(QObject* parent = nullptr, const QString& installDir = QString());
    ~AppCore() override;

    static AppCore* instance();
    static void logMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);

    Configuration* configuration() const { return m_configuration; }
    // The pipeline's processor, living on its own thread: only its signals
    // may be used from here (a benchmark times its scan end).
    const ImageProcessor* processor() const { return m_processor; }
    LinkType connectionStatus() const { return m_connectionStatus; }
    quint8 batteryStatus() const { return m_batteryStatus; }
    QByteArray firmwareVersion() const { return m_firmwareVersion; }
    QString selectedWifiNetwork() const;
    QStringList accessPoints() const { return m_accessPointNames; }
    qint8 scanResultType() const { return m_resultType; }
    QString scanResultText() const { return m_resultText; }
    QImage scanResultImage() const { return m_resultImage; }
    bool isBluetoothAvailable() const;
    // Why the last connection test failed, as the link said it; empty after
    // a test that passed.
    QString connectionTestError() const { return m_connTestError; }
    // The link a connection test is trying now; None while none runs.
    LinkType connectionTestLinkType() const;

    void connectToAp(const QString& ssid, const QString& key, const QString& user);
    void findAccessPoints();
    void selectLinkType(LinkType linkType, bool persist);
    // A link type chosen while no scanner was connected; it is asked of the
    // scanner once it has connected and said which link it uses.
    LinkType pendingLinkType() const { return m_pendingLinkType; }
    // Tries the stored address of a wireless link type now, like the test
    // after a switch; the outcome comes as sigConnTestResult.
    void testConnection(LinkType linkType);
    void setDeviceAddress(const QByteArray& address, quint16 port);
    void useTls(bool on);
    void applyLinkSettings();
    void playFile(const QString& path);
    // Replays a recorded scan (.zkscan) as if the scanner sent it now.
    void playRecording(const QString& path);
    // Types a result the user chose from a file (a bill of a PDF invoice) as
    // the same result scanned would be typed: the selected software's script,
    // the same locks and switches; the device hears nothing of it.
    void typeFileResult(qint8 resultType, const QString& text);
    void setOutputLocked(bool locked) { m_outputLocked = locked; }
    // How long a connection test or a switch may go without an answer
    // (tests shorten it).
    void setConnectionTestTimeout(int ms);

    // Opens the live preview of the scan that has just started, without
    // waiting for it; it receives the device object whose frames it shows. The
    // preview closes on sigClosePreview (or on its own) and then calls
    // onPreviewClosed(). The user interface installs the dialog here; without
    // one no preview is shown.
    using PreviewRunner = std::function<void(ZettikDevice* device)>;
    void setPreviewRunner(PreviewRunner runner) { m_previewRunner = std::move(runner); }
    // The preview has closed: a result that waited for it goes out now.
    void onPreviewClosed();
    // A message for the user, shown and logged with the core's own (of the
    // page host too, which has no tray of its own): sigShowMessage.
    void showUserMessage(UserMessage kind, const QString& title, const QString& text);

signals:
    // msgType: a UserMessage.
    void sigShowMessage(int msgType, const QString& title, const QString& msg);
    void sigBatStatChanged();
    void sigConnStatChanged();
    void sigAccessPointsChanged();
    void sigScanResult();
    // connType: a LinkType's number, as the pages receive it.
    void sigConnTestResult(int connType, int errCode = 0);
    // A connection test of that link type has begun; its end is sigConnTestResult.
    void sigConnTestStarted(int connType);
    // The scanner refused to switch to that link (status: its code); no test
    // result follows for that switch.
    void sigLinkSwitchRefused(int connType, int status);
    // The device has told its link choice, name, addresses, ports, firmware
    // or a changed WiFi status.
    void sigDeviceInfoChanged();
    // The scan whose preview is open has ended, or a new one has started: the
    // preview must close even when it opened too late to see the device say so.
    void sigClosePreview();

protected slots:
    // A LinkType's number, from the device's thread.
    void onConnected(int linkType);
    void onMessage(quint16 msgType, const QVariant& data);
    void onScan(bool start);
    void onError(const QString& text);
    void onComLog(const QString& text);
    void onConnectionTestEnded(LinkType linkType, const QString& error);
    void onResult(const ByteImage& image, const ScanResults& results);
    void onOpModeChanged();
    void onOcrLangChanged();
    void onUpdateCurrentSoftware();
    void onCodelineAllFonts();
    void onPreview(const ByteImage& image);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    enum ResultState : quint8 { Waiting = 0, Pending = 1, Delivered = 2 };

    void checkForResult(bool available);
    void outputResult();
    void sendRequest(quint16 type);
    void sendToDevice(quint16 type, const QByteArray& payload);
    void startConnectionTest(LinkType linkType);

    ParamEngine* m_paramEngine = nullptr;
    KeyTransmitter* m_keyTransmitter = nullptr;
    // The scan chain on its threads; m_device and m_processor are its workers,
    // reached only through it once it has started.
    std::unique_ptr<ScanPipeline> m_pipeline;
    ZettikDevice* m_device = nullptr;
    Configuration* m_configuration = nullptr;
    QByteArray m_firmwareVersion;
    LinkType m_connectionStatus = LinkType::None;
    quint8 m_batteryStatus = 0;
    LinkType m_selectedInterface = LinkType::None;
    bool m_wifiConnected = false;
    QByteArray m_wifiSsid;
    QStringList m_accessPointNames;
    QList<QByteArray> m_accessPointsRaw;
    ConnectionTest* m_connTest = nullptr;
    // Runs from an interface switch request until the scanner's answer.
    int m_switchTimer = 0;
    LinkType m_pendingLinkType = LinkType::None;
    QString m_connTestError;
    ImageProcessor* m_processor = nullptr;
    QImage m_resultImage;
    ByteImage m_previewImage;
    QString m_resultText;
    qint8 m_resultType = 0;
    bool m_outputLocked = false;
    bool m_previewOpen = false;
    ResultState m_resultState = Waiting;
    PreviewRunner m_previewRunner;
};
