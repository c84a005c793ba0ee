#pragma once

// The clipboard of the text field program (wayland_textfield.cpp), for the
// portal backend's pastes in tests and benchmarks: the paste keys then take
// the text from a program of the desktop, as they would from the
// application's own clipboard.

#include "platform/portal/ClipboardWriter.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

class FieldClipboard : public ClipboardWriter
{
public:
    static constexpr int kAnswerTimeoutMs = 30000;
    // Keys sent before a paste may still be on their way to the field when it
    // gets the text; the field must see them first.
    static constexpr int kKeysInFlightMs = 200;

    explicit FieldClipboard(QProcess& field) : m_field(field) {}

    bool setText(const QString& text) override
    {
        QEventLoop loop;
        QTimer::singleShot(kKeysInFlightMs, &loop, &QEventLoop::quit);
        loop.exec();
        m_field.write("clipboard " + text.toUtf8() + "\n");
        QByteArray said;
        while (!said.contains("clipboard set") && m_field.waitForReadyRead(kAnswerTimeoutMs))
            said += m_field.readAllStandardOutput();
        return said.contains("clipboard set");
    }
    void serve(int) override {}
    // The field's clipboard holds nothing of the user's.
    bool keep() override { return false; }
    void restore() override {}

private:
    QProcess& m_field;
};
