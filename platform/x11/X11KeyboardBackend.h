#pragma once

#include "platform/KeyboardBackend.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVector>

#include <memory>

typedef struct _XDisplay Display;
typedef struct _XkbDesc* XkbDescPtr;

// Types on an X11 display through the XTest extension, with the keyboard
// layout read by XKB.
//
// Events arrive in runs (one script output). At the start of a run the keymap
// and the active group are read afresh, since the user may switch layouts
// between runs, and Caps Lock is released so that it cannot invert the case
// of what is typed. A character that no key of the active group produces is
// bound to a spare keycode (one without symbols) for the rest of the run,
// under its legacy keysym or else its Unicode keysym, so any character can be
// typed. Once keys of the run have gone out, a binding waits a moment first,
// so that a program started just before the run has read its keymap. The
// run ends once no event has come for a while; only then are the spare
// keycodes cleared again and Caps Lock restored, because clients read a new
// mapping lazily and would type the wrong character if it vanished too early.
class X11KeyboardBackend : public QObject, public KeyboardBackend
{
    Q_OBJECT
public:
    // Connects to `displayName` (null: $DISPLAY). Null when there is no such
    // display or it lacks the XTest or XKB extension.
    static std::unique_ptr<X11KeyboardBackend> open(const char* displayName = nullptr);
    ~X11KeyboardBackend() override;

    quintptr currentLayout() override;
    CharKey keyForChar(char32_t ch, quintptr layout) override;
    int scanCode(int key) override;
    void sendKey(int key, int scanCode, bool down) override;
    void pause(int ms) override;
    bool supportsKeypadCodeEntry() const override { return false; }

    // Ends the current run at once: spare keycodes cleared, Caps Lock back.
    void endRun();

private:
    explicit X11KeyboardBackend(Display* display);
    void beginRun();
    void touch();
    void readModifiers();
    int levelModifiers(int keycode, int group, int level) const;
    int findKeycode(unsigned long keysym) const;
    int bindSpareKeycode(unsigned long keysym);

    Display* m_display = nullptr;
    XkbDescPtr m_xkb = nullptr;
    bool m_inRun = false;
    bool m_keysSent = false; // in this run
    int m_group = 0;
    bool m_lockWasOn = false;
    QTimer m_runEnd;
    // Per modifier index (Shift, Lock, Control, Mod1..Mod5): its first keycode.
    int m_modifierKeycode[8] = {};
    unsigned m_altMask = 0;
    unsigned m_level3Mask = 0;
    unsigned m_numLockMask = 0;
    QVector<int> m_spareKeycodes;
    // keysym -> spare keycode bound to it in this run, and the binding order.
    QHash<unsigned long, int> m_bound;
    QVector<unsigned long> m_boundOrder;
};
