#pragma once

#include "device/LinkType.h"
#include "output/ResultOutput.h"

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class Configuration;

// The scanner as the web front-end sees it under the name "device":
// connection, battery, WiFi networks, scan results and connection tests. The
// names of its properties, methods, signals and enums are the pages' contract.
// Everything in its meta-object is callable by every page, so what the core
// drives (scan results, test results) stays out of it; what a page sends is
// checked for its JSON type before it is used.
class DevicePeer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
    Q_PROPERTY(QString firmwareVersion READ firmwareVersion CONSTANT)
    Q_PROPERTY(QVariant selectedInterface READ selectedInterface WRITE setSelectedInterface NOTIFY otherChanges)
    Q_PROPERTY(QString fwUpdateAvailable READ fwUpdateAvailable NOTIFY fwUpdateAvailableChanged)
    Q_PROPERTY(int failedFwUpdates READ failedFwUpdates NOTIFY otherChanges)
    Q_PROPERTY(int lastConnectionError READ lastConnectionError NOTIFY otherChanges)
    Q_PROPERTY(int batteryStatus READ batteryStatus NOTIFY batteryStatusChanged)
    Q_PROPERTY(QString selectedWifiNetwork READ selectedWifiNetwork NOTIFY otherChanges)
    Q_PROPERTY(QString ip4Addr READ ip4Addr NOTIFY otherChanges)
    Q_PROPERTY(QString ip4Mask READ ip4Mask NOTIFY otherChanges)
    Q_PROPERTY(QString wifiNetworks READ wifiNetworks NOTIFY wifiNetworksChanged)
    // The scanner's addresses as the application keeps them: learnt from a
    // scanner on USB, or typed by the user who sets up a link by hand.
    Q_PROPERTY(QVariant hostName READ hostName WRITE setHostName NOTIFY otherChanges)
    Q_PROPERTY(QVariant tcpPort READ tcpPort WRITE setTcpPort NOTIFY otherChanges)
    Q_PROPERTY(QVariant btAddress READ btAddress WRITE setBtAddress NOTIFY otherChanges)
    // Why the last connection test failed (a ConnectionProblem number, 0
    // after one that passed).
    Q_PROPERTY(int connectionTestProblem READ connectionTestProblem NOTIFY connectionTestResult)

public:
    // The pages know the links by these names; the numbers are LinkType's.
    enum Connection {
        DISCONNECTED = int(LinkType::None),
        USB = int(LinkType::Usb),
        BLUETOOTH = int(LinkType::Bluetooth),
        WLAN = int(LinkType::Tcp),
    };
    Q_ENUM(Connection)
    enum UpdateProgress {
        // Zero is success, positive values are progress and negative ones an end without success.
        // Steps are 20 percent apart: upload is 1 + percent / 20, so 60 gives 4, and verification
        // is 7 + percent / 20, so 60 gives 10.
        FwUpdSuccess = 0,
        FwUpdUpload0 = 1,
        FwUpdUpload20 = 2,
        FwUpdUpload40 = 3,
        FwUpdUpload60 = 4,
        FwUpdUpload80 = 5,
        FwUpdUpload100 = 6,
        FwUpdVerify0 = 7,
        FwUpdVerify20 = 8,
        FwUpdVerify40 = 9,
        FwUpdVerify60 = 10,
        FwUpdVerify80 = 11,
        FwUpdVerify100 = 12,
        FwUpdCancel = -1,
        FwUpdFailure1 = -2,
    };
    Q_ENUM(UpdateProgress)
    enum ConnectionError { NoConnError = 0, ConnError = -1 };
    Q_ENUM(ConnectionError)
    // The core keeps its result in these codes; they are one list.
    enum ScanResult {
        // Taken from ResultOutput instead of being numbered again, so the two lists cannot drift
        // apart in value. A code added there needs an entry here as well, or the log shows it as
        // unknown.
        ScanOperationError = ResultOutput::ScanOperationError,
        QrCodeSucc = ResultOutput::QrCodeSucc,
        CodelineSucc = ResultOutput::CodelineSucc,
        CodelineFail = ResultOutput::CodelineFail,
        IbanSucc = ResultOutput::IbanSucc,
        IbanFail = ResultOutput::IbanFail,
        BarcodeSucc = ResultOutput::BarcodeSucc,
        TextSucc = ResultOutput::TextSucc,
    };
    // Registers the names with the meta-object system; the log's lookup from code to name depends
    // on it.
    Q_ENUM(ScanResult)

    explicit DevicePeer(QObject* parent);

    int connectionStatus() const;
    QString firmwareVersion() const;
    int selectedInterface() const;
    void setSelectedInterface(const QVariant& linkType);
    QString fwUpdateAvailable() const;
    int failedFwUpdates() const;
    int lastConnectionError() const;
    int batteryStatus() const;
    QString selectedWifiNetwork() const;
    QString ip4Addr() const;
    QString ip4Mask() const;
    QString wifiNetworks() const;
    QString hostName() const;
    void setHostName(const QVariant& name);
    int tcpPort() const;
    void setTcpPort(const QVariant& port);
    QString btAddress() const;
    void setBtAddress(const QVariant& address);
    int connectionTestProblem() const { return m_testProblem; }

    Q_INVOKABLE void startFwUpdate();
    Q_INVOKABLE void forceFwUpdate(const QJsonValue& file);
    Q_INVOKABLE void cancelFwUpdate();
    Q_INVOKABLE void findWifiNetworks();
    Q_INVOKABLE void selectWifiNetwork(const QJsonValue& ssid, const QJsonValue& password,
                                       const QJsonValue& optionalUserName);
    Q_INVOKABLE void setIp4AddrMask(const QJsonValue& addr, const QJsonValue& mask);

signals:
    void fwUpdateProgress(int updateProgress);
    void connectionTestResult(int connection, int connectionError);
    void connectionStatusChanged();
    void fwUpdateAvailableChanged();
    void batteryStatusChanged();
    void wifiNetworksChanged();
    // The code is 0 to 255, with negative results wrapped round; the text is complete, unlike in
    // the log; the image is a PNG data URL in ASCII, not raw PNG bytes.
    void scanResult(int scanResult, const QString& text, const QByteArray& image);
    void otherChanges();

public:
    // Whether a page listens at all: the result picture is encoded for pages
    // only, and a scan result must not wait for an encoding nobody receives.
    using AudienceSource = std::function<bool()>;
    void setAudience(AudienceSource hasPages) { m_hasPages = std::move(hasPages); }

private:
    // Connected to the core by member pointer; not published to the pages.
    void onScanResult();
    void onConnTest(int connection, int error);
    void onSwitchRefused(int connection, int status);
    void storeLinkSetting(const std::function<void(Configuration&)>& store);

    QString m_ip4Addr;
    QString m_ip4Mask;
    int m_testProblem = 0;
    AudienceSource m_hasPages = [] { return true; };
};
