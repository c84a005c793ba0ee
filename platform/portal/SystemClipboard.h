#pragma once

#include "platform/portal/ClipboardWriter.h"

#include <QMimeData>

#include <memory>

// The program's clipboard, through the toolkit. Serving means running the
// event loop, user input aside, so that the pasting program gets its answer.
class SystemClipboard : public ClipboardWriter
{
public:
    // What the user copies is mostly text; a large image or a whole document
    // is let go rather than held twice in memory.
    static constexpr qint64 kMaxKeptBytes = qint64(16) * 1024 * 1024;
    static constexpr int kMaxKeptFormats = 64;

    explicit SystemClipboard(qint64 maxKeptBytes = kMaxKeptBytes) : m_maxKeptBytes(maxKeptBytes) {}

    bool setText(const QString& text) override;
    void serve(int ms) override;
    bool keep() override;
    void restore() override;

private:
    qint64 m_maxKeptBytes;
    std::unique_ptr<QMimeData> m_kept;
};
