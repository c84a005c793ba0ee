/*
 * Builds a settings page for choosing the scanner's link (USB, Bluetooth or WiFi), editing its
 * addresses and testing the connection. A timer and the core's status signal drive refresh(),
 * which copies the configuration into the fields unless the user has edited them; storeAddresses()
 * goes the other way and hands the change to the core. onTest() stores first, then lets the core
 * test or switch the link. While an answer is pending, m_waitingFor holds the link in question; a
 * test result, a refusal message or the deadline ends the wait through showResult().
 */
#include "ui/ConnectionTab.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "app/UserMessage.h"
#include "device/DeviceText.h"
#include "ui/ConnectionProblem.h"
#include "ui/PictureFile.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Edge length at 96 dpi. The constructor scales it up but never down: 144 dpi gives 150 pixels, 72
// dpi still gives 100.
constexpr int kLinkIconSize = 100;
constexpr double kDesignDpi = 96.0;
// The limits of the two spin boxes also keep the casts in storeAddresses() lossless: 65535 is the
// largest quint16, and 30 fits a quint8.
constexpr int kMaxPort = 65535;
constexpr int kMaxBtChannel = 30;
// The scanner's addresses arrive one by one after it has connected, without
// a signal of their own: the tab looks again this often.
constexpr int kRefreshMs = 1000;
// The core ends a switch and a test by itself (15 s each); this only ends a
// wait that nothing else would.
constexpr int kDeadlineMs = 35000;
constexpr int kMsPerSecond = 1000;
constexpr int kMaxCodeChars = 8;
// The checked link is marked by more than colour: a frame, bold text and a tick.
const char kLinkButtonStyle[] = "QToolButton { padding: 6px; border: 1px solid #9a9a9a; border-radius: 4px; }"
                                "QToolButton:hover:enabled { border-color: #009ee2; }"
                                "QToolButton:checked { border: 3px solid #009ee2; background: #dff2fb;"
                                " font-weight: bold; }";
const char kGood[] = "color: #1b6e20";
const char kBad[] = "color: #b00020";

// The Bluetooth address as the user types it: twelve hexadecimal digits,
// with or without colons; 0 when it is none.
quint64 parseBtAddress(const QString& text)
{
    // "00:11:22:AA:BB:CC" becomes "001122AABBCC" and is read as one base 16 number. Empty text
    // fails the conversion and gives 0.
    QString hex = text;
    hex.remove(':');
    bool ok = false;
    const quint64 value = hex.toULongLong(&ok, 16);
    // The length is checked because a shorter text converts just as well: eleven digits would
    // otherwise pass as a different address. Leading zeros count towards the twelve.
    return ok && hex.size() == 12 ? value : 0;
}

QString hostText(const QByteArray& stored)
{
    // The scanner's name comes with its terminating NUL.
    const int end = stored.indexOf('\0');
    // A name without a NUL, as storeAddresses() writes it, is taken whole.
    return QString::fromUtf8(end < 0 ? stored : stored.left(end));
}

// An address field and its number (port or channel) on one line, each with
// the name a screen reader says.
QHBoxLayout* addressRow(QLineEdit* edit, const QString& name, const QString& example, QSpinBox* number,
                        const QString& numberName)
{
    // The row has no parent yet. The form layout it is added to takes it over and gives its
    // widgets their parent.
    auto* row = new QHBoxLayout;
    edit->setAccessibleName(name);
    edit->setPlaceholderText(example);
    row->addWidget(edit, 1);
    auto* label = new QLabel(numberName + ':');
    label->setBuddy(number);
    number->setAccessibleName(QStringLiteral("%1 des Scanners").arg(numberName));
    row->addWidget(label);
    row->addWidget(number);
    return row;
}

} // namespace

// The configuration is not owned and must outlive the tab, since the timer keeps reading it. The
// core may be missing: the tab then still shows the configuration, but gets no results.
ConnectionTab::ConnectionTab(Configuration* configuration, QWidget* parent)
    : QWidget(parent), m_configuration(configuration), m_deadlineMs(kDeadlineMs)
{
    auto* layout = new QVBoxLayout(this);
    m_scannerState = new QLabel;
    m_scannerState->setObjectName(QStringLiteral("scannerState"));
    layout->addWidget(m_scannerState);

    auto* group = new QGroupBox(QStringLiteral("Verbindungstyp wählen"));
    auto* groupLayout = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    // The group is exclusive by default, so checking one button unchecks the other and linkType()
    // finds at most one.
    auto* exclusive = new QButtonGroup(this);
    AppCore* core = AppCore::instance();
    // A pending link type goes before the configured one, so a tab opened in the meantime shows
    // the newer choice. When both are None, no button starts out checked.
    const LinkType pending = core ? core->pendingLinkType() : LinkType::None;
    const LinkType shown = pending != LinkType::None ? pending : m_configuration->transport();
    // The pictures grow with the screen's resolution, as the text does.
    const int iconSize = qRound(kLinkIconSize * qMax(1.0, logicalDpiY() / kDesignDpi));
    for (int i = 0; i < kLinkTypeRows; ++i) {
        const LinkTypeNames& link = linkTypeRows()[i];
        auto* button = new QToolButton;
        button->setText(QLatin1String(link.name));
        button->setAccessibleName(QStringLiteral("Verbindungstyp %1").arg(QLatin1String(link.name)));
        // QIcon never draws a picture larger than it is: it is scaled here.
        button->setIcon(QIcon(readPixmapFile(QLatin1String(link.icon))
                                  .scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        button->setIconSize(QSize(iconSize, iconSize));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setChecked(shown == link.type);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setStyleSheet(QLatin1String(kLinkButtonStyle));
        exclusive->addButton(button);
        row->addWidget(button);
        // The index is the row in linkTypeRows(); linkType() and onLinkChosen() rely on this to
        // get from a button to its type and name.
        m_linkButtons[i] = button;
        // Connected only after setChecked(): an earlier toggled signal would run onLinkChosen()
        // while m_choice and the later buttons do not exist yet.
        connect(button, &QToolButton::toggled, this, &ConnectionTab::onLinkChosen);
    }
    groupLayout->addLayout(row);
    m_choice = new QLabel;
    m_choice->setObjectName(QStringLiteral("linkChoice"));
    m_choice->setWordWrap(true);
    groupLayout->addWidget(m_choice);
    layout->addWidget(group);

    auto* ways = new QGroupBox(QStringLiteral("Scanner erreichen"));
    auto* form = new QFormLayout(ways);
    auto* usb = new QLabel(QStringLiteral("Kabel einstecken: die Anwendung übernimmt dabei die WiFi- und "
                                          "Bluetooth-Adressen des Scanners."));
    usb->setWordWrap(true);
    form->addRow(QStringLiteral("USB:"), usb);
    auto* wifi = new QPushButton(QStringLiteral("WiFi-Netz für den Scanner wählen..."));
    wifi->setAccessibleDescription(QStringLiteral("Öffnet das Register Wifi: Netz und Passwort, in das sich der "
                                                  "Scanner einbuchen soll."));
    connect(wifi, &QPushButton::clicked, this, &ConnectionTab::sigShowWifi);
    form->addRow(QStringLiteral("WiFi:"), wifi);
    m_hostEdit = new QLineEdit;
    m_tcpPortSpin = new QSpinBox;
    m_tcpPortSpin->setRange(0, kMaxPort);
    form->addRow(QStringLiteral("Host:"),
                 addressRow(m_hostEdit, QStringLiteral("Host des Scanners (Name oder IP-Adresse)"),
                            QStringLiteral("Name oder IP-Adresse"), m_tcpPortSpin, QStringLiteral("Port")));
    m_btAddressEdit = new QLineEdit;
    // Accepts up to twelve digits, with a colon allowed after each of the first five pairs.
    // Unfinished input such as "00:11" has to pass so that it can be typed at all;
    // parseBtAddress() decides whether the address is complete.
    m_btAddressEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("([0-9A-Fa-f]{2}:?){0,5}[0-9A-Fa-f]{0,2}")), m_btAddressEdit));
    m_btChannelSpin = new QSpinBox;
    m_btChannelSpin->setRange(0, kMaxBtChannel);
    form->addRow(QStringLiteral("Bluetooth:"),
                 addressRow(m_btAddressEdit, QStringLiteral("Bluetooth-Adresse des Scanners"),
                            QStringLiteral("00:11:22:AA:BB:CC"), m_btChannelSpin, QStringLiteral("Kanal")));
    layout->addWidget(ways);

    auto* test = new QHBoxLayout;
    m_testButton = new QPushButton(QStringLiteral("Verbindung &testen"));
    m_testButton->setAccessibleDescription(
        QStringLiteral("Speichert die Adressen, wechselt den Scanner auf den gewählten Verbindungstyp und prüft ihn."));
    connect(m_testButton, &QPushButton::clicked, this, &ConnectionTab::onTest);
    test->addWidget(m_testButton);
    m_progress = new QProgressBar;
    // A range from 0 to 0 makes the bar show activity without a percentage, as the length of a
    // test is not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(m_testButton->sizeHint().width());
    m_progress->setAccessibleName(QStringLiteral("Test läuft"));
    m_progress->hide();
    test->addWidget(m_progress);
    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("testResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    test->addWidget(m_result, 1);
    layout->addLayout(test);
    layout->addStretch();

    // textEdited fires only for typing, but a spin box's valueChanged also fires when refresh()
    // sets the value. Without the m_refreshing check the tab would take its own update for the
    // user's.
    const auto edited = [this] {
        if (!m_refreshing)
            m_addressEdited = true;
    };
    connect(m_hostEdit, &QLineEdit::textEdited, this, edited);
    connect(m_btAddressEdit, &QLineEdit::textEdited, this, edited);
    connect(m_tcpPortSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, edited);
    connect(m_btChannelSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, edited);

    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &ConnectionTab::onDeadline);
    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &ConnectionTab::refresh);
    m_refreshTimer->start(kRefreshMs);
    // All three signals can arrive without a test started here; the two result slots therefore
    // check m_waitingFor first.
    if (core) {
        connect(core, &AppCore::sigConnStatChanged, this, &ConnectionTab::refresh);
        connect(core, qOverload<int, int>(&AppCore::sigConnTestResult), this, &ConnectionTab::onConnTestResult);
        connect(core, &AppCore::sigShowMessage, this, &ConnectionTab::onShowMessage);
    }
    // Fills the fields and texts at once instead of after the first timer tick.
    refresh();
}

LinkType ConnectionTab::linkType() const
{
    for (int i = 0; i < kLinkTypeRows; ++i) {
        if (m_linkButtons[i]->isChecked())
            return linkTypeRows()[i].type;
    }
    return LinkType::None;
}

bool ConnectionTab::storeAddresses()
{
    // Without an edit nothing is written, so addresses that reached the configuration since the
    // last refresh are not overwritten by older field contents. The return value tells whether
    // anything was stored.
    if (!m_addressEdited)
        return false;
    Configuration& c = *m_configuration;
    c.setHostName(m_hostEdit->text().trimmed().toUtf8());
    c.setTcpPort(quint16(m_tcpPortSpin->value()));
    c.setBtAddr(parseBtAddress(m_btAddressEdit->text()));
    c.setBtPort(quint8(m_btChannelSpin->value()));
    // From here on refresh() may load the fields from the configuration again.
    m_addressEdited = false;
    // Called after all four values are set, so the core does not see a mix of old and new ones.
    if (AppCore* core = AppCore::instance())
        core->applyLinkSettings();
    return true;
}

// What the user sees changes with the scanner: its state, and the addresses
// it reported, in the fields the user has not typed into.
void ConnectionTab::refresh()
{
    AppCore* core = AppCore::instance();
    const LinkType connected = core ? core->connectionStatus() : LinkType::None;
    m_scannerState->setText(connected != LinkType::None
                                ? QStringLiteral("<b>Scanner verbunden über %1.</b>").arg(linkName(connected))
                                : QStringLiteral("<b>Kein Scanner verbunden.</b>"));
    // One flag covers all four fields: a single typed character keeps every one of them from being
    // reloaded until storeAddresses() clears it.
    if (!m_addressEdited) {
        // Setting a spin box emits valueChanged at once; the flag keeps that from counting as an
        // edit, which would stop all further reloads.
        m_refreshing = true;
        const Configuration& c = *m_configuration;
        m_hostEdit->setText(hostText(c.hostName()));
        m_tcpPortSpin->setValue(c.tcpPort());
        m_btAddressEdit->setText(QString::fromLatin1(formatBtAddress(c.btAddr(), true)));
        m_btChannelSpin->setValue(c.btPort());
        m_refreshing = false;
    }
    // The sentence about the choice depends on the connected link too, so it is renewed even when
    // no button changed.
    onLinkChosen();
}

// Only rewords the buttons and the sentence below them; no link is switched here. A click can
// toggle two buttons and run this twice, which does no harm because everything is worked out anew.
void ConnectionTab::onLinkChosen()
{
    // The tick says the choice to those who cannot tell the frame's colour.
    for (int i = 0; i < kLinkTypeRows; ++i) {
        // The name comes from the table, not from the button, so ticks do not pile up with each
        // refresh.
        const QString name = QLatin1String(linkTypeRows()[i].name);
        m_linkButtons[i]->setText(m_linkButtons[i]->isChecked() ? QStringLiteral("✓ %1").arg(name) : name);
    }
    AppCore* core = AppCore::instance();
    const LinkType connected = core ? core->connectionStatus() : LinkType::None;
    const LinkType chosen = linkType();
    QString text;
    if (chosen == LinkType::None)
        text = QStringLiteral("Noch kein Verbindungstyp gewählt.");
    else if (connected == LinkType::None)
        text = QStringLiteral("%1 wird verwendet, sobald der Scanner verbunden ist.").arg(linkName(chosen));
    else if (connected == chosen)
        text = QStringLiteral("Der Scanner verwendet %1.").arg(linkName(chosen));
    else
        text = QStringLiteral("Mit «Verbindung testen» oder OK wechselt der Scanner auf %1.").arg(linkName(chosen));
    m_choice->setText(text);
}

// With no scanner connected, the choice is handed to the core and, except for USB, the address is
// tested. With the scanner already on the chosen link, only a test runs. With it on another link,
// a switch is requested.
void ConnectionTab::onTest()
{
    const LinkType chosen = linkType();
    if (chosen == LinkType::None) {
        showResult(-1, QStringLiteral("Bitte zuerst USB, Bluetooth oder WiFi wählen."));
        return;
    }
    // Comes before any request to the core, so that the test uses the addresses just typed.
    storeAddresses();
    AppCore* core = AppCore::instance();
    if (!core)
        return;
    // Checked before the core is asked for anything: without a radio the current link selection
    // stays as it is.
    if (chosen == LinkType::Bluetooth && !core->isBluetoothAvailable()) {
        showResult(-1, QStringLiteral("Keine Verbindung über Bluetooth: Bluetooth ist aus (kein eingeschalteter "
                                      "Bluetooth-Adapter an diesem Computer)."));
        return;
    }
    const LinkType connected = core->connectionStatus();
    // Records what was requested, not what the scanner confirmed.
    m_applied = chosen;
    if (connected == LinkType::None) {
        core->selectLinkType(chosen, false);
        onLinkChosen();
        // USB has no address to test, so the answer is a neutral hint and no wait begins.
        if (chosen == LinkType::Usb) {
            showResult(0, QStringLiteral("Kein Scanner verbunden: bitte das USB-Kabel einstecken. USB wird verwendet, "
                                         "sobald der Scanner verbunden ist."));
            return;
        }
        core->testConnection(chosen);
        startWaiting(QStringLiteral("Kein Scanner verbunden; %1 wird verwendet, sobald er verbunden ist. "
                                    "Die Adresse wird geprüft...")
                         .arg(linkName(chosen)));
        return;
    }
    if (connected == chosen) {
        // For USB the existing connection is itself the proof; no test is needed.
        if (chosen == LinkType::Usb) {
            showResult(1, QStringLiteral("Der Scanner ist über USB verbunden."));
            return;
        }
        core->testConnection(chosen);
        startWaiting(QStringLiteral("Die Verbindung über %1 wird geprüft...").arg(linkName(chosen)));
        return;
    }
    // The wait begins before the request, because onShowMessage() drops a refusal that arrives
    // while m_waitingFor is None.
    startWaiting(QStringLiteral("Der Scanner wechselt auf %1...").arg(linkName(chosen)));
    core->selectLinkType(chosen, false);
}

void ConnectionTab::startWaiting(const QString& text)
{
    // The link is remembered because the link buttons stay usable during the wait; the later
    // messages must name the link that was requested, not the one checked by then.
    m_waitingFor = linkType();
    m_testButton->setEnabled(false);
    m_progress->show();
    m_result->setStyleSheet(QString());
    m_result->setText(text);
    m_deadline->start(m_deadlineMs);
}

// good: 1 success, 0 neutral, -1 failure.
void ConnectionTab::showResult(int good, const QString& text)
{
    // Ends any wait, so a late answer is ignored. Callers that name m_waitingFor must build their
    // text before the call, as they do in the argument.
    m_waitingFor = LinkType::None;
    m_deadline->stop();
    m_progress->hide();
    m_testButton->setEnabled(true);
    m_result->setStyleSheet(good > 0 ? QLatin1String(kGood) : good < 0 ? QLatin1String(kBad) : QString());
    m_result->setText(text);
}

void ConnectionTab::onConnTestResult(int linkType, int errCode)
{
    // Drops results nobody here waits for, such as one that comes after the deadline.
    if (m_waitingFor == LinkType::None)
        return;
    // If the number maps to no link, the message names the one waited for.
    const LinkType tested = connectedLinkOf(linkType);
    const QString name = linkName(tested != LinkType::None ? tested : m_waitingFor);
    if (errCode == 0) {
        showResult(1, QStringLiteral("Verbindung über %1 steht.").arg(name));
        return;
    }
    const AppCore* core = AppCore::instance();
    // With no error text the reason reads "Grund unbekannt"; "no answer within 15000 ms" becomes
    // "keine Antwort innerhalb von 15 s". Both values go into one arg() call, so a "%1" inside the
    // link's own words is left alone.
    showResult(-1, QStringLiteral("Keine Verbindung über %1: %2.")
                       .arg(name, failureText(core ? core->connectionTestError() : QString())));
}

void ConnectionTab::onShowMessage(int msgType, const QString&, const QString& text)
{
    // A refused switch ends the wait: the scanner keeps its link.
    if (m_waitingFor == LinkType::None || msgType != int(UserMessage::Error) ||
        !text.startsWith(QLatin1String("Error selecting communication interface")))
        return;
    // Takes the last word of the message: one ending in " 12" gives "12". The cut to eight
    // characters keeps a long last word from filling the line.
    const QString code = text.section(' ', -1);
    showResult(-1, QStringLiteral("Der Scanner lehnt den Wechsel auf %1 ab (Code %2).")
                       .arg(linkName(m_waitingFor), code.left(kMaxCodeChars)));
}

void ConnectionTab::onDeadline()
{
    // Runs only during a wait, since showResult() stops the timer, so m_waitingFor still names a
    // link. The seconds come from the same member that started the timer: 35000 ms reads as 35 s.
    showResult(-1, QStringLiteral("Keine Verbindung über %1: keine Antwort innerhalb von %2 s.")
                       .arg(linkName(m_waitingFor))
                       .arg(m_deadlineMs / kMsPerSecond));
}

QString ConnectionTab::failureText(const QString& linkError)
{
    return connectionFailureText(linkError);
}
