#include "device/DeviceText.h"

#include <QTextCodec>

namespace {

// Characters that would not show as themselves: control and format
// characters (line breaks, which split the list sent to the pages, and
// direction overrides, which make one name look like another), unassigned
// and private code points.
bool showsAsItself(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const uint code = text.at(i).isHighSurrogate() && i + 1 < text.size()
                              ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                              : text.at(i).unicode();
        if (code > 0xFFFF)
            ++i;
        switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace

// An SSID is 32 bytes of anything; most are UTF-8 text, and those show as
// the user typed them into the router.
QString displaySsid(const QByteArray& ssid)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = QTextCodec::codecForMib(106)->toUnicode(ssid.constData(), ssid.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0 && showsAsItself(text))
        return text;
    return QStringLiteral("[0x%1]").arg(QString::fromLatin1(ssid.toHex().toUpper()));
}

QByteArray formatBtAddress(quint64 address, bool separators)
{
    if (address == 0)
        return QByteArray();
    QByteArray text;
    // Bits above the lower 48 are ignored.
    for (int shift = 40; shift >= 0; shift -= 8) {
        if (separators && shift != 40)
            text.append(':');
        text.append(QByteArray::number((address >> shift) & 0xFF, 16).rightJustified(2, '0').toUpper());
    }
    return text;
}
