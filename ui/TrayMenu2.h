#pragma once

#include "device/LinkType.h"
#include "ui/ConnectionProblem.h"
#include "ui/TypingProblem.h"

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>

class Configuration;
class QEventLoop;
class QMenu;
class SoftwareMenu;

// What the tray shows of the device: its link type (None when not connected)
// and its last battery level in percent, the connection test, and how far
// scans can be typed on this desktop.
struct TrayStatus
{
    LinkType linkType = LinkType::None;
    int battery = 0;
    // The link a connection test is trying now; None while none runs.
    LinkType testingLink = LinkType::None;
    // The last finished test still worth telling: its link (None for none)
    // and why it failed (None when it passed).
    LinkType testedLink = LinkType::None;
    ConnectionProblem testProblem = ConnectionProblem::None;
    TypingProblem typing = TypingProblem::None;

    // The running core's state; not connected when there is no core. The
    // last test's result is the tray's to keep.
    static TrayStatus ofCore();
};

// The custom-painted popup menu of the tray icon: a header, the selected
// financial software with a drop-down of the preferred ones, the preview
// switch, and the rows that open the settings, test centre, support and about
// pages or quit. Its design lengths are for 96 dpi and grow with the screen.
class TrayMenu2 : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowCount = 7;

    // Where the device state comes from; the default asks the running core.
    using StatusSource = std::function<TrayStatus()>;

    explicit TrayMenu2(Configuration* configuration, QWidget* parent = nullptr);
    ~TrayMenu2() override;

    void setStatusSource(StatusSource source) { m_statusSource = std::move(source); }

    // Places the menu near `globalPos`, shows it and returns when it has hidden.
    void popupAt(const QPoint& globalPos);

    // The top-left corner for a menu of `size` opened at the cursor `p` on a
    // screen whose available area is `screen`; `frame` keeps it off the edges.
    static QPoint placement(const QPoint& p, const QSize& size, const QRect& screen, int frame,
                            Qt::LayoutDirection direction);

    // A 96-dpi design length at this widget's logical resolution.
    int scaled(int designLength) const;
    // The row under `pos` (widget coordinates), -1 for none.
    int hitTest(const QPoint& pos) const;

    // While a page or dialog of the host is open the menu shows grey and its
    // rows do nothing; a click on it brings that window to the front.
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }

    QMenu* softwareMenu() const;
    bool previewOn() const { return m_previewOn; }
    const QStringList& rowTexts() const { return m_rowTexts; }
    // The header's line under the name, in the menu's language.
    const QString& tagLine() const { return m_tagLine; }

signals:
    void sigSetup();
    void sigSupport();
    void sigAbout();
    void sigTestCenter();
    // A click on the locked menu: the window that holds the lock is wanted.
    void sigRaiseOpenWindow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void openSoftwareMenu();
    void rebuildSoftwareMenu();
    void actOnRow(int row);
    void paintTagLine(QPainter& painter);
    void paintRow(QPainter& painter, int row);
    void paintBattery(QPainter& painter, int level);
    QPixmap image(const QString& name, int designWidth, int designHeight) const;
    QFont softwareFont() const;
    void endPopupLoop();

    Configuration* m_configuration;
    QStringList m_rowTexts;
    QString m_tagLine;
    qint8 m_hoveredRow = -1;
    bool m_previewOn = true;
    bool m_pressed = false;
    qint8 m_menuOpenRow = -1;
    SoftwareMenu* m_softwareMenu = nullptr;
    QEventLoop* m_popupLoop = nullptr;
    bool m_locked = false;
    StatusSource m_statusSource;
};
