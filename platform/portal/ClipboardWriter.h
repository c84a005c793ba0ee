#pragma once

#include <QString>

// Where a character goes that no key of the layout types, to be pasted.
class ClipboardWriter
{
public:
    virtual ~ClipboardWriter() = default;
    // Makes `text` the clipboard's content. False when there is no clipboard.
    virtual bool setText(const QString& text) = 0;
    // Lets the program that pastes fetch the text; called after the paste keys.
    virtual void serve(int ms) = 0;
    // Takes a copy of what the clipboard holds now, to put back with restore().
    // False when there is nothing to take or it is larger than a copy may be.
    virtual bool keep() = 0;
    // Puts back the copy keep() took, and drops it.
    virtual void restore() = 0;
};
