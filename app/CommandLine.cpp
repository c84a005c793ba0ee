/*
 * Turns the start arguments into a CommandLine and passes the given parts on to the core. parse()
 * collects without touching the core, and a later argument replaces an earlier one of its kind.
 * applyCommandLine() does not handle openPath, which is left to whoever holds the CommandLine.
 */
#include "app/CommandLine.h"

#include "app/AppCore.h"
#include "app/LinkTypeNames.h"

#include <QDebug>
#include <QFileInfo>

CommandLine CommandLine::parse(const QStringList& arguments, bool logMalformed)
{
    CommandLine result;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("-addr="))) {
            // "-addr=pen/7000" leaves "pen/7000" and splits into two parts; "-addr=pen" gives one
            // part and is dropped.
            const QStringList parts = argument.mid(6).split(QLatin1Char('/'));
            if (parts.size() != 2) {
                if (logMalformed)
                    qDebug() << "%%% Invalid -addr=" << argument;
                continue;
            }
            result.address = parts.at(0).toUtf8();
            // Not a number reads as 0; a larger number keeps its low 16 bits.
            result.port = quint16(parts.at(1).toULongLong());
        } else if (argument.startsWith(QLatin1String("-trans="))) {
            const std::optional<LinkType> type = linkTypeOfToken(QStringView(argument).mid(7));
            if (type)
                result.linkType = *type;
            else if (logMalformed)
                qDebug() << "%%% Invalid -trans=" << argument;
        } else if (argument.startsWith(QLatin1String("-open="))) {
            // A launcher started without a file leaves the option empty.
            if (argument.size() > 6)
                result.openPath = QFileInfo(argument.mid(6)).absoluteFilePath();
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // Has to come after the known options and before the PDF test: "-x.pdf" is an unknown
            // option, not a document.
            if (logMalformed)
                qDebug() << "%%% Invalid command line parameter" << argument;
        } else if (argument.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            // A document has no scan to replay: its bills are offered instead.
            result.openPath = QFileInfo(argument).absoluteFilePath();
        } else {
            result.filePath = argument;
        }
    }
    return result;
}

void applyCommandLine(const CommandLine& commandLine, AppCore& core)
{
    if (!commandLine.address.isEmpty())
        core.setDeviceAddress(commandLine.address, commandLine.port);
    // None means the option was not given, so the core's link type is left alone.
    if (commandLine.linkType != LinkType::None)
        core.selectLinkType(commandLine.linkType, true);
    if (!commandLine.filePath.isEmpty())
        core.playFile(commandLine.filePath);
}
