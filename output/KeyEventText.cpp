/*
 * Replays a list of key events as the text they would leave in a field, remembering just the
 * latest press and appending characters directly.
 */
#include "output/KeyEventText.h"

#include "output/KeyTransmitter.h"

namespace {

QChar charOfKey(int keyCode)
{
    switch (keyCode) {
    case KeyTransmitter::Tab:
        return QLatin1Char('\t');
    case KeyTransmitter::Return:
    case KeyTransmitter::Enter:
        return QLatin1Char('\n');
    default:
        return QChar();
    }
}

} // namespace

QString typedText(const QList<KeyEvent>& events)
{
    QString text;
    // A key types on its release, and only when it was pressed before.
    int pressed = -1;
    for (const KeyEvent& event : events) {
        switch (event.first) {
        case KeyTransmitter::KeyChar: {
            // A code point above 0xFFFF becomes two QChars here.
            const uint codePoint = uint(event.second);
            text += QString::fromUcs4(&codePoint, 1);
            break;
        }
        case KeyTransmitter::KeyPress:
            pressed = event.second;
            break;
        // Whatever key is released, the press is forgotten, so a second release of Tab adds
        // nothing; a null QChar marks a key without text.
        case KeyTransmitter::KeyRelease:
            if (event.second == pressed && !charOfKey(pressed).isNull())
                text += charOfKey(pressed);
            pressed = -1;
            break;
        default:
            break;
        }
    }
    return text;
}
