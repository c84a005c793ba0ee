#include "app/Autostart.h"

#include "platform/LogExcerpt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>

namespace {

const char kEntryName[] = "autostart/zettik.desktop";

// A desktop entry's Exec field quotes a path with blanks or special
// characters, and escapes the characters that stay special inside quotes.
QString desktopExec(const QString& program)
{
    static const QString plain = QStringLiteral("/._-+");
    bool quote = false;
    QString escaped;
    for (const QChar c : program) {
        if (!c.isLetterOrNumber() && !plain.contains(c))
            quote = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // The format's own escape doubles every backslash once more; a field
    // code starts with '%'.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("%"), QLatin1String("%%"));
    return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

} // namespace

namespace Autostart {

QString entryFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QLatin1String(kEntryName));
}

bool canStart(const QString& program)
{
    const bool control =
        std::any_of(program.cbegin(), program.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (control) {
        qWarning().noquote() << "the autostart entry is not written: the program's path holds a control character:"
                             << logExcerpt(program);
    }
    return !control;
}

bool writeEntry(const QString& program)
{
    if (!canStart(program))
        return false;
    // The program that runs now starts with the desktop: /usr/bin/zettik when
    // installed, the build tree's when a developer switches it on.
    const QByteArray entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Zettik\n"
                             "Comment=Payment-slip scanner in the notification area\n"
                             "Exec=" +
                             desktopExec(program).toUtf8() +
                             "\n"
                             "Icon=zettik\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    const QString path = entryFile();
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(entry) != entry.size() || !file.commit()) {
        qWarning() << "cannot write the autostart entry" << path << file.errorString();
        return false;
    }
    return true;
}

bool removeEntry()
{
    const QString path = entryFile();
    if (QFile::exists(path) && !QFile::remove(path)) {
        qWarning() << "cannot remove the autostart entry" << path;
        return false;
    }
    return true;
}

} // namespace Autostart
