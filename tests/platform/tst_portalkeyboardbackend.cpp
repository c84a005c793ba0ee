// The portal backend's typing logic against a session and a clipboard that
// record what they get: what a program would read from the key codes under
// the same layout, the wait for the desktop's answer, a refusal and a lost
// session, the characters that only a paste can bring, and a layout switch
// between two runs.
#include "output/KeyTransmitter.h"
#include "platform/portal/ClipboardWriter.h"
#include "platform/portal/PortalKeyboardBackend.h"
#include "platform/portal/RemoteDesktopSession.h"
#include "platform/wayland/SeatKeymapSource.h"
#include "platform/wayland/WaylandKeymap.h"

#include <QtTest>

#include <xkbcommon/xkbcommon.h>

#include <utility>

namespace {

constexpr int kEvdevOffset = 8;
// Longer than the backend waits before a refused scan counts as over.
constexpr int kAfterScanMs = 1500;
// Longer than the backend waits before it puts the user's clipboard back.
constexpr int kAfterPastesMs = 1500;
// Longer than a pause within one run.
constexpr int kBetweenRunsMs = 600;

class RecordingSession : public RemoteDesktopSession
{
public:
    void open(OpenDone done) override
    {
        ++opens;
        m_done = std::move(done);
    }
    bool isOpen() const override { return m_open; }
    void sendKeycode(int evdevKeycode, bool down) override { keys.append({evdevKeycode, down}); }
    void setClosedHandler(ClosedHandler handler) override { m_closed = std::move(handler); }

    void answer(Outcome outcome)
    {
        m_open = outcome == Outcome::Started;
        std::exchange(m_done, nullptr)(outcome, "as the test says");
    }
    void close()
    {
        m_open = false;
        m_closed("the test closed it");
    }

    int opens = 0;
    QVector<QPair<int, bool>> keys;

private:
    OpenDone m_done;
    ClosedHandler m_closed;
    bool m_open = false;
};

class RecordingClipboard : public ClipboardWriter
{
public:
    explicit RecordingClipboard(bool present, bool keepable = true) : m_present(present), m_keepable(keepable) {}
    bool setText(const QString& text) override
    {
        if (m_present) {
            texts << text;
            held = text;
        }
        return m_present;
    }
    void serve(int) override {}
    bool keep() override
    {
        kept = held;
        return m_present && m_keepable;
    }
    void restore() override { held = kept; }
    QStringList texts;
    QString held = "the user's copy";
    QString kept;

private:
    bool m_present;
    bool m_keepable;
};

// A seat whose user switches layouts when the test says so.
class SwitchingSeat : public SeatKeymapSource
{
public:
    std::unique_ptr<WaylandKeymap> changedKeymap() override
    {
        ++asked;
        const QByteArray layout = std::exchange(switchedTo, QByteArray());
        return layout.isEmpty() ? nullptr : WaylandKeymap::fromNames(layout);
    }
    QByteArray switchedTo;
    int asked = 0;
};

// What a program reads from the key codes under `layout`: the characters of
// the keys, and "<paste>" for Ctrl+V.
QString decoded(const QVector<QPair<int, bool>>& keys, const QByteArray& layout)
{
    std::unique_ptr<WaylandKeymap> keymap = WaylandKeymap::fromNames(layout);
    xkb_state* state = xkb_state_new(keymap->keymap());
    QString text;
    for (const auto& key : keys) {
        const xkb_keycode_t keycode = xkb_keycode_t(key.first + kEvdevOffset);
        if (key.second) {
            const bool control = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
            const char32_t ch = xkb_state_key_get_utf32(state, keycode);
            if (control && xkb_state_key_get_one_sym(state, keycode) == XKB_KEY_v)
                text += "<paste>";
            else if (ch >= 0x20 && !control)
                text += QString::fromUcs4(&ch, 1);
        }
        xkb_state_update_key(state, keycode, key.second ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
    xkb_state_unref(state);
    return text;
}

} // namespace

class TestPortalKeyboardBackend : public QObject
{
    Q_OBJECT
private slots:
    void typesWhatTheLayoutDecodes_data();
    void typesWhatTheLayoutDecodes();
    void keysWaitForTheAnswerBehindAWakeKey();
    void refusalDropsTheScanAndTheNextScanAsksAgain_data();
    void refusalDropsTheScanAndTheNextScanAsksAgain();
    void followsTheSeatsLayoutFromRunToRun();
    void putsTheUsersClipboardBackAfterThePastes_data();
    void putsTheUsersClipboardBackAfterThePastes();

private:
    struct Rig
    {
        RecordingSession* session = nullptr;
        RecordingClipboard* clipboard = nullptr;
        PortalKeyboardBackend* backend = nullptr;
        std::unique_ptr<KeyTransmitter> transmitter;
    };
    static Rig rig(const QByteArray& layout, bool clipboard = true);
    static void type(KeyTransmitter& transmitter, const QString& text);
};

TestPortalKeyboardBackend::Rig TestPortalKeyboardBackend::rig(const QByteArray& layout, bool clipboard)
{
    Rig rig;
    auto session = std::make_unique<RecordingSession>();
    auto writer = std::make_unique<RecordingClipboard>(clipboard);
    rig.session = session.get();
    rig.clipboard = writer.get();
    auto backend = std::make_unique<PortalKeyboardBackend>(std::move(session), WaylandKeymap::fromNames(layout),
                                                           std::move(writer));
    rig.backend = backend.get();
    rig.transmitter = std::make_unique<KeyTransmitter>(std::move(backend));
    return rig;
}

void TestPortalKeyboardBackend::type(KeyTransmitter& transmitter, const QString& text)
{
    for (uint ch : text.toUcs4())
        transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, int(ch));
}

void TestPortalKeyboardBackend::typesWhatTheLayoutDecodes_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<bool>("clipboard");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QStringList>("pasted");

    const QString fourthLevel = QString::fromUtf8("Ł ẞ ¦ € Zürich");
    QTest::newRow("ch, fourth level") << QByteArray("ch") << true << fourthLevel << fourthLevel << QStringList{};
    QTest::newRow("pl, AltGr letters") << QByteArray("pl") << true << QString::fromUtf8("Łódź żółć")
                                       << QString::fromUtf8("Łódź żółć") << QStringList{};
    // Characters next to each other that the layout lacks are one paste.
    QTest::newRow("ch, letters it lacks")
        << QByteArray("ch") << true << QString::fromUtf8("Škoda ŠŽ.") << QString::fromUtf8("<paste>koda <paste>.")
        << QStringList{QString::fromUtf8("Š"), QString::fromUtf8("ŠŽ")};
    // The paste chord is the layout's own Ctrl+V, wherever V sits.
    QTest::newRow("fr, letter it lacks") << QByteArray("fr") << true << QString::fromUtf8("aŘq")
                                         << QString::fromUtf8("a<paste>q") << QStringList{QString::fromUtf8("Ř")};
    // Without a clipboard a missing letter is left out, never replaced.
    QTest::newRow("ch, no clipboard") << QByteArray("ch") << false << QString::fromUtf8("aŠb")
                                      << QString::fromUtf8("ab") << QStringList{};
}

void TestPortalKeyboardBackend::typesWhatTheLayoutDecodes()
{
    QFETCH(QByteArray, layout);
    QFETCH(bool, clipboard);
    QFETCH(QString, text);
    QFETCH(QString, read);
    QFETCH(QStringList, pasted);

    Rig r = rig(layout, clipboard);
    type(*r.transmitter, text);
    r.session->answer(RemoteDesktopSession::Outcome::Started);
    QCOMPARE(decoded(r.session->keys, layout), read);
    QCOMPARE(r.clipboard->texts, pasted);
}

// Keys typed while the desktop asks wait, in order; the first key of the
// session is a lone Shift that types nothing, and only once per session.
void TestPortalKeyboardBackend::keysWaitForTheAnswerBehindAWakeKey()
{
    Rig r = rig("us");
    type(*r.transmitter, "ab");
    QCOMPARE(r.backend->status(), PortalKeyboardBackend::Status::Asking);
    QVERIFY(r.session->keys.isEmpty());
    type(*r.transmitter, "c");
    QCOMPARE(r.session->opens, 1);
    r.session->answer(RemoteDesktopSession::Outcome::Started);
    QCOMPARE(r.backend->status(), PortalKeyboardBackend::Status::Typing);
    constexpr int kShiftLeft = 42;
    QCOMPARE(r.session->keys.mid(0, 2), (QVector<QPair<int, bool>>{{kShiftLeft, true}, {kShiftLeft, false}}));
    type(*r.transmitter, "d");
    QCOMPARE(decoded(r.session->keys, "us"), QString("abcd"));
    QCOMPARE(r.session->keys.size(), 2 + 4 * 2);
}

void TestPortalKeyboardBackend::refusalDropsTheScanAndTheNextScanAsksAgain_data()
{
    QTest::addColumn<bool>("closedLater");
    QTest::newRow("user refuses") << false;
    QTest::newRow("desktop ends the session") << true;
}

// Never a dialog per key: the rest of the scan is dropped, and only the next
// scan asks the desktop again.
void TestPortalKeyboardBackend::refusalDropsTheScanAndTheNextScanAsksAgain()
{
    QFETCH(bool, closedLater);
    Rig r = rig("us");
    type(*r.transmitter, "ab");
    if (closedLater) {
        r.session->answer(RemoteDesktopSession::Outcome::Started);
        r.session->close();
        QCOMPARE(r.backend->status(), PortalKeyboardBackend::Status::Closed);
    } else {
        r.session->answer(RemoteDesktopSession::Outcome::Refused);
        QCOMPARE(r.backend->status(), PortalKeyboardBackend::Status::Refused);
    }
    const int keysBefore = r.session->keys.size();
    type(*r.transmitter, "cd");
    QCOMPARE(r.session->opens, 1);
    QTest::qWait(kAfterScanMs);
    type(*r.transmitter, "ef");
    QCOMPARE(r.session->opens, 2);
    QCOMPARE(r.backend->status(), PortalKeyboardBackend::Status::Asking);
    r.session->answer(RemoteDesktopSession::Outcome::Started);
    QCOMPARE(decoded(r.session->keys.mid(keysBefore), "us"), QString("ef"));
}

// The layout in force when a text begins types all of it; a switch counts
// from the next text on.
void TestPortalKeyboardBackend::followsTheSeatsLayoutFromRunToRun()
{
    auto session = std::make_unique<RecordingSession>();
    auto seat = std::make_unique<SwitchingSeat>();
    RecordingSession* recorded = session.get();
    SwitchingSeat* user = seat.get();
    user->switchedTo = "ch";
    KeyTransmitter transmitter(
        std::make_unique<PortalKeyboardBackend>(std::move(session), WaylandKeymap::fromNames("us"),
                                                std::make_unique<RecordingClipboard>(true), std::move(seat)));
    type(transmitter, "zy");
    recorded->answer(RemoteDesktopSession::Outcome::Started);
    user->switchedTo = "us";
    type(transmitter, "z");
    QCOMPARE(decoded(recorded->keys, "ch"), QString("zyz"));
    QCOMPARE(user->asked, 1);

    const int keysBefore = recorded->keys.size();
    QTest::qWait(kBetweenRunsMs);
    type(transmitter, "zy");
    QCOMPARE(user->asked, 2);
    QCOMPARE(decoded(recorded->keys.mid(keysBefore), "us"), QString("zy"));
}

void TestPortalKeyboardBackend::putsTheUsersClipboardBackAfterThePastes_data()
{
    QTest::addColumn<bool>("keepable");
    QTest::addColumn<QString>("heldAfter");
    QTest::newRow("kept and put back") << true << QString("the user's copy");
    // Too large to copy: the paste still types, the copy is lost.
    QTest::newRow("cannot be kept") << false << QString::fromUtf8("Ž");
}

// The user's copy is taken once before the first paste and comes back only
// after the last paste of the text, not between two of them.
void TestPortalKeyboardBackend::putsTheUsersClipboardBackAfterThePastes()
{
    QFETCH(bool, keepable);
    QFETCH(QString, heldAfter);
    auto session = std::make_unique<RecordingSession>();
    auto writer = std::make_unique<RecordingClipboard>(true, keepable);
    RecordingSession* recorded = session.get();
    RecordingClipboard* clipboard = writer.get();
    KeyTransmitter transmitter(
        std::make_unique<PortalKeyboardBackend>(std::move(session), WaylandKeymap::fromNames("ch"), std::move(writer)));
    type(transmitter, QString::fromUtf8("aŠbŽ"));
    recorded->answer(RemoteDesktopSession::Outcome::Started);
    QCOMPARE(decoded(recorded->keys, "ch"), QString("a<paste>b<paste>"));
    QCOMPARE(clipboard->texts, (QStringList{QString::fromUtf8("Š"), QString::fromUtf8("Ž")}));
    QCOMPARE(clipboard->held, QString::fromUtf8("Ž"));
    QTest::qWait(kAfterPastesMs);
    QCOMPARE(clipboard->held, heldAfter);
}

QTEST_GUILESS_MAIN(TestPortalKeyboardBackend)

#include "tst_portalkeyboardbackend.moc"
