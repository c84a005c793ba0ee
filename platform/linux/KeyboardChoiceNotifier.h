#pragma once

#include <QObject>

// Tells that the system's keyboard backend choice changed while the program
// runs: another choice was made, or the desktop answered its question (the
// user allowed typing, refused it, or the session ended).
class KeyboardChoiceNotifier : public QObject
{
    Q_OBJECT
public:
    static KeyboardChoiceNotifier& instance();

signals:
    void changed();
};
