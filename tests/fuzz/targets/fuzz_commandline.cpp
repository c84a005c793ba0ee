// The command line: "-addr=host/port", "-trans=..." and a file to replay.
#include "FuzzCheck.h"

#include "app/CommandLine.h"
#include "device/LinkType.h"

#include <QStringList>

// Arguments separated by NUL bytes, decoded as the system decodes argv.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    QStringList arguments;
    // Splitting nothing still yields one piece, so an empty input parses as a single empty
    // argument, and two NUL bytes in a row put an empty one between their neighbours.
    for (const QByteArray& piece : FuzzCheck::bytes(data, size).split('\0'))
        arguments.append(QString::fromLocal8Bit(piece));
    const CommandLine line = CommandLine::parse(arguments);
    FuzzCheck::require(line.linkType == LinkType::None || line.linkType == LinkType::Usb ||
                           line.linkType == LinkType::Bluetooth || line.linkType == LinkType::Tcp,
                       "link type outside the known ones");
    // Holds for repeated separators too: from "-addr=a/b/c" the address may not come out as "a/b".
    FuzzCheck::require(!line.address.contains('/'), "address holds the port separator");
    FuzzCheck::require(!line.filePath.startsWith(QLatin1Char('-')), "an option taken as the file to replay");
    // The line break in the join keeps neighbours apart: "-ad" and "dr=h" do not add up to an
    // "-addr=".
    FuzzCheck::require(line.address.isEmpty() || arguments.join(QLatin1Char('\n')).contains(QLatin1String("-addr=")),
                       "an address without -addr=");
    return 0;
}
