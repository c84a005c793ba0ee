/*
 * Draws a popup menu by hand and turns mouse events into row actions. popupAt places and shows the
 * widget, then blocks in a local event loop that hideEvent ends. Each show reloads texts, language
 * and preview state from the configuration, and painting and hit testing work from that copy. A
 * press marks the row and may open the software drop-down, while the release acts on the other
 * rows, mostly by hiding the menu and emitting a signal. All lengths pass through scaled(), so
 * drawing and hit testing share one geometry.
 */
#include "ui/TrayMenu2.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/PictureFile.h"
#include "ui/SoftwareMenu.h"
#include "ui/TrayTexts.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QDebug>
#include <QDesktopWidget>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

// Design lengths at 96 dpi.
constexpr int kWidth = 280;
constexpr int kHeight = 440;
constexpr int kHeaderHeight = 122;
constexpr int kRowsTop = 141;
constexpr int kRowHeight = 40;
// 141 + 7 * 40 = 421, which leaves 19 design pixels below the last row.
constexpr int kRowsBottom = kRowsTop + TrayMenu2::kRowCount * kRowHeight;
constexpr int kIconX = 21;
constexpr int kIconSize = 24;
constexpr int kTextX = 58;
// The text box ends at 58 + 178 = 236, exactly where the arrow of row 0 starts.
constexpr int kTextWidth = 178;
constexpr int kArrowX = 236;
constexpr int kArrowSize = 27;
constexpr int kBatterySize = 27;
// A distance from the right edge to the picture's right side, not an x coordinate: the picture
// starts at 280 - 31 - 27 = 222.
constexpr int kBatteryRight = 31;
constexpr int kBatteryTop = 10;
constexpr int kBatteryTextGap = 31;
constexpr int kDropDownWidth = 228;
constexpr int kDropDownIndent = 26;
constexpr int kDropDownElide = 188;
constexpr int kMenuFontPx = 14;
constexpr int kTagLineX = 92;
constexpr int kTagLineMiddle = 84;
constexpr int kTagLineRightMargin = 10;
constexpr int kTagLineFontPx = 12;
constexpr int kTagLineSmallestFontPx = 8;
constexpr int kDropDownFontPx = 12;
constexpr int kBatteryTextWeight = 63;
// Must stay in step with the row order of kRowIcons and kLabels and with the cases in actOnRow.
constexpr int kPreviewRow = 2;
// Percentages for QColor::lighter: 400 makes the base colour four times as bright.
constexpr int kLighterPreview = 400;
constexpr int kLighterPressed = 800;

const QColor kAccent(0x00, 0x9e, 0xe2);
const QColor kDarkBase(0x02, 0x07, 0x0a);
const QColor kTagLineColour(170, 178, 186);

const char kDropDownStyle[] = "QMenu { background-color: #0e0e0e; color: #aaaaaa; padding-left: 15 } "
                              "QMenu::item:selected { color: white; background-color: #0f0f0f }";

// Indexed by row, row 0 being the software choice. Each name needs a second picture ending in
// "-blue" for the highlighted state.
const char* const kRowIcons[TrayMenu2::kRowCount] = {"financial", "settings", "preview", "test",
                                                     "support",   "info",     "close"};

// Rows 1..6 in German (also for any unknown language), French, Italian and English.
const char* const kLabels[kLanguageCount][TrayMenu2::kRowCount - 1] = {
    {"Einstellungen", "Vorschau", "Test Center", "Support", "Info", "Beenden"},
    {"Paramètres", "Aperçu", "Centre de test", "Assistance", "Infos", "Terminer"},
    {"Impostazioni", "Anteprima", "Centro di test", "Assistenza", "Info", "Esci"},
    {"Settings", "Preview", "Test Center", "Support", "General", "Quit"},
};

// Picks the picture for the nearest quarter: 36 gives "25", 37 gives "50". Levels below 12,
// negative ones included, give "00", and anything from 87 up gives "100".
QString batteryName(int level)
{
    if (level < 12)
        return QStringLiteral("00");
    if (level < 37)
        return QStringLiteral("25");
    if (level < 62)
        return QStringLiteral("50");
    if (level < 87)
        return QStringLiteral("75");
    return QStringLiteral("100");
}

} // namespace

// Takes a new snapshot on each call. Without a core the result is a default-constructed status.
TrayStatus TrayStatus::ofCore()
{
    const AppCore* core = AppCore::instance();
    if (!core)
        return {};
    TrayStatus status;
    status.linkType = core->connectionStatus();
    status.battery = core->batteryStatus();
    status.testingLink = core->connectionTestLinkType();
    status.typing = systemTypingProblem();
    return status;
}

TrayMenu2::TrayMenu2(Configuration* configuration, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_configuration(configuration), m_statusSource(&TrayStatus::ofCore)
{
    // One empty entry per row, so that showEvent can assign the texts by index.
    for (int i = 0; i < kRowCount; ++i)
        m_rowTexts.append(QString());
    m_softwareMenu = new SoftwareMenu(this);
    setFixedSize(scaled(kWidth), scaled(kHeight));
}

TrayMenu2::~TrayMenu2()
{
    endPopupLoop();
}

QMenu* TrayMenu2::softwareMenu() const
{
    return m_softwareMenu;
}

// Locking drops the highlight and any press in progress, so the release of a click begun before
// the lock does nothing. The menu still accepts a new click, which mouseReleaseEvent turns into
// raising the open window.
void TrayMenu2::setLocked(bool locked)
{
    m_locked = locked;
    if (locked) {
        m_hoveredRow = -1;
        m_pressed = false;
    }
    update();
}

// Scales up only: at 144 dpi 280 becomes 420, while below 96 dpi the design length is kept. Each
// length is rounded by itself, so a sum of scaled parts can differ from the scaled sum.
int TrayMenu2::scaled(int designLength) const
{
    const float ratio = float(logicalDpiY()) / 96.0f;
    return ratio > 1.0f ? int(std::lround(ratio * float(designLength))) : designLength;
}

// Returns -1 outside the rows. The top line itself belongs to no row: at 96 dpi y = 141 gives -1,
// 142 to 180 give row 0 and 181 gives row 1.
int TrayMenu2::hitTest(const QPoint& pos) const
{
    if (!rect().contains(pos) || pos.y() <= scaled(kRowsTop) || pos.y() >= scaled(kRowsBottom))
        return -1;
    return (pos.y() - scaled(kRowsTop)) / scaled(kRowHeight);
}

// Works in global coordinates on the screen's available area. QRect::right() and bottom() are the
// last pixels inside, hence the - 1 and + 1 throughout.
QPoint TrayMenu2::placement(const QPoint& p, const QSize& size, const QRect& screen, int frame,
                            Qt::LayoutDirection direction)
{
    const int w = size.width();
    const int h = size.height();
    QPoint q = p;
    if (direction == Qt::LeftToRight) {
        // On a screen with right() = 1919 and no frame, a 280 wide menu asked for at x = 1800
        // would end at 2079, so it moves to 1640 and ends at 1919.
        if (q.x() + w - 1 > screen.right() - frame)
            q.setX(screen.right() - frame - w + 1);
        if (q.x() < screen.left() + frame)
            q.setX(std::max(p.x(), screen.left() + frame));
    } else {
        // Right-to-left menus open to the left of the cursor. If that runs off the left edge, the
        // menu opens rightwards from the cursor instead, and the last check pulls it back from the
        // right edge.
        q.setX(p.x() - w);
        if (q.x() < screen.left() + frame)
            q.setX(std::max(p.x(), screen.left() + frame));
        if (q.x() + w - 1 > screen.right() - frame)
            q.setX(std::max(p.x() - w, screen.right() - frame - w + 1));
    }
    // Near the bottom edge (where most task bars are) the menu opens above the cursor.
    if (q.y() + h - 1 > screen.bottom() - frame)
        q.setY(std::min(p.y() - (h + frame), screen.bottom() - frame - h + 1));
    // The top edge wins over the choice above. If the menu then still overruns the bottom, the
    // screen is too short for menu and frame, and the last step gives up the frame and aligns the
    // menu with the bottom edge, which keeps the last row visible.
    q.setY(std::max(q.y(), screen.top() + frame));
    if (q.y() + h - 1 > screen.bottom() - frame)
        q.setY(screen.bottom() - h + 1);
    return q;
}

// Returns only after the menu is hidden or the application quits. Slots that open windows should
// therefore be connected queued, or they run inside this loop.
void TrayMenu2::popupAt(const QPoint& globalPos)
{
    const QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int frame = style()->pixelMetric(QStyle::PM_MenuDesktopFrameWidth, nullptr, this);
    move(placement(globalPos, size(), screen->availableGeometry(), frame, layoutDirection()));
    show();
    QEventLoop loop;
    m_popupLoop = &loop;
    // The menu may have been hidden while it was shown (a press outside it).
    if (isVisible())
        loop.exec();
    // hideEvent has normally cleared this already. When exec was skipped or ended by a quit, the
    // pointer still names the local loop and must not outlive it.
    m_popupLoop = nullptr;
}

void TrayMenu2::endPopupLoop()
{
    if (m_popupLoop) {
        m_popupLoop->exit();
        m_popupLoop = nullptr;
    }
}

// Shared by the drop-down and the battery percentage.
QFont TrayMenu2::softwareFont() const
{
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(scaled(kDropDownFontPx));
    return font;
}

void TrayMenu2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without tracking, Qt reports moves only while a button is held, and rows would not light up
    // under the cursor.
    setMouseTracking(true);
    // The size follows the screen the menu opens on.
    setFixedSize(scaled(kWidth), scaled(kHeight));
    // Must come before rebuildSoftwareMenu, which measures the names with this font.
    m_softwareMenu->setFont(softwareFont());
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(scaled(kMenuFontPx));
    setFont(font);

    qDebug() << "TrayMenu logical DPI:" << logicalDpiX() << logicalDpiY() << "physical DPI:" << physicalDpiX()
             << physicalDpiY()
             << (QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling)
                     ? "with Qt::AA_EnableHighDpiScaling enabled"
                     : "no scaling");

    // Row 0 shows the selected software instead of a label, so labels are looked up at row - 1. It
    // is also read by rebuildSoftwareMenu below.
    m_rowTexts[0] = m_configuration->selectedSoftware();
    const int set = languageIndex(m_configuration->appLang());
    for (int row = 1; row < kRowCount; ++row)
        m_rowTexts[row] = QString::fromUtf8(kLabels[set][row - 1]);
    m_tagLine = TrayTexts::tagLine(m_configuration->appLang());
    m_previewOn = m_configuration->showPreview();
    rebuildSoftwareMenu();
}

// Lists the preferred names plus the selected one if it is not among them, sorted without regard
// to case. With neither, the drop-down stays empty and row 0 leads to the settings.
void TrayMenu2::rebuildSoftwareMenu()
{
    m_softwareMenu->clear();
    QStringList names = m_configuration->preferredSoftwares();
    const QString selected = m_rowTexts[0];
    if (!selected.isEmpty() && !names.contains(selected))
        names.append(selected);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const QFontMetrics metrics(m_softwareMenu->font());
    for (const QString& name : names) {
        // A menu reads "&" as the mark of a shortcut letter ("Müller & Partner").
        QString text = metrics.elidedText(name, Qt::ElideRight, scaled(kDropDownElide));
        // Doubled only after eliding, so that the extra sign is not measured and a pair is never
        // cut in half.
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = m_softwareMenu->addAction(text);
        // The shown text may be shortened and have doubled signs, so the full name travels as data
        // and is what openSoftwareMenu stores.
        action->setData(name);
    }
}

// Whatever hides the menu passes through here, so popupAt returns without each caller of hide()
// having to end the loop.
void TrayMenu2::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    endPopupLoop();
}

void TrayMenu2::mouseMoveEvent(QMouseEvent* event)
{
    if (m_locked)
        return;
    const int row = hitTest(event->pos());
    if (row != m_hoveredRow) {
        m_hoveredRow = qint8(row);
        // Sliding to another row cancels the click: the release then acts on neither row.
        m_pressed = false;
        update();
    }
}

// With no row hovered, a release in the unlocked menu reaches actOnRow with -1 and does nothing.
void TrayMenu2::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hoveredRow = -1;
    update();
}

void TrayMenu2::mousePressEvent(QMouseEvent* event)
{
    // A popup also receives presses outside its own area; those close it.
    if (!rect().contains(event->pos())) {
        hide();
        return;
    }
    // Set before the lock check, because a locked menu also needs the press to accept the release.
    m_pressed = true;
    if (m_locked)
        return;
    // A press may come without a move before it, so the row is worked out again here.
    const int row = hitTest(event->pos());
    if (row != m_hoveredRow) {
        m_hoveredRow = qint8(row);
        update();
    }
    // With nothing to choose an empty drop-down would hold the mouse without
    // ever being drawn; the row leads to the settings instead (on release).
    if (m_hoveredRow == 0 && !m_softwareMenu->isEmpty())
        openSoftwareMenu();
    update();
}

// Blocks until the drop-down closes, then stores the choice if it differs from the current one.
void TrayMenu2::openSoftwareMenu()
{
    m_softwareMenu->setStyleSheet(QLatin1String(kDropDownStyle));
    // Makes minimum and maximum width equal, the condition under which SoftwareMenu::sizeHint
    // returns this width.
    m_softwareMenu->setFixedWidth(scaled(kDropDownWidth));
    // Keeps row 0 highlighted and its arrow switched while the mouse is over the drop-down.
    m_menuOpenRow = 0;
    repaint();
    const QAction* chosen =
        m_softwareMenu->exec(mapToGlobal(QPoint(scaled(kDropDownIndent), scaled(kRowsTop) + scaled(kRowHeight))));
    m_menuOpenRow = -1;
    // The release went to the drop-down.
    m_pressed = false;
    update();
    // No action is returned when the drop-down is closed without a choice. Picking the current
    // name again writes nothing to the configuration.
    if (chosen && chosen->data().toString() != m_rowTexts[0]) {
        m_configuration->setSelectedSoftware(chosen->data().toString());
        m_rowTexts[0] = chosen->data().toString();
    }
}

void TrayMenu2::mouseReleaseEvent(QMouseEvent*)
{
    // Ignores a release whose press was not seen here, such as that of the click that opened the
    // menu.
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_locked) {
        hide();
        emit sigRaiseOpenWindow();
        return;
    }
    actOnRow(m_hoveredRow);
    update();
}

// Rows that open something hide the menu first, which also tells popupAt's loop to exit. The row
// numbers follow kRowIcons.
void TrayMenu2::actOnRow(int row)
{
    switch (row) {
    case 0:
        // The software is chosen in the settings until some is preferred.
        if (m_softwareMenu->isEmpty()) {
            hide();
            emit sigSetup();
        }
        // With names to choose from there is nothing left to do, as the press has already opened
        // the drop-down.
        break;
    case 1:
        hide();
        emit sigSetup();
        break;
    // The one row that leaves the menu open after acting; the caller's update() shows the new
    // state.
    case kPreviewRow:
        m_previewOn = !m_previewOn;
        m_configuration->setShowPreview(m_previewOn);
        break;
    case 3:
        hide();
        emit sigTestCenter();
        break;
    case 4:
        hide();
        emit sigSupport();
        break;
    case 5:
        hide();
        emit sigAbout();
        break;
    case 6:
        hide();
        QCoreApplication::quit();
        break;
    default:
        break;
    }
}

// The pictures come at their design size and at 1.5 times it, so that the
// common 144-dpi screens get pixels drawn for them instead of stretched ones.
QPixmap TrayMenu2::image(const QString& name, int designWidth, int designHeight) const
{
    // A 24 pixel icon at 120 dpi needs 30 pixels, so the larger picture is taken and shrunk. At 96
    // dpi the plain one is used.
    const QSize size(scaled(designWidth), scaled(designHeight));
    const QString large = QStringLiteral(":/images/%1@1.5x.png").arg(name);
    QPixmap pixmap = readPixmapFile(
        size.width() > designWidth && QFile::exists(large) ? large : QStringLiteral(":/images/%1.png").arg(name));
    if (!pixmap.isNull() && pixmap.size() != size)
        pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

// The order matters: the tag line and battery lie on top of the header picture, and paintBattery
// leaves its own font and pen in the painter, so it has to come after the rows.
void TrayMenu2::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Qt 5.15 folds high-quality antialiasing into the plain hint.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(QRect(0, 0, scaled(kWidth), scaled(kHeaderHeight)),
                       image(QStringLiteral("tray-menu-header"), kWidth, kHeaderHeight));
    paintTagLine(painter);
    for (int row = 0; row < kRowCount; ++row)
        paintRow(painter, row);
    const TrayStatus status = m_statusSource();
    if (status.linkType != LinkType::None)
        paintBattery(painter, status.battery);
}

// The languages' tag lines differ in length by half: a long one gets a
// smaller font rather than running off the header.
void TrayMenu2::paintTagLine(QPainter& painter)
{
    const int width = scaled(kWidth) - scaled(kTagLineX) - scaled(kTagLineRightMargin);
    QFont font(QStringLiteral("Open Sans"));
    // At 96 dpi this tries 12, 11, 10 and 9 pixels; the limit of 8 is not tried and does not
    // scale. If nothing fits, 9 remains set.
    for (int px = scaled(kTagLineFontPx); px > kTagLineSmallestFontPx; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(m_tagLine) <= width)
            break;
    }
    // Saved and restored because paintRow measures and draws with the menu font the painter
    // started with.
    painter.save();
    painter.setFont(font);
    painter.setPen(kTagLineColour);
    const int height = scaled(kMenuFontPx) * 2;
    painter.drawText(QRect(scaled(kTagLineX), scaled(kTagLineMiddle) - height / 2, width, height),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_tagLine);
    painter.restore();
}

void TrayMenu2::paintRow(QPainter& painter, int row)
{
    // Scales first and multiplies afterwards, as hitTest does, so the drawn rows match the
    // clickable ones. Row 2 at 144 dpi starts at 212 + 2 * 60 = 332.
    const int top = scaled(kRowsTop) + row * scaled(kRowHeight);
    const QRect rowRect(0, top, scaled(kWidth), scaled(kRowHeight));
    const QString icon = QStringLiteral("tray-%1").arg(QLatin1String(kRowIcons[row]));
    // A switched-on preview row is highlighted and also gets a lighter background; a hovered row
    // or the one with the open drop-down only changes its colour and icon.
    bool highlighted = true;
    if (row == kPreviewRow && m_previewOn) {
        painter.fillRect(rowRect, kDarkBase.lighter(kLighterPreview));
    } else if (row != m_hoveredRow && row != m_menuOpenRow) {
        highlighted = false;
    }
    painter.setPen(highlighted ? kAccent : (isEnabled() && !m_locked ? QColor(Qt::white) : QColor(Qt::gray)));
    // Drawn after the preview background, so a press shows on that row as well.
    if (row == m_hoveredRow && m_pressed)
        painter.fillRect(rowRect, kDarkBase.lighter(kLighterPressed));

    const QPixmap pixmap = image(highlighted ? icon + QStringLiteral("-blue") : icon, kIconSize, kIconSize);
    painter.drawPixmap(scaled(kIconX), top + (scaled(kRowHeight) - pixmap.height()) / 2, pixmap);

    const QRect textBox(scaled(kTextX), top, scaled(kTextWidth), scaled(kRowHeight));
    const QString text = painter.fontMetrics().elidedText(m_rowTexts[row], Qt::ElideRight, textBox.width());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);

    if (row == 0) {
        QString arrow = m_menuOpenRow == 0 ? QStringLiteral("tray-popdown") : QStringLiteral("tray-popup");
        if (m_hoveredRow == 0)
            arrow += QStringLiteral("-blue");
        const QPixmap arrowPixmap = image(arrow, kArrowSize, kArrowSize);
        painter.drawPixmap(scaled(kArrowX), top + (scaled(kRowHeight) - arrowPixmap.height()) / 2, arrowPixmap);
    }
}

void TrayMenu2::paintBattery(QPainter& painter, int level)
{
    const QPixmap pixmap = image(QStringLiteral("battery") + batteryName(level), kBatterySize, kBatterySize);
    // At 96 dpi the picture starts at x = 222 and the percentage is right-aligned in the 31 pixels
    // before it, from 191.
    const int x = scaled(kWidth) - scaled(kBatteryRight) - pixmap.width();
    painter.drawPixmap(x, scaled(kBatteryTop), pixmap);
    QFont font = softwareFont();
    font.setWeight(kBatteryTextWeight);
    painter.setFont(font);
    painter.setPen(kAccent);
    const int left = x - scaled(kBatteryTextGap);
    painter.drawText(QRect(left, scaled(kBatteryTop), x - left, pixmap.height()), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1%").arg(level));
}
