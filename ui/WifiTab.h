#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

// The settings dialog's WiFi tab: the scanner's current network, a search
// for the networks the scanner sees, and the network and password it is to
// join. Its choice goes to the scanner at once, not with the dialog's OK.
class WifiTab : public QWidget
{
    Q_OBJECT

public:
    explicit WifiTab(QWidget* parent = nullptr);

    // How long a search may wait for the scanner (tests shorten it).
    void setSearchTimeout(int ms);

private:
    void onSearch();
    void onSearchTimeout();
    void onAccessPoints();
    void onSelect();
    void onConnect();
    void showCurrentNetwork();
    void showState(bool bad, const QString& text);

    QLabel* m_currentNetwork = nullptr;
    QLabel* m_state = nullptr;
    QTimer* m_searchDeadline = nullptr;
    QListWidget* m_list = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_keyEdit = nullptr;
    QPushButton* m_connectButton = nullptr;
    // The list shows the scanner's answer, not the search under way.
    bool m_listed = false;
};
