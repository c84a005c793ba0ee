#include "ui/ConnectionProblem.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <iterator>

namespace {

constexpr int kMsPerSecond = 1000;
// The link's own words may quote what the network said.
constexpr int kMaxShownChars = 120;

// Each kind with the pages' code and the dialog's words; none: the link's
// own words, shortened.
struct FailureRow
{
    ConnectionFailure kind;
    ConnectionProblem problem;
    const char* words;
};

constexpr FailureRow kFailures[] = {
    {ConnectionFailure::Unknown, ConnectionProblem::NoAnswer, "Grund unbekannt"},
    // %1 the seconds waited.
    {ConnectionFailure::NoAnswer, ConnectionProblem::NoAnswer, "keine Antwort innerhalb von %1 s"},
    {ConnectionFailure::HandshakeTimeout, ConnectionProblem::NoAnswer, "keine Antwort auf die Verschlüsselung"},
    {ConnectionFailure::KeyRefused, ConnectionProblem::KeyRefused,
     "Schlüssel abgelehnt (den TLS-Schlüssel im Register «Debug» prüfen)"},
    {ConnectionFailure::PortRefused, ConnectionProblem::Refused, "Verbindung abgewiesen (Host und Port prüfen)"},
    {ConnectionFailure::HostNotFound, ConnectionProblem::Refused, "Host-Name nicht gefunden"},
    {ConnectionFailure::KeyMissing, ConnectionProblem::KeyMissing, "kein gültiger TLS-Schlüssel (Register «Debug»)"},
    {ConnectionFailure::Other, ConnectionProblem::Refused, nullptr},
};

const FailureRow& rowOf(ConnectionFailure kind)
{
    for (const FailureRow& row : kFailures) {
        if (row.kind == kind)
            return row;
    }
    return kFailures[std::size(kFailures) - 1];
}

// The socket's words come in the user's language once Qt's texts are
// translated.
bool refused(const QString& error)
{
    static const char kRefused[] = "Connection refused";
    return error.contains(QLatin1String(kRefused), Qt::CaseInsensitive) ||
           error.contains(QCoreApplication::translate("QNativeSocketEngine", kRefused)) ||
           error.contains(QCoreApplication::translate("QAbstractSocket", kRefused));
}

// The seconds a "no answer … within N ms" waited, rounded, at least 1; 0
// when the text names none.
int secondsWaited(const QString& error)
{
    static const QRegularExpression noAnswer(QStringLiteral("^no answer.* within (\\d+) ms"));
    const QRegularExpressionMatch match = noAnswer.match(error);
    if (!match.hasMatch())
        return 0;
    return qMax((match.captured(1).toInt() + kMsPerSecond / 2) / kMsPerSecond, 1);
}

} // namespace

// The texts come from the link, its TLS layer and the core's deadlines; the
// order matters: a handshake timeout is a missing answer, not a refused key.
ConnectionFailure classifyConnectionFailure(const QString& error)
{
    if (error.isEmpty())
        return ConnectionFailure::Unknown;
    if (error.contains(QLatin1String("no answer")))
        return ConnectionFailure::NoAnswer;
    if (error.startsWith(QLatin1String("TLS handshake timeout")))
        return ConnectionFailure::HandshakeTimeout;
    if (error.contains(QLatin1String("timeout")))
        return ConnectionFailure::NoAnswer;
    if (error.startsWith(QLatin1String("TLS handshake error")))
        return ConnectionFailure::KeyRefused;
    if (refused(error))
        return ConnectionFailure::PortRefused;
    if (error.startsWith(QLatin1String("cannot resolve")))
        return ConnectionFailure::HostNotFound;
    if (error.contains(QLatin1String("TLS key"), Qt::CaseInsensitive))
        return ConnectionFailure::KeyMissing;
    return ConnectionFailure::Other;
}

ConnectionProblem classifyConnectionProblem(LinkType linkType, const QString& error, bool bluetoothOn)
{
    if (linkType == LinkType::Bluetooth && !bluetoothOn)
        return ConnectionProblem::BluetoothOff;
    return rowOf(classifyConnectionFailure(error)).problem;
}

QString connectionFailureText(const QString& error)
{
    const ConnectionFailure kind = classifyConnectionFailure(error);
    const FailureRow& row = rowOf(kind);
    if (kind == ConnectionFailure::NoAnswer) {
        // A deadline of another part says no time: its own words, then.
        const int seconds = secondsWaited(error);
        if (seconds > 0)
            return QString::fromUtf8(row.words).arg(seconds);
    } else if (row.words) {
        return QString::fromUtf8(row.words);
    }
    return error.left(kMaxShownChars);
}
