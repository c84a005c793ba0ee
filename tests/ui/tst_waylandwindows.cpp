// Where the tray menu and the live preview open on a real Wayland compositor
// (headless sway), which places every window itself: both are to float in
// the middle of the screen, not be tiled across it; the menu closes when
// another window takes the keyboard, as a click elsewhere closes it on X11.
#include "platform/SwayServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Starts a helper program as a client of a private headless sway and finds its window by process
// id in the container tree that swaymsg prints. The tests then compare container type and
// rectangles, or wait for a word on the helper's standard output. One server, started in
// initTestCase, serves all tests, so each test that runs through ends its helpers with stop().
constexpr int kStartTimeoutMs = 20000;
// sway's title bar and border may shift a floating window's frame a little.
constexpr int kCentreTolerance = 40;

// The container of the window of process `pid` in sway's tree, and the
// workspace it is on.
bool findWindow(const QJsonObject& node, qint64 pid, const QJsonObject& workspace, QJsonObject* window,
                QJsonObject* itsWorkspace)
{
    // Handed down the recursion, so a window nested in several containers still gets the nearest
    // workspace above it.
    const QJsonObject here = node.value("type").toString() == "workspace" ? node : workspace;
    if (qint64(node.value("pid").toDouble()) == pid) {
        *window = node;
        *itsWorkspace = here;
        return true;
    }
    // Tiled children are searched too: a tiled window is then found and fails the type check,
    // instead of only running into the timeout.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(children).toArray()) {
            if (findWindow(child.toObject(), pid, here, window, itsWorkspace))
                return true;
        }
    }
    return false;
}

QPoint centre(const QJsonObject& rect)
{
    // Integer halves: x 100 and width 301 give 250.
    return {rect.value("x").toInt() + rect.value("width").toInt() / 2,
            rect.value("y").toInt() + rect.value("height").toInt() / 2};
}

} // namespace

class TestWaylandWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void floatsInTheMiddle_data();
    void floatsInTheMiddle();
    void menuClosesWhenAnotherWindowIsFocused();

private:
    QJsonObject tree();
    bool startWindow(QProcess& program, const QString& window);
    static void stop(QProcess& program);
    SwayServer m_sway;
};

void TestWaylandWindows::initTestCase()
{
    if (!SwayServer::available())
        QSKIP("sway is not installed");
    QVERIFY2(m_sway.start(), "headless sway did not start");
}

QJsonObject TestWaylandWindows::tree()
{
    // The socket's name varies, hence the pattern; entryList returns sockets only with
    // QDir::System.
    const QStringList sockets = QDir(m_sway.runtimeDir()).entryList({"sway-ipc.*.sock"}, QDir::System);
    if (sockets.isEmpty())
        return {};
    QProcess swaymsg;
    m_sway.startProgram(swaymsg, "swaymsg",
                        {"-s", m_sway.runtimeDir() + "/" + sockets.constFirst(), "-r", "-t", "get_tree"});
    // The empty object makes findWindow return false, since a missing pid reads as 0, so a polling
    // caller simply tries again.
    if (!swaymsg.waitForFinished(kStartTimeoutMs))
        return {};
    return QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object();
}

void TestWaylandWindows::floatsInTheMiddle_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("tray menu") << "menu";
    QTest::newRow("live preview") << "preview";
}

bool TestWaylandWindows::startWindow(QProcess& program, const QString& window)
{
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sway.startProgram(program, QCoreApplication::applicationDirPath() + "/zettik_wayland_windows", {window});
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    // The word may arrive in pieces, so output is gathered; the loop also ends when the program
    // exits without saying it.
    while (!said.contains("shown") && clock.elapsed() < kStartTimeoutMs && program.waitForReadyRead(kStartTimeoutMs))
        said += program.readAllStandardOutput();
    return said.contains("shown");
}

void TestWaylandWindows::stop(QProcess& program)
{
    // The helper sees the end of its standard input and has 5 seconds to leave before it is
    // killed.
    program.closeWriteChannel();
    if (!program.waitForFinished(5000))
        program.kill();
}

void TestWaylandWindows::floatsInTheMiddle()
{
    QFETCH(QString, window);
    QProcess program;
    QVERIFY(startWindow(program, window));
    QJsonObject container;
    QJsonObject workspace;
    // The tree is fetched anew on each try, as the helper's word may come before sway lists the
    // window.
    QTRY_VERIFY_WITH_TIMEOUT(findWindow(tree(), program.processId(), {}, &container, &workspace), kStartTimeoutMs);
    QCOMPARE(container.value("type").toString(), QString("floating_con"));
    const QPoint offCentre = centre(container.value("rect").toObject()) - centre(workspace.value("rect").toObject());
    // Both axes are added: 25 pixels right and 20 down make 45, too far.
    QVERIFY2(offCentre.manhattanLength() <= kCentreTolerance,
             qPrintable(QString("%1 pixels off the middle").arg(offCentre.manhattanLength())));
    stop(program);
}

void TestWaylandWindows::menuClosesWhenAnotherWindowIsFocused()
{
    QProcess menu;
    QVERIFY(startWindow(menu, "menu"));
    QJsonObject container;
    QJsonObject workspace;
    // Focus comes first: a menu that never had the keyboard could not lose it.
    QTRY_VERIFY_WITH_TIMEOUT(findWindow(tree(), menu.processId(), {}, &container, &workspace) &&
                                 container.value("focused").toBool(),
                             kStartTimeoutMs);
    QProcess other;
    QVERIFY(startWindow(other, "preview"));
    QByteArray said;
    // Each read empties the pipe, so the pieces are kept across tries.
    QTRY_VERIFY2_WITH_TIMEOUT((said += menu.readAllStandardOutput()).contains("closed"),
                              qPrintable("the menu said: " + said), kStartTimeoutMs);
    stop(other);
    stop(menu);
}

QTEST_GUILESS_MAIN(TestWaylandWindows)

#include "tst_waylandwindows.moc"
