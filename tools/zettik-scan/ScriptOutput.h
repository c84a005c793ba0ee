#pragma once

#include "output/KeyEventText.h"
#include "output/ParamEngine.h"

#include <QJsonObject>
#include <QObject>

// Runs the selected financial software's output script on the result of a
// scan, as the application's output step does, and keeps what it would have
// typed instead of typing it. The clipboard is the process's own (the
// application object must be a QGuiApplication on the minimal platform).
class ScriptOutput : public QObject
{
    Q_OBJECT
public:
    explicit ScriptOutput(QObject* parent = nullptr);

    // Failures are logged as the application logs them.
    ParamEngine::LoadResult load(const QString& software, const QString& cciFilePath);
    // After a load that gave ScriptInvalid: the section, line and cause of the failure.
    QString loadError() const;
    // Adds "keyEvents", "typed" and, when the script left text on the
    // clipboard, "clipboard" to `json`.
    void run(qint8 resultCode, const QString& resultText, QJsonObject& json);

private:
    ParamEngine m_engine;
    QList<KeyEvent> m_events;
};
