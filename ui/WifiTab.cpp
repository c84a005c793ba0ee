/*
 * Lets the user have the scanner look for wireless networks, pick one and send it the password.
 * Requests go through the AppCore instance: onSearch asks for the networks and starts a deadline,
 * then either the core's signal fills the list in onAccessPoints or the timer ends the wait in
 * onSearchTimeout. m_listed tells an answer from the "searching..." placeholder, and onSelect
 * wants both it and a current item before it enables Connect.
 */
#include "ui/WifiTab.h"

#include "app/AppCore.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A scanner that does not answer a search ends it after this long.
constexpr int kSearchTimeoutMs = 15000;
constexpr int kMsPerSecond = 1000;
const char kBad[] = "color: #b00020";

} // namespace

WifiTab::WifiTab(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_currentNetwork = new QLabel;
    m_currentNetwork->setObjectName(QStringLiteral("currentNetwork"));
    layout->addWidget(m_currentNetwork);
    auto* listLabel = new QLabel(QStringLiteral("Discovered Access Points:"));
    layout->addWidget(listLabel);
    m_list = new QListWidget;
    m_list->setAccessibleName(QStringLiteral("Discovered Access Points"));
    listLabel->setBuddy(m_list);
    layout->addWidget(m_list);
    auto* form = new QFormLayout;
    m_userEdit = new QLineEdit;
    m_userEdit->setAccessibleName(QStringLiteral("User Name (optional)"));
    m_keyEdit = new QLineEdit;
    m_keyEdit->setAccessibleName(QStringLiteral("Key/Password"));
    m_keyEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User Name (optional):"), m_userEdit);
    form->addRow(QStringLiteral("Key/Password:"), m_keyEdit);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* search = new QPushButton(QStringLiteral("Search"));
    m_connectButton = new QPushButton(QStringLiteral("Connect"));
    m_connectButton->setEnabled(false);
    buttons->addWidget(search);
    buttons->addWidget(m_connectButton);
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("apState"));
    m_state->setWordWrap(true);
    buttons->addWidget(m_state, 1);
    layout->addLayout(buttons);
    showCurrentNetwork();
    connect(m_list, &QListWidget::itemSelectionChanged, this, &WifiTab::onSelect);
    connect(search, &QPushButton::clicked, this, &WifiTab::onSearch);
    connect(m_connectButton, &QPushButton::clicked, this, &WifiTab::onConnect);

    m_searchDeadline = new QTimer(this);
    m_searchDeadline->setSingleShot(true);
    m_searchDeadline->setInterval(kSearchTimeoutMs);
    connect(m_searchDeadline, &QTimer::timeout, this, &WifiTab::onSearchTimeout);
    // Without a core at this point the two signals are not wired later either, whereas the button
    // handlers ask for the instance anew on each click.
    if (AppCore* core = AppCore::instance()) {
        connect(core, &AppCore::sigAccessPointsChanged, this, &WifiTab::onAccessPoints);
        connect(core, &AppCore::sigConnStatChanged, this, &WifiTab::showCurrentNetwork);
    }
}

// A failure shows in red, until the next state replaces it.
void WifiTab::showState(bool bad, const QString& text)
{
    m_state->setStyleSheet(bad ? QString::fromLatin1(kBad) : QString());
    m_state->setText(text);
}

// Setting the interval while a search is waiting starts its time over with the new value.
void WifiTab::setSearchTimeout(int ms)
{
    m_searchDeadline->setInterval(ms);
}

void WifiTab::onSearch()
{
    m_list->clear();
    m_listed = false;
    AppCore* core = AppCore::instance();
    if (!core || core->connectionStatus() == LinkType::None) {
        // Only the scanner can see the networks around it.
        showState(true, QStringLiteral("Kein Scanner verbunden: zuerst den Scanner über USB verbinden, dann suchen."));
        // Clearing the list signals only when something was selected, so the button is refreshed
        // by hand.
        onSelect();
        return;
    }
    m_list->addItem(QStringLiteral("searching..."));
    showState(false, QStringLiteral("Der Scanner sucht WiFi-Netze..."));
    // Started before the request, so that even an answer arriving within that call would stop it.
    // A repeated search gets the full time again.
    m_searchDeadline->start();
    core->findAccessPoints();
}

// An answer that comes after this is still shown, since onAccessPoints does not ask whether a
// search is waiting.
void WifiTab::onSearchTimeout()
{
    m_list->clear();
    // The seconds come from the timer's own interval, so the text follows setSearchTimeout: 15000
    // ms gives 15, and 500 ms gives 0 as the division drops the rest.
    showState(true, QStringLiteral("Keine Antwort des Scanners innerhalb von %1 s. Bitte erneut suchen.")
                        .arg(m_searchDeadline->interval() / kMsPerSecond));
    onSelect();
}

void WifiTab::showCurrentNetwork()
{
    // The network name is asked for only while a scanner is connected; with no core, no link or an
    // empty name the label says "keines".
    const AppCore* core = AppCore::instance();
    const QString current =
        core && core->connectionStatus() != LinkType::None ? core->selectedWifiNetwork() : QString();
    m_currentNetwork->setText(
        QStringLiteral("Aktuelles Netz des Scanners: %1").arg(current.isEmpty() ? QStringLiteral("keines") : current));
}

void WifiTab::onAccessPoints()
{
    m_searchDeadline->stop();
    // Clearing reports the selection of "searching..." going away; that item
    // must not count as part of the new list.
    m_list->clear();
    m_listed = true;
    if (AppCore* core = AppCore::instance())
        m_list->addItems(core->accessPoints());
    m_list->sortItems(Qt::AscendingOrder);
    // No network is preselected, so the user has to pick one before Connect can send anything.
    m_list->setCurrentItem(nullptr);
    showState(false, m_list->count() == 0 ? QStringLiteral("Der Scanner sieht kein WiFi-Netz.")
                                          : QStringLiteral("Netz wählen, Passwort eingeben, Connect."));
    showCurrentNetwork();
    onSelect();
}

void WifiTab::onSelect()
{
    m_connectButton->setEnabled(m_listed && m_list->currentItem());
}

void WifiTab::onConnect()
{
    const QListWidgetItem* item = m_list->currentItem();
    AppCore* core = AppCore::instance();
    if (!item || !core)
        return;
    // An empty key or user name is passed on as it is. The message below tells only that the data
    // was sent; no result is awaited here.
    core->connectToAp(item->text(), m_keyEdit->text(), m_userEdit->text());
    showState(
        false,
        QStringLiteral("«%1» an den Scanner gesendet; er bucht sich jetzt in dieses Netz ein.").arg(item->text()));
}
