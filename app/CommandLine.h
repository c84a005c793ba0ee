#pragma once

#include "device/LinkType.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the command line asks for: "-addr=host/port", "-trans=USB|BT|TCP", a
// picture or recording to replay, and a file whose bills the user wants to
// pick from ("-open=FILE", and any PDF file). Malformed arguments are logged
// and ignored.
struct CommandLine
{
    QByteArray address;
    quint16 port = 0;
    LinkType linkType = LinkType::None; // None when not given
    QString filePath;
    QString openPath; // absolute

    // `arguments` without the executable's name. Before the log exists (a
    // second start only looks for a file to hand on) nothing is logged.
    static CommandLine parse(const QStringList& arguments, bool logMalformed = true);
};

class AppCore;

// Applies the parsed command line to the core in the order the start-up needs:
// the address first (stored for the link type stored so far), then the link
// type, then the file to replay.
void applyCommandLine(const CommandLine& commandLine, AppCore& core);
