#pragma once

#include "platform/KeyboardBackend.h"

#include <QHash>
#include <QStringList>

// A keyboard that injects nothing and records every call made to it, in order:
// "layout", "char <c>", "scan <key>", "down <key>", "up <key>", "pause <ms>".
// Its layout is a plain US layout for printable ASCII (letters, digits, blank
// and the usual punctuation); characters can be added or removed per test.
class RecordingKeyboardBackend : public KeyboardBackend
{
public:
    RecordingKeyboardBackend();

    quintptr currentLayout() override;
    CharKey keyForChar(char32_t ch, quintptr layout) override;
    int scanCode(int key) override;
    void sendKey(int key, int scanCode, bool down) override;
    void pause(int ms) override;
    bool supportsKeypadCodeEntry() const override { return true; }

    // Makes `ch` typed by `key` with `modifiers`, or by no key when key < 0.
    void setCharKey(char32_t ch, int key, int modifiers = 0);

    const QStringList& calls() const { return m_calls; }
    // The calls that reach the input stream: "down", "up" and "pause".
    QStringList injected() const;
    void clear() { m_calls.clear(); }

private:
    QHash<uint, CharKey> m_layout;
    QStringList m_calls;
};
