// Pictures of the tray menu and of each settings tab for the README, taken by
// scripts/screenshots.sh under Xvfb at the resolution QT_FONT_DPI gives.
//
// zettik-ui-shots <output folder> menu|dialog|bills <PDF file>
// The connection shots run a core without a scanner: its test ends at its
// deadline, which is shortened here.
#include "app/AppCore.h"
#include "app/Configuration.h"
#include "app/SettingsFormat.h"
#include "ui/BillFileWindow.h"
#include "ui/ConnectionTab.h"
#include "ui/QtTranslations.h"
#include "ui/SettingsDlg.h"
#include "ui/TrayMenu2.h"
#include "zettik-config.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

constexpr int kSettleMs = 300;
constexpr int kBattery = 73;
constexpr int kPlainDpi = 96;
constexpr int kShotTestTimeoutMs = 2000;
constexpr quint16 kShotTcpPort = 9000;

// The widget must already be shown. The path goes to standard output only after the file has been
// written; a failure goes to standard error and returns false.
bool save(QWidget& widget, const QDir& out, const QString& name)
{
    // Let the window system map and paint the window first.
    QEventLoop settle;
    // The local loop keeps events running, so the window can be painted while this function waits.
    QTimer::singleShot(kSettleMs, &settle, &QEventLoop::quit);
    settle.exec();
    const QString path = out.filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path)) {
        fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    printf("%s\n", qPrintable(path));
    return true;
}

bool menuShots(Configuration& configuration, const QDir& out)
{
    const QString dpi = QString::number(QApplication::primaryScreen()->logicalDotsPerInchY());
    const QStringList names = configuration.financialSoftwares();
    configuration.setPreferredSoftwares(names.mid(0, 3));
    configuration.setSelectedSoftware(names.value(1));
    configuration.setShowPreview(true);
    bool ok = true;
    // Not connected and connected in German, then connected in Italian.
    for (const int shot : {0, 1, 2}) {
        const bool connected = shot > 0;
        configuration.setAppLang(shot == 2 ? Language::Italian : Language::German);
        TrayMenu2 menu(&configuration);
        menu.setStatusSource([connected] { return TrayStatus{connected ? LinkType::Tcp : LinkType::None, kBattery}; });
        menu.move(20, 20);
        menu.show();
        const QString state = shot == 2 ? QStringLiteral("it") : connected ? "connected" : "disconnected";
        ok = save(menu, out, QStringLiteral("tray-menu-%1-%2dpi").arg(state, dpi)) && ok;
        menu.hide();
    }
    return ok;
}

// The tabs this dialog changes most are also taken at the larger resolution.
bool largeScreen()
{
    return QApplication::primaryScreen()->logicalDotsPerInchY() > kPlainDpi;
}

QString shotName(const QString& base)
{
    return largeScreen() ? base + QStringLiteral("-144dpi") : base;
}

ConnectionTab* showConnectionTab(SettingsDlg& dialog)
{
    dialog.show();
    return dialog.connectionTab();
}

// What a first-time user sees on the connection tab: WiFi chosen while no
// scanner is connected, and the test of an address where nobody answers.
bool connectionShots(const QDir& out)
{
    AppCore core;
    core.setConnectionTestTimeout(kShotTestTimeoutMs);
    Configuration& configuration = *core.configuration();
    configuration.setHostName("192.0.2.1");
    configuration.setTcpPort(kShotTcpPort);
    SettingsDlg dialog(nullptr, &configuration, 0);
    ConnectionTab* tab = showConnectionTab(dialog);
    tab->linkButton(LinkType::Tcp)->click();
    bool ok = save(dialog, out, shotName(QStringLiteral("settings-1-verbindung-wifi-gewaehlt")));
    tab->onTest();
    ok = save(dialog, out, shotName(QStringLiteral("settings-1-verbindung-test-laeuft"))) && ok;
    QEventLoop ended;
    QObject::connect(&core, qOverload<int, int>(&AppCore::sigConnTestResult), &ended, &QEventLoop::quit);
    QTimer::singleShot(kShotTestTimeoutMs * 2, &ended, &QEventLoop::quit);
    ended.exec();
    ok = save(dialog, out, shotName(QStringLiteral("settings-1-verbindung-test-fehlgeschlagen"))) && ok;
    return ok;
}

bool dialogShots(Configuration& configuration, const QDir& out)
{
    configuration.setPreferredSoftwares(configuration.financialSoftwares().mid(0, 3));
    bool ok = true;
    for (int tab = 0; tab < 7; ++tab) {
        if (largeScreen() && tab != 0 && tab != 1 && tab != 4)
            continue;
        SettingsDlg dialog(nullptr, &configuration, tab);
        dialog.show();
        const QString title = dialog.findChild<QTabWidget*>()->tabText(tab).remove('&').toLower();
        ok = save(dialog, out, shotName(QStringLiteral("settings-%1-%2").arg(tab + 1).arg(title))) && ok;
    }
    return connectionShots(out) && ok;
}

// Qt's own button texts follow the language the user picks.
bool languageShots(Configuration& configuration, const QDir& out)
{
    bool ok = true;
    for (const Language lang : {Language::German, Language::French, Language::Italian, Language::English}) {
        configuration.setAppLang(lang);
        SettingsDlg dialog(nullptr, &configuration, 3);
        dialog.show();
        ok = save(dialog, out, QStringLiteral("settings-4-sprache-qt-%1").arg(QtTranslations::localeName(lang))) && ok;
    }
    configuration.setAppLang(Language::German);
    return ok;
}

// The window listing the bills of `pdf`, in each language.
bool billShots(const QString& pdf, const QDir& out)
{
    bool ok = true;
    const char* const names[] = {"de", "fr", "it", "en"};
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        BillFileWindow window{Language(lang)};
        QSignalSpy read(&window, &BillFileWindow::sigRead);
        window.openFile(pdf);
        ok = read.wait(30000) && save(window, out, QStringLiteral("bill-window-%1").arg(names[lang])) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
    QApplication app(argc, argv);
    if (argc < 3) {
        fprintf(stderr, "usage: zettik-ui-shots <output folder> menu|dialog|bills <PDF file>\n");
        return 2;
    }
    app.setOrganizationName(QStringLiteral("Morvane"));
    app.setApplicationName(QStringLiteral("Zettik"));
    app.setApplicationVersion(QStringLiteral(ZETTIK_VERSION));
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
    // Pictures of a first start, in German.
    SettingsFormat::openStore()->clear();
    const QDir out(QString::fromLocal8Bit(argv[1]));
    Configuration configuration;
    configuration.setAppLang(Language::German);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    bool ok = false;
    if (mode == QLatin1String("menu")) {
        ok = menuShots(configuration, out);
    } else if (mode == QLatin1String("bills") && argc > 3) {
        ok = billShots(QString::fromLocal8Bit(argv[3]), out);
    } else {
        QtTranslations translations(&configuration);
        ok = dialogShots(configuration, out);
        if (!largeScreen())
            ok = languageShots(configuration, out) && ok;
    }
    return ok ? 0 : 1;
}
