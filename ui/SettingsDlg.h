#pragma once

#include "app/Language.h"
#include "device/LinkType.h"

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QUrl>

#include <functional>

class Configuration;
class ConnectionTab;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class WifiTab;

// The native settings dialog: link type, WiFi access point, financial
// software, languages, version information and the debug switches. Nothing is
// stored until OK, and OK stores only what the user changed; Cancel leaves
// every setting as it was.
class SettingsDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kTargetRows = 6;

    SettingsDlg(QWidget* parent, Configuration* configuration, int firstTab);
    ~SettingsDlg() override;

    // The link type chosen on the connection tab; None when none is.
    LinkType linkType() const;
    // Whether the user chose another link type than the stored one.
    bool linkTypeChanged() const;

    // Asks for the name of a file to save; tests answer without a dialog.
    using FileAsker =
        std::function<QString(QWidget* parent, const QString& title, const QString& dir, const QString& filter)>;
    void setFileAsker(FileAsker asker) { m_askFile = std::move(asker); }
    // How long a WiFi search may wait for the scanner (tests shorten it).
    void setApSearchTimeout(int ms);
    ConnectionTab* connectionTab() const { return m_connection; }

public slots:
    void helpRequested();
    void applyChanges();
    void handleOk();
    void targetSelected();
    void onSetImageFile();
    void onAboutQt(const QUrl& url);
    void onStoreTlsKey();

private:
    QWidget* buildGeneralTab();
    QWidget* buildLanguageTab();
    QWidget* buildBankingTab();
    QWidget* buildInfoTab();
    QWidget* buildDebugTab();
    // What the controls that OK stores show.
    struct Shown
    {
        LinkType linkType = LinkType::None;
        QStringList targets;
        int checkedTarget = -1;
        Language appLang = Language::German;
        int ocrLang = 0;
        QString webSource;
        int webChannelPort = 0;
        QHash<const QCheckBox*, bool> checks;
    };
    Shown shown() const;
    bool changed(const QCheckBox* box) const;

    void fillTargetBox(QComboBox* box, const QStringList& listed, const QStringList& kept);
    void presetTargets();
    void offerEachNameOnce();
    QString targetName(int row) const;
    void showTlsKeyState(const QString& problem);

    Configuration* m_configuration;
    ConnectionTab* m_connection = nullptr;
    WifiTab* m_wifi = nullptr;
    QRadioButton* m_targetRadios[kTargetRows] = {};
    QComboBox* m_targetBoxes[kTargetRows] = {};
    QButtonGroup* m_targetGroup = nullptr;
    QComboBox* m_appLangBox = nullptr;
    QComboBox* m_ocrLangBox = nullptr;
    QCheckBox* m_doLogging = nullptr;
    QCheckBox* m_devComLog = nullptr;
    QCheckBox* m_suppressFindWifi = nullptr;
    QCheckBox* m_dontScaleBrowser = nullptr;
    QCheckBox* m_useWebSource = nullptr;
    QLineEdit* m_webSourceEdit = nullptr;
    QSpinBox* m_portSpin = nullptr;
    QCheckBox* m_rot90 = nullptr;
    QCheckBox* m_txOff = nullptr;
    QCheckBox* m_suppressScanResult = nullptr;
    QCheckBox* m_askBatStat = nullptr;
    QCheckBox* m_rclAllFonts = nullptr;
    QCheckBox* m_useTls = nullptr;
    QLineEdit* m_tlsKeyEdit = nullptr;
    QLabel* m_tlsKeyState = nullptr;
    QCheckBox* m_startWithDesktop = nullptr;
    QLineEdit* m_imageFileEdit = nullptr;
    FileAsker m_askFile;
    Shown m_loaded;
};
