#pragma once

#include <QList>
#include <QPair>
#include <QString>

// One key event of a script run: (kind, load) as KeyTransmitter takes it.
using KeyEvent = QPair<int, int>;

// The text a run of key events types into a plain text field: characters as
// they are, a press and release of Tab as '\t' and of Return or Enter as '\n'.
// Other keys and pauses type nothing.
QString typedText(const QList<KeyEvent>& events);
