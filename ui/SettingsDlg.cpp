/*
 * Builds a tabbed dialog from the stored configuration and, on OK, writes back what the user
 * changed. The constructor fills all tabs and then takes a snapshot of the widgets; applyChanges()
 * takes a second one and compares the two. A widget filled after the first snapshot would
 * therefore look like a change made by the user. The TLS key does not take this path: its own
 * button stores it at once. On the banking tab each choice in a row also updates what the other
 * rows offer and which row may be selected.
 */
#include "ui/SettingsDlg.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/ConnectionTab.h"
#include "ui/PictureFile.h"
#include "ui/WifiTab.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMinWidth = 640;
constexpr int kMinHeight = 480;
constexpr int kMaxVisibleTargets = 100;
constexpr int kPanelMargin = 10;
constexpr int kContactMargin = 5;
constexpr int kMaxPort = 65535;
// Must match the place at which the constructor adds the Wifi tab, since sigShowWifi jumps there
// by index.
constexpr int kWifiTab = 1;
// Names sort as a Swiss reader expects: "Ärztekasse" beside "Arzt".
const char kSortLocale[] = "de_CH";

const char kLgplUrl[] = "https://www.gnu.org/licenses/lgpl-3.0.html";
// Not plain ASCII, so it has to be read with fromUtf8(); %1 becomes the current year when the tab
// is built.
const char kMakerNotice[] = "© %1 Morvane AG. Alle Rechte vorbehalten.";
const char kMakerContact[] = "<html><b>Morvane AG</b><br>Seefeldweg 14<br>8008 Zürich<br>Schweiz<br><br>"
                             "Support: <a href='mailto:support@morvane.ch'>support@morvane.ch</a><br>"
                             "Web: <a href='https://www.morvane.ch'>www.morvane.ch</a></html>";

// One entry of a language box: the text shown, in UTF-8, and the language whose number becomes the
// item's data.
struct LangItem
{
    const char* name;
    Language lang;
};

// The dialog language is also the web front-end's, which has Italian texts:
// a box without Italian would show a stored Italian as another language.
constexpr LangItem kLangs[] = {{"Deutsch", Language::German},
                               {"Français", Language::French},
                               {"Italiano", Language::Italian},
                               {"English", Language::English}};

// A stored software name that the configuration file no longer lists stays
// where it was; the user sees why it has no script.
const char kNotListed[] = "%1 (nicht in der Konfigurationsdatei)";

// Readers of the box take the item's data, not its index, so the entries can be reordered freely.
// A `current` without an entry, such as Language::Unknown, leaves the first one, Deutsch, on show.
// The snapshot then holds Deutsch too, so OK alone does not overwrite the stored value.
QComboBox* langBox(const QString& name, const QString& accessibleName, Language current)
{
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    for (const LangItem& item : kLangs)
        box->addItem(QString::fromUtf8(item.name), int(item.lang));
    const int index = box->findData(int(current));
    if (index >= 0)
        box->setCurrentIndex(index);
    return box;
}

QLabel* panel(const QString& text, int margin)
{
    auto* label = new QLabel(text);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMargin(margin);
    return label;
}

// The layout makes the box a child of its page, which is how shown() finds it later.
QCheckBox* checkBox(QVBoxLayout* layout, const char* text, bool checked)
{
    auto* box = new QCheckBox(QString::fromUtf8(text));
    box->setChecked(checked);
    layout->addWidget(box);
    return box;
}

// Shows the wait cursor for as long as it lives.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack: a copy would restore twice for a single override.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// `firstTab` counts the tabs in the order they are added below, from 0 for Verbindung to 6 for
// Debug.
SettingsDlg::SettingsDlg(QWidget* parent, Configuration* configuration, int firstTab)
    : QDialog(parent), m_configuration(configuration),
      m_askFile([](QWidget* owner, const QString& title, const QString& dir, const QString& filter) {
          return QFileDialog::getSaveFileName(owner, title, dir, filter);
      })
{
    setWindowTitle(QStringLiteral("Zettik Settings"));
    setMinimumSize(kMinWidth, kMinHeight);

    auto* tabs = new QTabWidget;
    m_connection = new ConnectionTab(m_configuration);
    connect(m_connection, &ConnectionTab::sigShowWifi, tabs, [tabs] { tabs->setCurrentIndex(kWifiTab); });
    tabs->addTab(m_connection, QStringLiteral("&Verbindung"));
    m_wifi = new WifiTab;
    tabs->addTab(m_wifi, QStringLiteral("&Wifi"));
    tabs->addTab(buildGeneralTab(), QStringLiteral("&Allgemein"));
    tabs->addTab(buildLanguageTab(), QStringLiteral("&Sprache"));
    tabs->addTab(buildBankingTab(), QStringLiteral("&Banking"));
    tabs->addTab(buildInfoTab(), QStringLiteral("&Info"));
    tabs->addTab(buildDebugTab(), QStringLiteral("&Debug"));
    // Comes after the last addTab(), because an index can be chosen only once its tab exists.
    tabs->setCurrentIndex(firstTab);

    // No Help button: there is no help to open, and each tab explains itself.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDlg::handleOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);

    // Taken only after the layout has made the tabs children of the dialog: shown() searches the
    // dialog's children for check boxes and would find none of them earlier.
    m_loaded = shown();

    // The Info tab's "qt:about" link shows the toolkit's about box.
    QDesktopServices::setUrlHandler(QStringLiteral("qt"), this, "onAboutQt");
}

SettingsDlg::~SettingsDlg()
{
    // The handler is registered for the whole application and points to this dialog, so it must be
    // withdrawn before the dialog is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("qt"));
}

// The options of this tab are shown for the user's orientation only; the
// device decides about pictures and sounds, so nothing here is stored.
QWidget* SettingsDlg::buildGeneralTab()
{
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);
    // Column 0 is the group for a correct code line, column 1 the one for a faulty line. The
    // snapshot picks up their check boxes as well, but applyChanges() compares none of them.
    for (int column = 0; column < 2; ++column) {
        auto* group = new QGroupBox(column == 0 ? QStringLiteral("Korrekte Codierzeile")
                                                : QStringLiteral("Fehlerhafte Codierzeile"));
        auto* box = new QVBoxLayout(group);
        box->addWidget(new QCheckBox(QStringLiteral("Bild anzeigen")));
        box->addWidget(new QCheckBox(QStringLiteral("Akustik-Ton")));
        layout->addWidget(group, 0, column);
    }
    auto* picture = new QGroupBox(QStringLiteral("Bild"));
    auto* grid = new QGridLayout(picture);
    grid->addWidget(new QCheckBox(QStringLiteral("Bild in Datei Speichern")), 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Dateiname:")), 1, 0);
    m_imageFileEdit = new QLineEdit;
    m_imageFileEdit->setAccessibleName(QStringLiteral("Dateiname"));
    // Read-only, because the name is to come from onSetImageFile(), which sees to its suffix.
    m_imageFileEdit->setReadOnly(true);
    grid->addWidget(m_imageFileEdit, 1, 1);
    auto* browse = new QPushButton(QStringLiteral("Durchsuchen..."));
    grid->addWidget(browse, 1, 2);
    connect(browse, &QPushButton::clicked, this, &SettingsDlg::onSetImageFile);
    layout->addWidget(picture, 1, 0, 1, 2);
    // Stored with OK like the rest; off until the user wants it.
    auto* start = new QGroupBox(QStringLiteral("Programmstart"));
    auto* startLayout = new QVBoxLayout(start);
    m_startWithDesktop = new QCheckBox(QStringLiteral("Mit dem Desktop starten"));
    m_startWithDesktop->setChecked(m_configuration->startWithDesktop());
    startLayout->addWidget(m_startWithDesktop);
    layout->addWidget(start, 2, 0, 1, 2);
    // The empty row below the groups takes the spare height, which keeps them together at the top.
    layout->setRowStretch(3, 1);
    return page;
}

QWidget* SettingsDlg::buildLanguageTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* dialogGroup = new QGroupBox(QStringLiteral("Dialogsprache"));
    auto* dialogBox = new QVBoxLayout(dialogGroup);
    dialogBox->addWidget(new QLabel(QStringLiteral("Wählen Sie die Sprache für Menüs,\nDialogfelder und Nachrichten")));
    m_appLangBox = langBox(QStringLiteral("appLang"), QStringLiteral("Dialogsprache"), m_configuration->appLang());
    dialogBox->addWidget(m_appLangBox);
    auto* ocrGroup = new QGroupBox(QStringLiteral("OCR-Sprache"));
    auto* ocrBox = new QVBoxLayout(ocrGroup);
    ocrBox->addWidget(new QLabel(QStringLiteral("Wählen Sie die Sprache für die Texterkennung")));
    // languageOf() turns the stored OCR setting into a Language, as both language boxes carry
    // Language numbers as their data.
    m_ocrLangBox =
        langBox(QStringLiteral("ocrLang"), QStringLiteral("OCR-Sprache"), languageOf(m_configuration->ocrLang()));
    ocrBox->addWidget(m_ocrLangBox);
    layout->addWidget(dialogGroup);
    layout->addWidget(ocrGroup);
    layout->addStretch();
    return page;
}

QWidget* SettingsDlg::buildBankingTab()
{
    auto* page = new QWidget;
    auto* group = new QGroupBox(QStringLiteral("Kreditoren-Software"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Wählen Sie Ihre Zahlungserfassungs-Software bzw. eBanking-Webseite "
                                              "Ihres \nFinanzinstitutes aus:")),
                    0, 0, 1, 3);
    // Kept as a member too: targetSelected() has to lift the exclusivity for a moment to leave no
    // row selected.
    auto* exclusive = new QButtonGroup(page);
    for (int i = 0; i < kTargetRows; ++i) {
        auto* radio = new QRadioButton(QStringLiteral("&%1").arg(i + 1));
        radio->setAccessibleName(QStringLiteral("Software der Zeile %1 verwenden").arg(i + 1));
        // As narrow as the button allows, so that the software names get the room.
        radio->setFixedWidth(radio->sizeHint().width());
        exclusive->addButton(radio);
        auto* box = new QComboBox;
        box->setAccessibleName(QStringLiteral("Kreditoren-Software Zeile %1").arg(i + 1));
        box->setMaxVisibleItems(kMaxVisibleTargets);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // No help button per row: the configuration file brings no help to open.
        grid->addWidget(radio, i + 1, 0);
        grid->addWidget(box, i + 1, 1);
        m_targetRadios[i] = radio;
        m_targetBoxes[i] = box;
        // activated() reports choices by the user only. Filling the boxes with setCurrentIndex()
        // in presetTargets() therefore does not run targetSelected().
        connect(box, QOverload<int>::of(&QComboBox::activated), this, &SettingsDlg::targetSelected);
    }
    m_targetGroup = exclusive;
    // Needs the boxes and radio buttons of all rows, so it cannot move into the loop above.
    presetTargets();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch();
    return page;
}

QWidget* SettingsDlg::buildInfoTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* logo = panel(QString(), kPanelMargin);
    logo->setPixmap(readPixmapFile(QStringLiteral(":/images/logo.png")));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto* version =
        panel(QStringLiteral("Zettik Version: %1").arg(QCoreApplication::applicationVersion()), kPanelMargin);
    version->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(version);
    layout->addWidget(new QLabel(QString::fromUtf8(kMakerNotice).arg(QDate::currentDate().year())));
    auto* contact = panel(QString::fromUtf8(kMakerContact), kContactMargin);
    contact->setTextFormat(Qt::RichText);
    contact->setOpenExternalLinks(true);
    layout->addWidget(contact);
    // The version the application runs on, which a packaged system may update.
    auto* qt = new QLabel(
        QStringLiteral("<html>Zettik verwendet <a href='qt:about'>Qt %1</a> unter %2</html>")
            .arg(QLatin1String(qVersion()), QStringLiteral("<a href='%1'>LGPL 3.0</a>").arg(QLatin1String(kLgplUrl))));
    // The label opens links through QDesktopServices, which hands the "qt" scheme to onAboutQt()
    // and leaves the licence address to the browser.
    qt->setOpenExternalLinks(true);
    layout->addWidget(qt);
    layout->addStretch();
    return page;
}

QWidget* SettingsDlg::buildDebugTab()
{
    using Switch = Configuration::DebugSwitch;
    const Configuration& c = *m_configuration;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_doLogging = checkBox(layout, "Enable Logging (to ~/Zettik.log)", c.doLogging());
    m_devComLog = checkBox(layout, "Also log device communication", c.devComLog());
    m_suppressFindWifi =
        checkBox(layout, "Suppress Front findWifiNetworks calls", c.debugSwitch(Switch::SuppressFindWifi));
    m_dontScaleBrowser = checkBox(layout, "Don't scale browser window", c.debugSwitch(Switch::DontScaleBrowser));
    m_useWebSource = checkBox(layout, "Use Front from web source", c.debugSwitch(Switch::UseWebSource));
    layout->addWidget(new QLabel(QStringLiteral("Web source (URL):")));
    m_webSourceEdit = new QLineEdit(c.webSource());
    m_webSourceEdit->setAccessibleName(QStringLiteral("Web source (URL)"));
    layout->addWidget(m_webSourceEdit);
    layout->addWidget(new QLabel(QStringLiteral("WebChannel port in case of web source (requires restart of app):")));
    m_portSpin = new QSpinBox;
    m_portSpin->setAccessibleName(QStringLiteral("WebChannel port"));
    // The range must come before the value: a spin box ends at 99 by default and would cut the
    // port down. A stored port of 0 shows as 1; the snapshot holds 1 as well, so OK without an
    // edit leaves the 0 stored.
    m_portSpin->setRange(1, kMaxPort);
    m_portSpin->setValue(c.webChannelPort());
    layout->addWidget(m_portSpin);
    m_rot90 = checkBox(layout, "Rotate frames by 90 deg. (restart app when changed)", c.debugSwitch(Switch::Rot90));
    m_txOff = checkBox(layout, "Suppress keyboard transmission", c.debugSwitch(Switch::TxOff));
    m_suppressScanResult =
        checkBox(layout, "Suppress Result of Scan message", c.debugSwitch(Switch::SupressScanResult));
    m_askBatStat = checkBox(layout, "Ask Device for Battery Status all 10 secs", c.debugSwitch(Switch::AskBatStat));
    m_rclAllFonts = checkBox(layout, "Support Codelines in all Fonts", c.rclAllFonts());
    m_useTls = checkBox(layout, "Use TLS on next BT and TCP connection", c.debugSwitch(Switch::UseTls));
    // The key is stored at once, on its own button: it is no switch to undo
    // with Cancel, and the field is never filled from the stored key.
    layout->addWidget(new QLabel(QStringLiteral("TLS key of the scanners (hexadecimal):")));
    auto* keyRow = new QHBoxLayout;
    m_tlsKeyEdit = new QLineEdit;
    m_tlsKeyEdit->setEchoMode(QLineEdit::Password);
    m_tlsKeyEdit->setObjectName(QStringLiteral("tlsKey"));
    m_tlsKeyEdit->setAccessibleName(QStringLiteral("TLS key of the scanners (hexadecimal)"));
    keyRow->addWidget(m_tlsKeyEdit);
    auto* storeKey = new QPushButton(QStringLiteral("Store key"));
    keyRow->addWidget(storeKey);
    layout->addLayout(keyRow);
    m_tlsKeyState = new QLabel;
    m_tlsKeyState->setWordWrap(true);
    // Lets the user copy the problem text or the path of the key file.
    m_tlsKeyState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_tlsKeyState);
    showTlsKeyState(c.tlsKeyProblem());
    connect(storeKey, &QPushButton::clicked, this, &SettingsDlg::onStoreTlsKey);
    connect(m_tlsKeyEdit, &QLineEdit::returnPressed, this, &SettingsDlg::onStoreTlsKey);
    layout->addStretch();
    return page;
}

// An empty `problem` means that the key can be used. The style is set in both cases, so that the
// red of an earlier problem does not stay on a good message.
void SettingsDlg::showTlsKeyState(const QString& problem)
{
    m_tlsKeyState->setText(problem.isEmpty() ? QStringLiteral("TLS key present.") : problem);
    m_tlsKeyState->setStyleSheet(problem.isEmpty() ? QString() : QStringLiteral("color: #b00020"));
}

// When storing fails, the typed text stays in the field for correction and the error is shown
// below it. After success the field is emptied, so that the key does not remain in the dialog.
void SettingsDlg::onStoreTlsKey()
{
    QString error;
    if (!m_configuration->storeTlsKey(m_tlsKeyEdit->text().toLatin1(), &error)) {
        showTlsKeyState(error);
        return;
    }
    m_tlsKeyEdit->clear();
    // Asks for the state again instead of taking the stored key as usable: the message with the
    // file's path appears only if no problem is left.
    const QString problem = m_configuration->tlsKeyProblem();
    showTlsKeyState(problem);
    if (problem.isEmpty())
        m_tlsKeyState->setText(QStringLiteral("TLS key stored in %1; it is used from the next connection on.")
                                   .arg(QDir::toNativeSeparators(m_configuration->tlsKeyFile())));
}

// Each item holds the software's name as its data: the text of a name the
// file does not list carries a note.
void SettingsDlg::fillTargetBox(QComboBox* box, const QStringList& listed, const QStringList& kept)
{
    box->clear();
    // The empty entry means "no software" and must stay at index 0, where offerEachNameOnce()
    // skips it. As the first item added it is also the current one, so a row without a stored name
    // shows nothing.
    box->addItem(QString(), QString());
    for (const QString& name : listed)
        box->addItem(name, name);
    // The mark comes first, so that a long name does not hide it.
    const QIcon mark = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const QString& name : kept)
        box->addItem(mark, QString::fromUtf8(kNotListed).arg(name), name);
}

// Fills all rows with the same choices and then puts the stored names in place, row by row.
// Example with A and B listed, B and X preferred and X selected: X goes to `kept`, row 0 shows B,
// and row 1 shows X with the warning mark and its radio button checked. Further rows stay empty
// and cannot be selected.
void SettingsDlg::presetTargets()
{
    WaitCursor wait;
    QStringList listed = m_configuration->financialSoftwares();
    // The collator serves directly as the comparison for std::sort.
    QCollator collator{QLocale(QLatin1String(kSortLocale))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(listed.begin(), listed.end(), collator);
    const QStringList preferred = m_configuration->preferredSoftwares();
    const QString selected = m_configuration->selectedSoftware();
    QStringList kept;
    // The selected name is looked at as well, since it need not be among the preferred ones. In
    // the example above the loop sees B, X and X again, and the last test keeps the second X out.
    for (const QString& name : preferred + QStringList(selected)) {
        if (!name.isEmpty() && !listed.contains(name) && !kept.contains(name))
            kept.append(name);
    }
    for (int i = 0; i < kTargetRows; ++i) {
        fillTargetBox(m_targetBoxes[i], listed, kept);
        m_targetRadios[i]->setEnabled(false);
        m_targetRadios[i]->setChecked(false);
    }
    // A shorter list leaves the remaining rows empty; names beyond the last row are not shown.
    const int rows = std::min<int>(kTargetRows, preferred.size());
    for (int i = 0; i < rows; ++i) {
        const int index = m_targetBoxes[i]->findData(preferred.at(i));
        if (index >= 0)
            m_targetBoxes[i]->setCurrentIndex(index);
        m_targetRadios[i]->setEnabled(true);
        if (preferred.at(i) == selected)
            m_targetRadios[i]->setChecked(true);
    }
    // Compares the rows with each other, so it must wait until all of them hold their names.
    offerEachNameOnce();
    // Tests the configuration file's own list: the message also comes when unlisted stored names
    // still fill some rows.
    if (listed.isEmpty())
        QMessageBox::critical(this, QStringLiteral("Zettik Konfigurationsdatei"),
                              QStringLiteral("Die Konfigurationsdatei enthält keine Kreditoren-Software zur Auswahl! "
                                             "Bitte installieren Sie eine aktuelle Konfigurationsdatei"),
                              QMessageBox::Ok);
}

// Returns the item's data, not its text, which for an unlisted name includes the note. The result
// is empty for a row without a software.
QString SettingsDlg::targetName(int row) const
{
    return m_targetBoxes[row]->currentData().toString();
}

// Reads the widgets the same way at the start and at OK, so that a difference between two results
// can only come from a changed widget.
SettingsDlg::Shown SettingsDlg::shown() const
{
    Shown now;
    now.linkType = linkType();
    // Empty rows are appended too, so that an index in `targets` is also the row number. If no
    // radio button is checked, checkedTarget keeps its default.
    for (int i = 0; i < kTargetRows; ++i) {
        now.targets.append(targetName(i));
        if (m_targetRadios[i]->isChecked())
            now.checkedTarget = i;
    }
    now.appLang = Language(m_appLangBox->currentData().toInt());
    now.ocrLang = m_ocrLangBox->currentData().toInt();
    now.webSource = m_webSourceEdit->text();
    now.webChannelPort = m_portSpin->value();
    // The search goes through all tabs, including those built by other classes. The boxes'
    // addresses are the keys, which works because they live as long as the dialog.
    for (const QCheckBox* box : findChildren<QCheckBox*>())
        now.checks.insert(box, box->isChecked());
    return now;
}

// A box that the first snapshot does not know counts as having been off, as value() gives false
// for a missing key.
bool SettingsDlg::changed(const QCheckBox* box) const
{
    return box->isChecked() != m_loaded.checks.value(box);
}

LinkType SettingsDlg::linkType() const
{
    return m_connection->linkType();
}

// applyChanges() does not compare the link type; this method does.
bool SettingsDlg::linkTypeChanged() const
{
    // A choice the connection tab has already handed over is not sent again.
    return linkType() != m_loaded.linkType && linkType() != m_connection->appliedLinkType();
}

void SettingsDlg::helpRequested() {}

// Only what differs from what the dialog showed at the start is stored: a
// value the user did not touch stays as stored, also one the dialog cannot
// show (a port out of the box's range) or one another part changed meanwhile.
void SettingsDlg::applyChanges()
{
    using Switch = Configuration::DebugSwitch;
    Configuration& c = *m_configuration;
    const Shown now = shown();
    // Runs on every OK without a comparison here.
    m_connection->storeAddresses();
    // The check mark can move while the names stay, and a name can change under a fixed check
    // mark, so both are compared. Example: rows 0 and 1 hold A and B, B is checked, and the user
    // empties row 1. targetSelected() has then moved the check mark to row 0, so A is stored as
    // the selection, and the list keeps A followed by empty names.
    if (now.targets != m_loaded.targets || now.checkedTarget != m_loaded.checkedTarget) {
        for (int i = 0; i < kTargetRows; ++i) {
            if (m_targetRadios[i]->isChecked())
                c.setSelectedSoftware(now.targets.at(i));
        }
        // The selected software was removed: the list below chooses anew.
        if (now.checkedTarget < 0 && m_loaded.checkedTarget >= 0)
            c.setSelectedSoftware(QString());
        c.setPreferredSoftwares(now.targets);
    }
    if (now.appLang != m_loaded.appLang)
        c.setAppLang(now.appLang);
    if (now.ocrLang != m_loaded.ocrLang)
        c.setOcrLangIndex(now.ocrLang);
    if (changed(m_doLogging))
        c.setDoLogging(m_doLogging->isChecked());
    if (changed(m_devComLog))
        c.setDevComLog(m_devComLog->isChecked());
    if (now.webChannelPort != m_loaded.webChannelPort)
        c.setWebChannelPort(now.webChannelPort);
    if (now.webSource != m_loaded.webSource)
        c.setWebSource(now.webSource);
    // Pairs each box with the switch it sets. A new debug switch needs its box in buildDebugTab()
    // and an entry here; without the entry a change by the user would be lost.
    const std::pair<const QCheckBox*, Switch> switches[] = {
        {m_suppressFindWifi, Switch::SuppressFindWifi},
        {m_dontScaleBrowser, Switch::DontScaleBrowser},
        {m_useWebSource, Switch::UseWebSource},
        {m_rot90, Switch::Rot90},
        {m_txOff, Switch::TxOff},
        {m_useTls, Switch::UseTls},
        {m_suppressScanResult, Switch::SupressScanResult},
        {m_askBatStat, Switch::AskBatStat},
    };
    for (const auto& [box, which] : switches) {
        if (changed(box))
            c.setDebugSwitch(which, box->isChecked());
    }
    // This setting and the next have setters of their own and so cannot stand in the table.
    if (changed(m_rclAllFonts))
        c.setRclAllFonts(m_rclAllFonts->isChecked());
    if (changed(m_startWithDesktop))
        c.setStartWithDesktop(m_startWithDesktop->isChecked());
}

// Stores first and accepts afterwards, so that whoever waits for the dialog's result finds the new
// values in place.
void SettingsDlg::handleOk()
{
    applyChanges();
    accept();
}

void SettingsDlg::targetSelected()
{
    WaitCursor wait;
    // All rows share this slot, and the sender tells them apart. If it is none of the boxes,
    // std::find returns the end, `row` equals kTargetRows and the call is ignored.
    const auto* box = qobject_cast<QComboBox*>(sender());
    const int row = int(std::find(std::begin(m_targetBoxes), std::end(m_targetBoxes), box) - std::begin(m_targetBoxes));
    if (row >= kTargetRows)
        return;
    const bool named = !box->currentData().toString().isEmpty();
    // A row without a software cannot be selected. Disabling a radio button does not uncheck it,
    // so the checked row needs the extra handling further down.
    m_targetRadios[row]->setEnabled(named);
    // Must run before the early return: every choice, even in an unselected row, changes what the
    // others may offer.
    offerEachNameOnce();
    if (named || !m_targetRadios[row]->isChecked())
        return;
    // The selection moves up to the nearest row that still names a software.
    for (int above = 0; above < row; ++above) {
        if (m_targetRadios[above]->isEnabled()) {
            // The exclusive group unchecks the emptied row by itself.
            m_targetRadios[above]->setChecked(true);
            return;
        }
    }
    // With none above, the removed software is no longer the selected one.
    m_targetGroup->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, so this works only between
    // the two setExclusive() calls.
    m_targetRadios[row]->setChecked(false);
    m_targetGroup->setExclusive(true);
}

// A software stands in one row only: where another row names it, it is
// offered greyed out.
void SettingsDlg::offerEachNameOnce()
{
    // Works out all rows afresh, so that a name given up in one row is offered again in the
    // others. Example: with A in row 0 and B in row 1, row 0 greys out B and row 1 greys out A;
    // once row 1 is emptied, row 0 offers B again.
    for (int row = 0; row < kTargetRows; ++row) {
        // Single items can be disabled only through the standard item model, which a combo box
        // creates by default.
        auto* model = qobject_cast<QStandardItemModel*>(m_targetBoxes[row]->model());
        if (!model)
            continue;
        // Starts at 1 because the empty entry must stay available in every row, however many rows
        // already use it.
        for (int item = 1; item < model->rowCount(); ++item) {
            const QString name = model->item(item)->data(Qt::UserRole).toString();
            bool elsewhere = false;
            for (int other = 0; other < kTargetRows; ++other)
                elsewhere = elsewhere || (other != row && targetName(other) == name);
            model->item(item)->setEnabled(!elsewhere);
        }
    }
}

// Only fills in the field; no file is written here. The file dialog opens at the name chosen last,
// or in the home folder if there is none.
void SettingsDlg::onSetImageFile()
{
    QString start = m_imageFileEdit->text().trimmed();
    if (start.isEmpty())
        start = QDir::homePath();
    const QString chosen = m_askFile(this, QStringLiteral("Dateinamen auswählen"), start,
                                     QStringLiteral("Bilddatei (*.jpg *.png *.bmp *.tif)"));
    // An empty result means that the user cancelled, and the earlier name stays.
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    // The suffix has to name a format Qt can write here; otherwise it becomes "jpg". So "scan.PNG"
    // turns into "scan.png", and "scan" without a suffix into "scan.jpg".
    QString suffix = info.suffix().toLower();
    if (!QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        suffix = QStringLiteral("jpg");
    m_imageFileEdit->setText(info.absoluteDir().absoluteFilePath(info.completeBaseName() + '.' + suffix));
}

// The URL handler calls this slot by its name as a string, so renaming it or changing its
// parameter would break the link without a compile error.
void SettingsDlg::onAboutQt(const QUrl&)
{
    QMessageBox::aboutQt(this);
}

void SettingsDlg::setApSearchTimeout(int ms)
{
    m_wifi->setSearchTimeout(ms);
}
