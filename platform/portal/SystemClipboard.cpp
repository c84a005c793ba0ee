/*
 * Puts text on the clipboard and can bring back what was there before. keep() copies the content
 * into m_kept and restore() hands it back once, so keep() has to run before setText() replaces
 * that content.
 */
#include "platform/portal/SystemClipboard.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

namespace {

bool haveClipboard()
{
    // The clipboard belongs to the GUI application object; a plain QCoreApplication has none.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

bool SystemClipboard::setText(const QString& text)
{
    if (!haveClipboard())
        return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void SystemClipboard::serve(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Every format the owner offers is copied: a program that pastes later picks
// the one it likes best, as it would have from the owner.
bool SystemClipboard::keep()
{
    // Dropped first, so that after a failed keep() restore() changes nothing.
    m_kept.reset();
    if (!haveClipboard())
        return false;
    auto copy = std::make_unique<QMimeData>();
    if (const QMimeData* held = QGuiApplication::clipboard()->mimeData()) {
        const QStringList formats = held->formats();
        if (formats.size() > kMaxKeptFormats)
            return false;
        qint64 total = 0;
        for (const QString& format : formats) {
            const QByteArray data = held->data(format);
            total += data.size();
            // The limit is for all formats together: with 10 bytes allowed, 6 and then 5 fail at
            // 11.
            if (total > m_maxKeptBytes)
                return false;
            copy->setData(format, data);
        }
    }
    m_kept = std::move(copy);
    return true;
}

void SystemClipboard::restore()
{
    // The clipboard takes ownership of the data, hence release().
    if (m_kept && haveClipboard())
        QGuiApplication::clipboard()->setMimeData(m_kept.release());
    m_kept.reset();
}
