#include "app/AppCore.h"
#include "app/BillFileReading.h"
#include "app/CommandLine.h"
#include "app/Configuration.h"
#include "app/SettingsFormat.h"
#include "app/SingleApplication.h"
#include "platform/InstallData.h"
#include "platform/ShutdownRequests.h"
#include "ui/BillFileWindow.h"
#include "ui/FileIconEngine.h"
#include "ui/GuiManager.h"
#include "ui/PictureFile.h"
#include "ui/PreviewDlg.h"
#include "ui/QtTranslations.h"
#include "ui/SystemTray.h"
#include "zettik-config.h"

#include <QDebug>
#include <QFontDatabase>
#include <QIcon>
#include <QPointer>
#include <QSplashScreen>
#include <QStyleFactory>
#include <QTimer>

#include <memory>

namespace {

constexpr int kInstanceMessageTimeoutMs = 5000;
// A second start hands the running instance a file to open as this word, a
// line break and the file's absolute path; anything else opens the settings.
const char kOpenMessage[] = "open\n";
constexpr int kMaxMessagePathChars = 4096;
constexpr int kSplashMs = 2000;
const char kGlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";
const char kNoGlIntegration[] = "none";
const char kMenuFontFamily[] = "Open Sans";

QIcon windowIcon()
{
    return QIcon(new FileIconEngine({QStringLiteral(":/images/icon16.png"), QStringLiteral(":/images/icon32.png"),
                                     QStringLiteral(":/images/icon256.png"), QStringLiteral(":/images/icon64.png")}));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
    // Nothing in this process draws with OpenGL (the pages have a process of
    // their own), but with the GLX integration every window, the splash
    // screen first, would load the GL driver stack to choose its visual.
    if (!qEnvironmentVariableIsSet(kGlIntegrationVariable))
        qputenv(kGlIntegrationVariable, kNoGlIntegration);
    SingleApplication app(argc, argv, QStringLiteral("Zettik"));
    app.setQuitOnLastWindowClosed(false);

    const QIcon icon = windowIcon();
    // The system's copy when there is one: a font added from the resources
    // is read whole into memory and stays there for the session.
    if (!QFontDatabase().families().contains(QLatin1String(kMenuFontFamily)))
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/open-sans.regular.ttf"));
    app.setWindowIcon(icon);
    app.setOrganizationDomain(QStringLiteral("morvane.ch"));
    app.setOrganizationName(QStringLiteral("Morvane"));
    app.setApplicationName(QStringLiteral("Zettik"));
    app.setApplicationVersion(QStringLiteral(ZETTIK_VERSION));
    // Whatever opens the settings store reads it with our reader, never with
    // Qt's INI reader, which deserialises values a hostile file may hold.
    QSettings::setDefaultFormat(SettingsFormat::format());
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    const QString openPath = CommandLine::parse(app.arguments().mid(1), false).openPath;
    const QString message = openPath.isEmpty() ? QString() : QLatin1String(kOpenMessage) + openPath;
    if (app.sendMessage(message, kInstanceMessageTimeoutMs))
        return 0;

    // Gone once closed: its picture and window buffer would stay resident
    // for the whole session.
    QPointer<QSplashScreen> splash = new QSplashScreen(readPixmapFile(QStringLiteral(":/images/splash.png")));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    app.processEvents();
    QTimer::singleShot(kSplashMs, splash.data(), &QWidget::close);

    auto core = std::make_unique<AppCore>();
    if (!app.lockProblem().isEmpty())
        qWarning().noquote() << "SingleApplication:" << app.lockProblem();
    core->setPreviewRunner([core = core.get()](ZettikDevice* device) {
        auto* dialog = new PreviewDlg;
        dialog->setRotateFrames(core->configuration()->debugSwitch(Configuration::DebugSwitch::Rot90));
        QObject::connect(core, &AppCore::sigClosePreview, dialog, &QDialog::reject);
        // Reported once: a dialog that is closed twice must not end the next scan's preview.
        QObject::connect(dialog, &QDialog::finished, dialog, [core, dialog] {
            QObject::disconnect(core, nullptr, dialog, nullptr);
            QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
            dialog->deleteLater();
            core->onPreviewClosed();
        });
        dialog->startPreview(device);
    });
    // Before the first window: the buttons of every dialog speak the user's language.
    QtTranslations qtTexts(core->configuration());
    auto* host = new GuiManager(core->configuration());
    auto tray = std::make_unique<SystemTray>(core->configuration(), host);
    // One window for the bills of the files the user opens, made when the
    // first is opened; what the user picks is typed as if scanned.
    std::unique_ptr<BillFileWindow> bills;
    const auto openBills = [&bills, core = core.get()](const QString& path) {
        if (!bills) {
            bills = std::make_unique<BillFileWindow>(core->configuration()->appLang());
            const QByteArray dataPath = installDataDir().toUtf8();
            bills->setReader([dataPath](const QString& file, const QByteArray& password) {
                return readFileForBills(file, password, dataPath);
            });
            QObject::connect(bills.get(), &BillFileWindow::sigTypeResult, core,
                             [core](int code, const QString& text) { core->typeFileResult(qint8(code), text); });
        }
        bills->setLanguage(core->configuration()->appLang());
        bills->openFile(path);
    };
    // A second start is how a user without a notification area reaches the
    // settings, and how a file opened from the file manager reaches us: the
    // running instance acts once the message is answered.
    QObject::connect(
        &app, &SingleApplication::messageReceived, host,
        [host, openBills](const QString& received) {
            if (received.startsWith(QLatin1String(kOpenMessage)) && received.size() < kMaxMessagePathChars)
                openBills(received.mid(int(qstrlen(kOpenMessage))));
            else
                host->onSetup();
        },
        Qt::QueuedConnection);

    // A session ending sends a signal; quitting the event loop lets the core
    // stop its threads and close a running recording before the process ends.
    watchShutdownRequests(&app, [] { QCoreApplication::quit(); });

    const CommandLine commandLine = CommandLine::parse(app.arguments().mid(1));
    applyCommandLine(commandLine, *core);
    if (!commandLine.openPath.isEmpty())
        openBills(commandLine.openPath);

    const int result = app.exec();
    bills.reset();
    tray.reset();
    core.reset();
    delete splash.data();
    return result;
}
