#pragma once

#include "platform/portal/ClipboardWriter.h"

// The program's clipboard, through the toolkit. Serving means running the
// event loop, user input aside, so that the pasting program gets its answer.
class SystemClipboard : public ClipboardWriter
{
public:
    bool setText(const QString& text) override;
    void serve(int ms) override;
};
