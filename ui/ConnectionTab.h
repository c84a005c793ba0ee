#pragma once

#include "app/LinkTypeNames.h"

#include <QString>
#include <QWidget>

class Configuration;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

// The settings dialog's connection tab: what gets a new user from an
// unconnected scanner to a working link. It shows whether a scanner is
// connected, offers the three link types, the three ways to reach the
// scanner (USB cable, WiFi network, addresses by hand) and a test whose
// progress and outcome it says in words. Every wait it starts ends.
class ConnectionTab : public QWidget
{
    Q_OBJECT

public:
    ConnectionTab(Configuration* configuration, QWidget* parent = nullptr);

    // None when no button is checked.
    LinkType linkType() const;
    // The link type the tab has already handed to the core (None: none).
    LinkType appliedLinkType() const { return m_applied; }
    // For USB, Bluetooth or TCP.
    QToolButton* linkButton(LinkType linkType) const { return m_linkButtons[int(linkType) - 1]; }
    // Stores the addresses the user typed, if any; true when something was written.
    bool storeAddresses();
    // A wait the core does not end itself ends here (tests shorten it).
    void setDeadline(int ms) { m_deadlineMs = ms; }
    // Why a test failed, for the user, from the link's own error text.
    static QString failureText(const QString& linkError);

signals:
    // The user wants to pick the scanner's WiFi network.
    void sigShowWifi();

public slots:
    void onTest();

private:
    void onConnTestResult(int linkType, int errCode);
    void onShowMessage(int msgType, const QString& title, const QString& text);
    void onDeadline();
    void onLinkChosen();
    void refresh();
    void startWaiting(const QString& text);
    void showResult(int good, const QString& text);

    Configuration* m_configuration;
    QToolButton* m_linkButtons[kLinkTypeRows] = {};
    QLabel* m_scannerState = nullptr;
    QLabel* m_choice = nullptr;
    QLineEdit* m_hostEdit = nullptr;
    QSpinBox* m_tcpPortSpin = nullptr;
    QLineEdit* m_btAddressEdit = nullptr;
    QSpinBox* m_btChannelSpin = nullptr;
    QPushButton* m_testButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_result = nullptr;
    QTimer* m_refreshTimer = nullptr;
    QTimer* m_deadline = nullptr;
    int m_deadlineMs;
    LinkType m_applied = LinkType::None;
    LinkType m_waitingFor = LinkType::None;
    bool m_addressEdited = false;
    bool m_refreshing = false;
};
