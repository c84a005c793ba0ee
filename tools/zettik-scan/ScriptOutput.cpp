/*
 * Runs a software's output script for a scan result and records in JSON what it typed and put on
 * the clipboard. load() fills the engine first; during run() the engine's key events are collected
 * in m_events.
 */
#include "ScriptOutput.h"

#include "output/ResultOutput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>

namespace {

// Null in a console-only application, where QGuiApplication has no clipboard to give.
QClipboard* ownClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

ScriptOutput::ScriptOutput(QObject* parent) : QObject(parent)
{
    connect(&m_engine, &ParamEngine::emitKeyEvent, this, [this](int kind, int load) { m_events.append({kind, load}); });
}

ParamEngine::LoadResult ScriptOutput::load(const QString& software, const QString& cciFilePath)
{
    return ResultOutput::loadSoftware(m_engine, software.toLatin1(), cciFilePath.toUtf8());
}

QString ScriptOutput::loadError() const
{
    return ResultOutput::loadError(m_engine);
}

void ScriptOutput::run(qint8 resultCode, const QString& resultText, QJsonObject& json)
{
    // Events and clipboard are emptied first, so nothing from an earlier run is reported.
    m_events.clear();
    QClipboard* clipboard = ownClipboard();
    if (clipboard)
        clipboard->clear();
    ResultOutput::run(m_engine, resultCode, resultText);

    QJsonArray events;
    for (const KeyEvent& event : qAsConst(m_events))
        events.append(QJsonArray{event.first, event.second});
    json.insert("keyEvents", events);
    json.insert("typed", typedText(m_events));
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // Without plain text, the bytes of the first format are read as UTF-8.
    if (data && !data->formats().isEmpty()) {
        // A script may commit its text under a format of its own choosing.
        const QString text = data->hasText() ? data->text() : QString::fromUtf8(data->data(data->formats().first()));
        json.insert("clipboard", text);
    }
}
