#include "imaging/IbanSearch.h"

#include <algorithm>

#include <QHash>
#include <QRegExp>

namespace {

// Where the mod 97 computation cuts the number: the first chunk is nine
// digits, every further one the two-digit remainder plus seven more.
constexpr int kMod97FirstChunk = 9;
constexpr int kMod97NextChunk = 7;

// Offset that turns the Latin-1 code of a letter into its IBAN number (A = 10).
constexpr int kLetterOffset = 55;

// Length of the "IBAN" label.
constexpr int kLabelLength = 4;

// IBANs are printed in groups of this many characters; a Swiss one's bank
// code ends before this index.
constexpr int kPrintGroup = 4;
constexpr int kSwissBankCodeEnd = 9;
// Capitals the general engine reads for digits in sans print.
const QLatin1String kDigitLookAlikeLetters("ODQUILTSBZG");

// After a rejected candidate the search goes on this far behind its start.
constexpr int kNextSearchStep = 4;

const char* const kCountryLengths =
    "EG:27 AL:28 DZ:24 AD:24 AO:25 AZ:28 BH:22 BE:16 BJ:28 BA:20 BR:29 VG:24 BG:22 BF:27 BI:16 CR:21 "
    "CI:28 DK:18 DE:22 DO:28 EE:20 FO:18 FI:18 FR:27 GA:27 GE:22 GI:23 GR:27 GL:18 GT:28 IR:26 IE:22 "
    "IS:26 IL:23 IT:27 JO:30 CM:27 CV:25 KZ:20 QA:29 CG:27 XK:20 HR:21 KW:30 LV:21 LB:28 LI:21 LT:20 "
    "LU:20 MG:27 ML:28 MT:31 MR:27 MU:30 MK:19 MD:24 MC:27 ME:22 MZ:25 NL:18 NO:15 AT:20 TL:23 PK:24 "
    "PS:29 PL:28 PT:25 RO:24 SM:27 ST:25 SA:24 SE:24 CH:21 SN:28 RS:22 SC:31 SK:24 SI:19 ES:24 CZ:24 "
    "TN:24 TR:26 UA:29 HU:28 AE:23 GB:22 CY:28 CF:27";

QHash<QString, int> buildCountryTable()
{
    QHash<QString, int> table;
    const QStringList entries = QString::fromLatin1(kCountryLengths).split(QLatin1Char(' '));
    for (const QString& entry : entries)
        table.insert(entry.left(2), entry.mid(3).toInt());
    return table;
}

const QHash<QString, int>& countryTable()
{
    // A function-local static is built once and safely so on any thread.
    static const QHash<QString, int> table = buildCountryTable();
    return table;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isIbanChar(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

void appendIbanNumber(QString& out, QChar c)
{
    if (isAsciiDigit(c))
        out.append(c);
    else
        out.append(QString::number(c.unicode() - kLetterOffset));
}

// Value of digits[from, from + count) as long as every character is a digit;
// 0 otherwise, as the chunk is then not a number.
uint chunkValue(const QString& digits, int from, int count, uint value)
{
    for (int i = from; i < from + count; ++i) {
        const QChar c = digits.at(i);
        if (!isAsciiDigit(c))
            return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The characters the general engine mistakes for one another in sans print,
// as (digit, letter): a country code has only letters, check digits only
// digits. A lower-case l is either.
constexpr char kLookAlikes[][2] = {{'0', 'O'}, {'1', 'I'}, {'5', 'S'}, {'8', 'B'}, {'2', 'Z'},
                                   {'0', 'D'}, {'0', 'o'}, {'1', 'l'}, {'1', '|'}};

QChar lookAlike(QChar c, int from)
{
    if (from == 0 && c == QLatin1Char('l'))
        return QLatin1Char('I');
    for (const auto& pair : kLookAlikes) {
        if (c == QLatin1Char(pair[from]))
            return QLatin1Char(pair[1 - from]);
    }
    return c;
}

QChar asLetter(QChar c)
{
    return lookAlike(c, 0);
}

QChar asDigit(QChar c)
{
    return lookAlike(c, 1);
}

// Collects an IBAN's characters from `start`: blanks are skipped and a line
// break ends it. `repair` may turn the first four into the letters and digits
// an IBAN has there. Stops at the length the country code gives (or at the
// code, when it names no country). Returns where it stopped.
int gatherIban(const QString& text, int start, QString& iban, bool repair, const QString& lead = QString())
{
    iban = lead;
    int length = lead.size() >= 2 ? ibanLength(lead.left(2)) : 0;
    int i = start;
    for (; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r'))
            break;
        if (ch.isSpace())
            continue;
        if (repair && iban.size() < 2)
            iban.append(asLetter(ch));
        else if (repair && iban.size() < 4)
            iban.append(asDigit(ch));
        else
            iban.append(ch);
        if (iban.size() == 2 && (length = ibanLength(iban)) == 0)
            break;
        if (iban.size() == length)
            break;
    }
    return i;
}

// Whether the number goes on behind `last`, the last character a candidate
// took: more digits on the same line, at most a blank away. An IBAN cut to its
// country's length out of a longer run of digits was misread (a wrong country
// code, or a character read twice); such a cut passes mod 97 one time in 97.
bool runsOn(const QString& text, int last)
{
    int i = last + 1;
    if (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    return i < text.size() && isAsciiDigit(text.at(i));
}

// Swiss and Liechtenstein numbers: a five-digit bank code, then twelve
// characters that banks fill with digits nearly always. A letter that looks
// like a digit (U or O for 0, S for 5...) alone among the digits of a printed
// group of four is a misread far more often than an account; and as a letter
// counts for two digits in the check, such a misread passes it one time in 97
// (a read "385U 1" of "3850 1" did).
bool misreadSwissAccount(const QString& iban)
{
    if (!iban.startsWith(QLatin1String("CH")) && !iban.startsWith(QLatin1String("LI")))
        return false;
    for (int i = 4; i < kSwissBankCodeEnd && i < iban.size(); ++i) {
        if (!isAsciiDigit(iban.at(i)))
            return true;
    }
    for (int group = 4; group < iban.size(); group += kPrintGroup) {
        const QStringRef chars = iban.midRef(group, kPrintGroup);
        const auto digits = std::count_if(chars.begin(), chars.end(), isAsciiDigit);
        const auto alike =
            std::count_if(chars.begin(), chars.end(), [](QChar c) { return kDigitLookAlikeLetters.contains(c); });
        if (chars.size() > 1 && alike == 1 && digits == chars.size() - 1)
            return true;
    }
    return false;
}

// A candidate that is taken as read: its country's full length, the check
// digits right, no more digits behind it and, in a Swiss number, no digit
// read as a letter.
bool acceptable(const QString& text, const QString& iban, int last)
{
    return iban.size() == ibanLength(iban.left(2)) && ibanValid(iban) && !runsOn(text, last) &&
           !misreadSwissAccount(iban);
}

} // namespace

int ibanLength(const QString& countryCode)
{
    return countryTable().value(countryCode, 0);
}

bool ibanValid(const QString& iban)
{
    if (iban.size() < 4)
        return false;
    // An IBAN consists of capital letters and digits only; any other character
    // would map to a negative "letter number" and could make a misread pass.
    for (QChar c : iban) {
        if (!isIbanChar(c))
            return false;
    }
    QString number;
    number.reserve(iban.size() * 2 + 4);
    for (int i = 4; i < iban.size(); ++i)
        appendIbanNumber(number, iban.at(i));
    appendIbanNumber(number, iban.at(0));
    appendIbanNumber(number, iban.at(1));
    number.append(iban.at(2));
    number.append(iban.at(3));
    return mod97(number) == 1;
}

int mod97(const QString& digits)
{
    // The two-digit remainder stands in front of the next chunk, so a chunk
    // value is the remainder times 10^length plus the chunk's own digits; a
    // chunk that holds a non-digit resets the value to 0.
    const int size = digits.size();
    const int first = qMin(size, kMod97FirstChunk);
    uint r = first > 0 ? chunkValue(digits, 0, first, 0) % 97 : 0;
    int pos = first;
    while (pos < size) {
        const int count = qMin(size - pos, kMod97NextChunk);
        r = chunkValue(digits, pos, count, r) % 97;
        pos += count;
    }
    return int(r);
}

IbanMatch scan(const QRegExp& pattern, const QString& fullText, bool acceptInvalid)
{
    const QString text = fullText.left(kMaxIbanSearchChars);
    // indexIn() keeps the match state in the object, so search with a copy.
    QRegExp rx(pattern);
    IbanMatch last;
    // A misread candidate is only the answer when no valid one follows it:
    // OCR noise in front of the IBAN (a reference number, a misread first
    // attempt) must not hide the real one.
    IbanMatch firstInvalid;
    int c = rx.indexIn(text);
    while (c >= 0) {
        if (ibanLength(text.mid(c, 2)) > 0) {
            QString iban;
            const int i = gatherIban(text, c, iban, false);
            last.start = qint16(c);
            last.end = qint16(i);
            if (acceptable(text, iban, i)) {
                last.iban = iban;
                return last;
            }
            if (acceptInvalid && firstInvalid.iban.isEmpty()) {
                firstInvalid = last;
                firstInvalid.iban = iban;
                firstInvalid.invalid = true;
            }
        }
        c = rx.indexIn(text, c + kNextSearchStep);
    }
    return firstInvalid.iban.isEmpty() ? last : firstInvalid;
}

IbanMatch findIban(const QString& text, bool acceptInvalid)
{
    return scan(QRegExp(QStringLiteral("\\b[A-Z][A-Z]\\s?\\d\\d")), text, acceptInvalid);
}

IbanMatch findIbanAfterLabel(const QString& fullText, bool acceptInvalid)
{
    const QString text = fullText.left(kMaxIbanSearchChars);
    const int i = QRegExp(QStringLiteral("\\b[1I]BAN")).lastIndexIn(text);
    if (i < 0)
        return IbanMatch();
    IbanMatch m = scan(QRegExp(QStringLiteral("[A-Z][A-Z]\\s?\\d\\d")), text.mid(i), true);
    m.start = qint16(m.start + i);
    m.end = qint16(m.end + i);
    if (!m.iban.isEmpty()) {
        if (!m.invalid || acceptInvalid)
            return m;
        return IbanMatch();
    }
    if (acceptInvalid) {
        IbanMatch label;
        label.start = qint16(i);
        label.end = qint16(i + kLabelLength);
        label.invalid = true;
        return label;
    }
    return m;
}

IbanMatch findIbanReadAlike(const QString& fullText)
{
    const QString text = fullText.left(kMaxIbanSearchChars);
    for (int c = 0; c < text.size(); ++c) {
        if (!text.at(c).isLetterOrNumber() || (c > 0 && text.at(c - 1).isLetterOrNumber()))
            continue;
        // A digit one at the start stands for an I, or, in the sans faces of
        // hand-held scans, as often for the L of "LI" (read "11"); a thin I
        // at small print is sometimes lost altogether ("L24 ...").
        const bool oneFirst = text.at(c) == QLatin1Char('1');
        const bool lostI = text.at(c) == QLatin1Char('L') && c + 1 < text.size() && text.at(c + 1).isDigit();
        const std::pair<QString, int> starts[] = {{QString(), c},
                                                  {oneFirst ? QStringLiteral("L") : QString(), oneFirst ? c + 1 : -1},
                                                  {lostI ? QStringLiteral("LI") : QString(), lostI ? c + 1 : -1}};
        for (const auto& [lead, from] : starts) {
            if (from < 0)
                continue;
            QString iban;
            const int i = gatherIban(text, from, iban, true, lead);
            if (acceptable(text, iban, i)) {
                IbanMatch m;
                m.iban = iban;
                m.start = qint16(c);
                m.end = qint16(i);
                return m;
            }
        }
    }
    return IbanMatch();
}

IbanMatch searchIban(const QString& text, bool acceptInvalid)
{
    IbanMatch r = findIbanAfterLabel(text, acceptInvalid);
    if (!r.iban.isEmpty() && !r.invalid)
        return r;
    // A misread number behind the label gives way to a valid one elsewhere
    // in the text; without one, the label's candidate stays the answer.
    IbanMatch whole = findIban(text, acceptInvalid);
    if (r.iban.isEmpty() || (!whole.iban.isEmpty() && !whole.invalid))
        return whole;
    return r;
}
