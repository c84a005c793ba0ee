// Which backend types for which desktop session, with the desktop's offers
// played by openers that succeed or fail as each case says.
#include "platform/linux/KeyboardBackendChooser.h"
#include "support/RecordingKeyboardBackend.h"

#include <QtTest>

// Lets QVariant carry the enum, which addColumn and QFETCH need for the expected column.
Q_DECLARE_METATYPE(KeyboardBackendType)

class TestKeyboardBackendChooser : public QObject
{
    Q_OBJECT
private slots:
    void choosesBySessionAndOffer_data();
    void choosesBySessionAndOffer();
};

// Each row gives the three session values, what each opener would deliver if asked, and the
// outcome. The offers are independent of the session values, so a row can offer a backend that
// must not even be asked for.
void TestKeyboardBackendChooser::choosesBySessionAndOffer_data()
{
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("x11Display");
    QTest::addColumn<bool>("compositorOffersVirtualKeyboard");
    QTest::addColumn<bool>("xServerOffersXTest");
    QTest::addColumn<bool>("busOffersPortal");
    QTest::addColumn<KeyboardBackendType>("expected");
    // The exact opener calls in order, each as the opener's name, a space and the display it was
    // given.
    QTest::addColumn<QStringList>("asked");
    // Whether the choice carries a text for the user; this can be so even when a backend was
    // found.
    QTest::addColumn<bool>("userIsTold");

    using T = KeyboardBackendType;
    // A Qt 5 program on a wlroots desktop with XWayland has both displays:
    // the compositor's protocol reaches every program, XTest would not.
    QTest::newRow("wlroots with XWayland")
        << QByteArray("wayland") << QByteArray("wayland-1") << QByteArray(":0") << true << true << false
        << T::VirtualKeyboard << QStringList{"vk wayland-1"} << false;
    QTest::newRow("wlroots without XWayland")
        << QByteArray("wayland") << QByteArray("wayland-1") << QByteArray() << true << false << false
        << T::VirtualKeyboard << QStringList{"vk wayland-1"} << false;
    // The full order of a Wayland session: compositor protocol, portal, then XTest as the last
    // resort.
    QTest::newRow("Wayland desktop without the protocol, XWayland")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << false << true << false << T::XTest
        << QStringList{"vk wayland-0", "portal wayland-0", "xtest :0"} << true;
    // With an empty X display the XTest opener is not called at all, so the list ends at the
    // portal.
    QTest::newRow("Wayland desktop without the protocol, no XWayland")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray() << false << false << false << T::None
        << QStringList{"vk wayland-0", "portal wayland-0"} << true;
    // GNOME and KDE: the portal reaches every program, XTest would not.
    QTest::newRow("GNOME with XWayland") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0")
                                         << false << true << true << T::Portal
                                         << QStringList{"vk wayland-0", "portal wayland-0"} << true;
    // The portal is taken before XTest has its turn, so the missing X display changes nothing
    // against the row above.
    QTest::newRow("GNOME without XWayland")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray() << false << false << true << T::Portal
        << QStringList{"vk wayland-0", "portal wayland-0"} << true;
    // A wlroots desktop may run a portal too; its own protocol comes first.
    QTest::newRow("wlroots with a portal")
        << QByteArray("wayland") << QByteArray("wayland-1") << QByteArray() << true << false << true
        << T::VirtualKeyboard << QStringList{"vk wayland-1"} << false;
    // The portal is a service of the bus, not of the display.
    QTest::newRow("Wayland session type, socket not named, portal")
        << QByteArray("wayland") << QByteArray() << QByteArray(":0") << true << true << true << T::Portal
        << QStringList{"portal "} << true;
    // The capital W checks that the session type is matched regardless of case. Without a socket
    // name the compositor is not asked although it would offer its protocol, and the portal is
    // called with an empty display, hence the trailing space in "portal ".
    QTest::newRow("Wayland session type, socket not named")
        << QByteArray("Wayland") << QByteArray() << QByteArray(":0") << true << true << false << T::XTest
        << QStringList{"portal ", "xtest :0"} << true;
    // A named socket is enough to count as Wayland when the session type is empty.
    QTest::newRow("no session type, compositor socket named")
        << QByteArray() << QByteArray("wayland-1") << QByteArray() << true << false << false << T::VirtualKeyboard
        << QStringList{"vk wayland-1"} << false;
    // The virtual keyboard is on offer here, but an X11 session goes straight to XTest.
    QTest::newRow("X11") << QByteArray("x11") << QByteArray() << QByteArray(":0") << true << true << false << T::XTest
                         << QStringList{"xtest :0"} << false;
    // A nested compositor in an X11 session: the session's programs are X ones.
    QTest::newRow("X11 with a nested compositor")
        << QByteArray("x11") << QByteArray("wayland-1") << QByteArray(":0") << true << true << false << T::XTest
        << QStringList{"xtest :0"} << false;
    // A refused XTest ends the search in an X11 session: neither the compositor nor the portal is
    // tried after it.
    QTest::newRow("X11 without XTest") << QByteArray("x11") << QByteArray() << QByteArray(":0") << false << false
                                       << false << T::None << QStringList{"xtest :0"} << true;
    // A session type that is neither x11 nor wayland still gets XTest if an X display is named.
    QTest::newRow("tty with an X display") << QByteArray("tty") << QByteArray() << QByteArray(":1") << false << true
                                           << false << T::XTest << QStringList{"xtest :1"} << false;
    // Both openers would succeed, yet none is called, because there is no display to call them
    // with.
    QTest::newRow("no display at all") << QByteArray() << QByteArray() << QByteArray() << true << true << false
                                       << T::None << QStringList{} << true;
}

// Builds openers that follow the row's offers, lets the chooser run on them and compares both the
// choice and the trail of calls.
void TestKeyboardBackendChooser::choosesBySessionAndOffer()
{
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, x11Display);
    QFETCH(bool, compositorOffersVirtualKeyboard);
    QFETCH(bool, xServerOffersXTest);
    QFETCH(bool, busOffersPortal);
    QFETCH(KeyboardBackendType, expected);
    QFETCH(QStringList, asked);
    QFETCH(bool, userIsTold);

    QStringList calls;
    // Makes one opener. The call is noted before the offer is looked at, so refused attempts show
    // up in the trail too: "vk" with wayland-0 and no offer adds "vk wayland-0" and returns null.
    // The name and the offer are captured by value because the returned lambda outlives this call;
    // the list is shared by reference.
    auto opener = [&calls](const char* name, bool offered) {
        return [&calls, name, offered](const QByteArray& display) -> std::unique_ptr<KeyboardBackend> {
            calls << QString("%1 %2").arg(name, QString::fromLatin1(display));
            if (!offered)
                return nullptr;
            return std::make_unique<RecordingKeyboardBackend>();
        };
    };
    KeyboardBackendOpeners openers;
    openers.virtualKeyboard = opener("vk", compositorOffersVirtualKeyboard);
    openers.xtest = opener("xtest", xServerOffersXTest);
    openers.portal = opener("portal", busOffersPortal);

    const KeyboardBackendChoice choice =
        chooseKeyboardBackend(KeyboardSession{sessionType, waylandDisplay, x11Display}, openers);
    QCOMPARE(choice.type, expected);
    // A backend comes with every type except None, and never with None.
    QCOMPARE(bool(choice.backend), expected != KeyboardBackendType::None);
    // Comparing the whole list also proves that no opener is asked after one has succeeded.
    QCOMPARE(calls, asked);
    // The reason is required in every row, the text for the user only where the row says so.
    QVERIFY(!choice.reason.isEmpty());
    QCOMPARE(!choice.userText.isEmpty(), userIsTold);
}

QTEST_GUILESS_MAIN(TestKeyboardBackendChooser)

#include "tst_keyboardbackendchooser.moc"
