// Which keys and modifiers a Wayland keymap types each character with, and
// the keymap that binds missing characters to spare keycodes. Compiled by
// the same library the receiving programs use, from the installed layouts.
#include "platform/KeyboardBackend.h"
#include "platform/wayland/WaylandKeymap.h"
#include "platform/wayland/WaylandSeatKeymap.h"

#include <QtTest>

#include <wayland-client-protocol.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Compiles keymaps from installed layout names or from keymap text and asks them which keycode and
// modifiers type a character. The same lookup then checks keymaps with extra characters bound to
// spare keycodes, and the last test reads keymap text back from a file descriptor. Each test
// builds its own keymaps or file, so they share no state and can run in any order. The functions
// ending in _data supply rows, and QtTest runs the matching test once for each.
class TestWaylandKeymap : public QObject
{
    Q_OBJECT
private slots:
    void findsKeysWithTheirModifiers_data();
    void findsKeysWithTheirModifiers();
    void bindsSpareKeycodes();
    void tellsItsOwnKeymapFromOthers();
    void readsKeymapFilesWithinBounds_data();
    void readsKeymapFilesWithinBounds();
};

void TestWaylandKeymap::findsKeysWithTheirModifiers_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<uint>("ch");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("modifiers");

    const int shift = KeyModifier::Shift;
    const int altGr = KeyModifier::AltGr;
    QTest::newRow("ch z") << QByteArray("ch") << uint('z') << true << 0;
    QTest::newRow("ch Z") << QByteArray("ch") << uint('Z') << true << shift;
    QTest::newRow("ch @, third level") << QByteArray("ch") << uint('@') << true << altGr;
    QTest::newRow("ch ü, a key of its own") << QByteArray("ch") << uint(0xfc) << true << 0;
    QTest::newRow("ch è, shifted ü") << QByteArray("ch") << uint(0xe8) << true << shift;
    QTest::newRow("ch #") << QByteArray("ch") << uint(0x23) << true << altGr;
    QTest::newRow("pl Ł, fourth level") << QByteArray("pl") << uint(0x141) << true << (shift | altGr);
    QTest::newRow("us @") << QByteArray("us") << uint('@') << true << shift;
    // For a row that is not found the last column is only a filler, because the test compares
    // modifiers just for keys that exist.
    QTest::newRow("us ü, missing") << QByteArray("us") << uint(0xfc) << false << 0;
    QTest::newRow("us tab") << QByteArray("us") << uint('\t') << true << 0;
    QTest::newRow("us line feed") << QByteArray("us") << uint('\n') << true << 0;
    QTest::newRow("us control character") << QByteArray("us") << uint(0x01) << false << 0;
}

void TestWaylandKeymap::findsKeysWithTheirModifiers()
{
    QFETCH(QByteArray, layout);
    QFETCH(uint, ch);
    QFETCH(bool, found);
    QFETCH(int, modifiers);

    std::unique_ptr<WaylandKeymap> keymap = WaylandKeymap::fromNames(layout);
    QVERIFY(keymap);
    const WaylandKeymap::Key key = keymap->keyForChar(char32_t(ch), 0);
    QCOMPARE(key.found(), found);
    if (found)
        QCOMPARE(key.modifiers, modifiers);
}

// A bound character is typed by its spare keycode alone; the layout's own
// characters keep their keys.
void TestWaylandKeymap::bindsSpareKeycodes()
{
    std::unique_ptr<WaylandKeymap> us = WaylandKeymap::fromNames("us");
    QVERIFY(us);
    // The test binds two characters, and at() on a missing index would abort the run instead of
    // failing this check.
    QVERIFY(us->spareKeycodes().size() >= 2);
    const int first = us->spareKeycodes().at(0);
    const int second = us->spareKeycodes().at(1);
    // withBindings() returns a separate keymap; the check on the us keymap further down shows that
    // the source still lacks the bound letter.
    std::unique_ptr<WaylandKeymap> bound = us->withBindings({{first, U'\u0141'}, {second, U'\u20ac'}});
    QVERIFY(bound);
    QCOMPARE(bound->keyForChar(U'\u0141', 0).keycode, first);
    QCOMPARE(bound->keyForChar(U'\u0141', 0).modifiers, 0);
    QCOMPARE(bound->keyForChar(U'\u20ac', 0).keycode, second);
    QCOMPARE(bound->keyForChar(U'A', 0).keycode, us->keyForChar(U'A', 0).keycode);
    QCOMPARE(bound->keyForChar(U'A', 0).modifiers, KeyModifier::Shift);
    QVERIFY(!us->keyForChar(U'\u0141', 0).found());
    // The spare keycodes of the bound keymap are the ones still free.
    QVERIFY(!bound->spareKeycodes().contains(first));
}

// The seat echoes whichever keyboard typed last; only a keymap of the user's
// own keyboard may replace the user's layout.
void TestWaylandKeymap::tellsItsOwnKeymapFromOthers()
{
    std::unique_ptr<WaylandKeymap> keymap = WaylandKeymap::fromNames("ch");
    QVERIFY(keymap);
    QVERIFY(WaylandKeymap::isOwnText(keymap->text()));
    // Takes the path of an echo: the text is parsed and written out again by the library, and the
    // mark that isOwnText() looks for must survive that.
    std::unique_ptr<WaylandKeymap> echoed = WaylandKeymap::fromText(keymap->text());
    QVERIFY(echoed);
    QVERIFY(WaylandKeymap::isOwnText(echoed->text()));
    // Changing the copy leaves the keymap's own text alone. Only the name differs afterwards, so
    // the name alone must decide whose keymap it is.
    QByteArray foreign = keymap->text();
    foreign.replace("zettik-virtual-keyboard", "evdev+aliases(qwertz)");
    QVERIFY(!WaylandKeymap::isOwnText(foreign));
    QVERIFY(!WaylandKeymap::fromText("xkb_keymap { garbage"));
}

void TestWaylandKeymap::readsKeymapFilesWithinBounds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<uint>("format");
    QTest::addColumn<uint>("size");
    QTest::addColumn<uint>("maxBytes");
    QTest::addColumn<QByteArray>("read");

    const uint xkb = WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1;
    const QByteArray text("xkb_keymap {};");
    // The text has 14 bytes and this one 15, with the terminating zero counted in the size as a
    // compositor sends it.
    const QByteArray withZero = text + '\0';
    QTest::newRow("text and its zero") << withZero << xkb << uint(withZero.size()) << 1024u << text;
    // With no zero in the file, the reader has to stop at the size, 14 bytes, and not search on
    // for a terminator.
    QTest::newRow("no zero, read up to the size") << text << xkb << uint(text.size()) << 1024u << text;
    QTest::newRow("a zero inside ends it") << QByteArray("ab\0cd", 5) << xkb << 5u << 1024u << QByteArray("ab");
    // The size passes the bound of 1048576, but the file has only 15 bytes. Touching a mapped page
    // that lies wholly past the end of a file raises SIGBUS, so the size must be checked against
    // the file too.
    QTest::newRow("size beyond the file") << withZero << xkb << 65536u << 1048576u << QByteArray();
    // Here a mapping would not fault, as the rest of the file's last page reads as zeros. The 100
    // bytes still exceed the 15 in the file, so the answer must be empty.
    QTest::newRow("size beyond the file, within a page") << withZero << xkb << 100u << 1024u << QByteArray();
    // The size is true this time, but 15 bytes exceed the bound of 8; the text is refused whole,
    // not cut.
    QTest::newRow("larger than the bound") << withZero << xkb << uint(withZero.size()) << 8u << QByteArray();
    QTest::newRow("no keymap format") << withZero << uint(WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP) << uint(withZero.size())
                                      << 1024u << QByteArray();
    QTest::newRow("size zero") << withZero << xkb << 0u << 1024u << QByteArray();
}

// A hostile compositor chooses the format, the size and the file.
void TestWaylandKeymap::readsKeymapFilesWithinBounds()
{
    QFETCH(QByteArray, content);
    QFETCH(uint, format);
    QFETCH(uint, size);
    QFETCH(uint, maxBytes);
    QFETCH(QByteArray, read);

    const int fd = memfd_create("test-keymap", MFD_CLOEXEC);
    QVERIFY(fd >= 0);
    // Writing leaves the file offset at the end, so a reader that simply read on from there would
    // get nothing.
    QCOMPARE(write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    QCOMPARE(readKeymapFile(format, fd, size, maxBytes), read);
    // The reader owns the descriptor and closes it.
    QCOMPARE(fcntl(fd, F_GETFD), -1);
}

QTEST_GUILESS_MAIN(TestWaylandKeymap)

#include "tst_waylandkeymap.moc"
