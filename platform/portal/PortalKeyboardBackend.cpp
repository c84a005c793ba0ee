#include "platform/portal/PortalKeyboardBackend.h"

#include "platform/LogExcerpt.h"
#include "platform/portal/ClipboardWriter.h"
#include "platform/portal/DesktopLayout.h"
#include "platform/portal/PortalRemoteDesktop.h"
#include "platform/portal/SystemClipboard.h"
#include "platform/wayland/WaylandKeymap.h"
#include "platform/wayland/WaylandSeatKeymap.h"
#include "platform/x11/X11Keysyms.h"

#include <QDBusConnection>
#include <QDebug>
#include <QStandardPaths>
#include <QThread>

#include <xkbcommon/xkbcommon.h>

namespace {

// Keys found for characters are this offset plus the XKB keycode.
constexpr int kNativeKeyBase = 0x10000;
// A character pasted from the clipboard is this offset plus its code point.
constexpr int kPasteKeyBase = 0x1000000;
// The keycodes of the paste chord when the layout has no V (a Cyrillic
// layout, say): programs match Ctrl+V by the key's place then.
constexpr int kFallbackControlKeycode = 37;
constexpr int kFallbackVKeycode = 55;
constexpr int kFallbackShiftKeycode = 50;
// The least time between two key events. The keys pass the portal, its
// implementation and the compositor before a program gets them; on mutter
// 1 ms apart lost keys within 2000 characters on an idle machine, and 2 ms
// apart lost or unshifted one in a few thousand on a busy one (six sessions
// typing at once); 5 ms apart none in 22 such runs.
constexpr qint64 kMinKeyIntervalNs = 5000000;
// The desktop makes the session's keyboard device only as the first keys
// come: the lone Shift that wakes it, and this long before the first real key.
constexpr unsigned long kWakeSettleMs = 100;
// How long the program that pastes gets to fetch the text before the next key.
constexpr int kPasteServeMs = 150;
// How long after the last paste the user's clipboard comes back. Long enough
// for a slow program to have fetched the pasted text; a paste that came later
// would bring the user's copy instead.
constexpr int kClipboardRestoreMs = 1000;
// After a refusal, keys of the same scan are dropped until none came for this long.
constexpr int kScanEndMs = 1000;
// A key after this long without one starts a new run, which asks the seat's
// layout again; the keys of one text come far closer together.
constexpr qint64 kRunGapMs = 400;
// Keys waiting for the desktop's consent; a scan is a few hundred.
constexpr int kMaxWaitingEvents = 100000;

bool pastable(char32_t ch)
{
    return ch >= 0x20 && ch != 0x7f && !QChar::isSurrogate(ch) && QChar::category(ch) != QChar::Other_Control;
}

} // namespace

std::unique_ptr<PortalKeyboardBackend> PortalKeyboardBackend::open(const QByteArray& waylandDisplay)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const int version = PortalRemoteDesktop::offeredVersion(bus);
    if (version <= 0)
        return nullptr;
    // The program itself may run under XWayland: the seat is asked over a
    // connection of its own to the session's compositor.
    std::unique_ptr<WaylandSeatKeymap> seatKeymap = WaylandSeatKeymap::open(waylandDisplay);
    std::unique_ptr<WaylandKeymap> keymap = seatKeymap ? seatKeymap->changedKeymap() : nullptr;
    if (keymap)
        qDebug() << "Portal keyboard: the layout of the compositor's seat";
    else
        keymap = desktopKeymap();
    if (!keymap) {
        qWarning() << "Portal keyboard: no keyboard layout compiles";
        return nullptr;
    }
    const QString tokenFile =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/desktop-keyboard-consent";
    return std::make_unique<PortalKeyboardBackend>(std::make_unique<PortalRemoteDesktop>(bus, version, tokenFile),
                                                   std::move(keymap), std::make_unique<SystemClipboard>(),
                                                   std::move(seatKeymap));
}

PortalKeyboardBackend::PortalKeyboardBackend(std::unique_ptr<RemoteDesktopSession> session,
                                             std::unique_ptr<WaylandKeymap> keymap,
                                             std::unique_ptr<ClipboardWriter> clipboard,
                                             std::unique_ptr<SeatKeymapSource> seatKeymap)
    : m_session(std::move(session)), m_keymap(std::move(keymap)), m_clipboard(std::move(clipboard)),
      m_seatKeymap(std::move(seatKeymap)), m_pacer(kMinKeyIntervalNs)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(kScanEndMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { m_dropUntilIdle = false; });
    m_clipboardRestore.setSingleShot(true);
    m_clipboardRestore.setInterval(kClipboardRestoreMs);
    connect(&m_clipboardRestore, &QTimer::timeout, this, &PortalKeyboardBackend::restoreClipboard);
    m_session->setClosedHandler([this](const QString& why) { onClosed(why); });
}

PortalKeyboardBackend::~PortalKeyboardBackend()
{
    restoreClipboard();
}

void PortalKeyboardBackend::touch()
{
    if (!m_sinceTouch.isValid() || m_sinceTouch.elapsed() > kRunGapMs)
        refreshKeymap();
    m_sinceTouch.start();
    if (m_dropUntilIdle)
        m_idle.start();
}

// Keys already waiting keep the codes they were given: those are the keys of
// the layout that was in force when the text began.
void PortalKeyboardBackend::refreshKeymap()
{
    if (!m_seatKeymap)
        return;
    if (std::unique_ptr<WaylandKeymap> keymap = m_seatKeymap->changedKeymap()) {
        qDebug() << "Portal keyboard: the seat's layout changed";
        m_keymap = std::move(keymap);
    }
}

quintptr PortalKeyboardBackend::currentLayout()
{
    touch();
    return 0;
}

KeyboardBackend::CharKey PortalKeyboardBackend::keyForChar(char32_t ch, quintptr)
{
    touch();
    const WaylandKeymap::Key key = m_keymap->keyForChar(ch, 0);
    if (key.found())
        return CharKey{kNativeKeyBase + key.keycode, key.modifiers};
    // A keysym the layout lacks would arrive as another letter, or not at all.
    if (pastable(ch))
        return CharKey{kPasteKeyBase + int(ch), 0};
    return {};
}

int PortalKeyboardBackend::scanCode(int key)
{
    if (key >= kPasteKeyBase)
        return 0;
    if (key >= kNativeKeyBase)
        return key - kNativeKeyBase;
    const unsigned long keysym = keysymForVirtualKey(key);
    return keysym == XKB_KEY_NoSymbol ? 0 : m_keymap->keycodeForKeysym(unsigned(keysym));
}

void PortalKeyboardBackend::sendKey(int key, int scanCode, bool down)
{
    touch();
    if (key >= kPasteKeyBase) {
        Event event;
        event.kind = Event::Paste;
        event.ch = char32_t(key - kPasteKeyBase);
        if (down)
            enqueue(event);
        return;
    }
    if (scanCode < WaylandKeymap::kEvdevOffset) {
        qWarning() << "Portal keyboard: no keycode for key" << key;
        return;
    }
    Event event;
    event.keycode = scanCode;
    event.down = down;
    enqueue(event);
}

void PortalKeyboardBackend::pause(int ms)
{
    touch();
    Event event;
    event.kind = Event::Pause;
    event.ms = ms;
    enqueue(event);
}

void PortalKeyboardBackend::enqueue(const Event& event)
{
    if (m_dropUntilIdle)
        return;
    if (m_queue.size() >= kMaxWaitingEvents) {
        dropQueue("too many keys wait for the desktop");
        return;
    }
    m_queue.enqueue(event);
    if (m_session->isOpen()) {
        drain();
        return;
    }
    if (m_status == Status::Asking)
        return;
    qDebug() << "Portal keyboard: asking the desktop for keyboard control";
    m_wakeKeyDue = true;
    setStatus(Status::Asking);
    m_session->open([this](RemoteDesktopSession::Outcome outcome, const QString& why) { onOpened(int(outcome), why); });
}

void PortalKeyboardBackend::onOpened(int outcome, const QString& why)
{
    if (RemoteDesktopSession::Outcome(outcome) == RemoteDesktopSession::Outcome::Started) {
        qDebug() << "Portal keyboard: the desktop allows keyboard control";
        setStatus(Status::Typing);
        drain();
        return;
    }
    qWarning().noquote() << "Portal keyboard: no keyboard control -" << why;
    dropQueue("the desktop does not let the program type");
    setStatus(Status::Refused);
}

void PortalKeyboardBackend::onClosed(const QString& why)
{
    qWarning().noquote() << "Portal keyboard:" << why << "- the next scan asks the desktop again";
    dropQueue("the session ended");
    setStatus(Status::Closed);
}

// Only the key counts are logged: the keys spell scanned data.
void PortalKeyboardBackend::dropQueue(const char* why)
{
    if (!m_queue.isEmpty())
        qWarning().noquote() << "Portal keyboard:" << m_queue.size() << "key events left out -" << why;
    m_queue.clear();
    m_dropUntilIdle = true;
    m_idle.start();
}

// Events that come while a paste is being served wait behind the ones before.
void PortalKeyboardBackend::drain()
{
    if (m_draining)
        return;
    m_draining = true;
    while (!m_queue.isEmpty() && m_session->isOpen()) {
        const Event event = m_queue.dequeue();
        switch (event.kind) {
        case Event::Key:
            sendKeycode(event.keycode, event.down);
            break;
        case Event::Pause:
            QThread::msleep(ulong(event.ms));
            break;
        case Event::Paste:
            paste(event.ch);
            break;
        }
    }
    m_draining = false;
}

// The first key of a new session goes missing: a lone Shift, which types
// nothing, takes its place, and the device gets a moment to appear.
void PortalKeyboardBackend::sendKeycode(int keycode, bool down)
{
    if (m_wakeKeyDue) {
        m_wakeKeyDue = false;
        const int shift = m_keymap->keycodeForKeysym(XKB_KEY_Shift_L);
        const int wake = shift > 0 ? shift : kFallbackShiftKeycode;
        sendKeycode(wake, true);
        sendKeycode(wake, false);
        QThread::msleep(kWakeSettleMs);
    }
    m_pacer.waitForNextKey();
    m_session->sendKeycode(keycode - WaylandKeymap::kEvdevOffset, down);
}

// The characters of one piece of text that the layout lacks go together.
void PortalKeyboardBackend::paste(char32_t ch)
{
    QString text = QString::fromUcs4(&ch, 1);
    while (!m_queue.isEmpty() && m_queue.head().kind == Event::Paste) {
        const char32_t next = m_queue.dequeue().ch;
        text += QString::fromUcs4(&next, 1);
    }
    const int count = int(text.toUcs4().size());
    if (!m_clipboardKept)
        m_clipboardKept = m_clipboard->keep();
    if (!m_clipboard->setText(text)) {
        qWarning() << "Portal keyboard: no clipboard to paste from;" << count
                   << "characters the layout lacks are left out";
        return;
    }
    qDebug() << "Portal keyboard: pasting" << count << "characters the layout lacks";
    if (!m_clipboardKept)
        qWarning() << "Portal keyboard: what the clipboard held cannot be kept; the paste replaces it";
    const WaylandKeymap::Key v = m_keymap->keyForChar(U'v', 0);
    const int control = m_keymap->keycodeForKeysym(XKB_KEY_Control_L);
    const int vKey = v.found() && v.modifiers == 0 ? v.keycode : kFallbackVKeycode;
    const int controlKey = control > 0 ? control : kFallbackControlKeycode;
    sendKeycode(controlKey, true);
    sendKeycode(vKey, true);
    sendKeycode(vKey, false);
    sendKeycode(controlKey, false);
    m_clipboard->serve(kPasteServeMs);
    if (m_clipboardKept)
        m_clipboardRestore.start();
}

void PortalKeyboardBackend::restoreClipboard()
{
    m_clipboardRestore.stop();
    if (!m_clipboardKept)
        return;
    m_clipboardKept = false;
    m_clipboard->restore();
}

void PortalKeyboardBackend::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    if (m_listener)
        m_listener(status);
}
