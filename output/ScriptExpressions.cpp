#include "output/ScriptExpressions.h"

#include "output/Codeline.h"
#include "output/PrintableText.h"
#include "output/QrBillFields.h"

#include <QCoreApplication>
#include <QDebug>
#include <QVector>

#include <duktape.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// A runaway expression fails with an allocation error beyond this instead
// of exhausting the machine's memory.
constexpr size_t kHeapLimitBytes = size_t{64} * 1024 * 1024;
// Each allocation carries its size in a header of this many bytes, which
// keeps the block aligned like malloc's.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);
// Only the start of an engine message is searched for scanned words: the log
// shows no more of it, and a thrown value may be as long as the heap allows.
constexpr int kMessageSearchChars = 1000;
const QChar kHiddenWord(0x2026);
constexpr int kMinGluedChars = 4;
const char kSelfKey[] = "\xff"
                        "expressions";

// `block` is the pointer from malloc, which lies kHeaderBytes before the one the engine holds.
size_t& blockSize(void* block)
{
    return *static_cast<size_t*>(block);
}

// Does all three memory jobs: a null `ptr` allocates, size 0 frees and anything else resizes.
// `used` sums the requested sizes without headers. When null is returned for a nonzero size, the
// old block stays valid and counted.
void* budgetRealloc(void* udata, void* ptr, duk_size_t size)
{
    size_t& used = *static_cast<size_t*>(udata);
    void* block = ptr ? static_cast<char*>(ptr) - kHeaderBytes : nullptr;
    const size_t old = block ? blockSize(block) : 0;
    if (size == 0) {
        used -= old;
        std::free(block);
        return nullptr;
    }
    // Testing `size` alone first keeps the sum from overflowing. With 60 MiB in use, growing a
    // block from 10 to 20 MiB would give 70 MiB and is refused.
    if (size > kHeapLimitBytes || used - old + size > kHeapLimitBytes)
        return nullptr;
    void* grown = std::realloc(block, size + kHeaderBytes);
    if (!grown)
        return nullptr;
    // realloc() has carried the old header along, so the new size must be written before the next
    // call reads it.
    blockSize(grown) = size;
    used = used - old + size;
    return static_cast<char*>(grown) + kHeaderBytes;
}

void* budgetAlloc(void* udata, duk_size_t size)
{
    return budgetRealloc(udata, nullptr, size);
}

void budgetFree(void* udata, void* ptr)
{
    if (ptr)
        budgetRealloc(udata, ptr, 0);
}

// Duktape does not allow its fatal handler to return; qFatal() ends the process.
void engineFatal(void*, const char* message)
{
    qFatal("Script engine failure: %s", message ? message : "");
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ParamEngine", text);
}

void pushBytes(duk_context* ctx, const QByteArray& bytes)
{
    duk_push_lstring(ctx, bytes.constData(), duk_size_t(bytes.size()));
}

// A character beyond the BMP that an expression builds from two surrogate
// escapes comes out of the engine as two encoded surrogates (CESU-8), which
// a UTF-8 decoder refuses; each such three-byte group is taken as its UTF-16
// code unit.
QString fromEngineText(const char* text, duk_size_t size)
{
    QString out;
    duk_size_t start = 0;
    // The sum is on the left because `size` is unsigned and size - 2 would wrap around for very
    // short texts.
    for (duk_size_t i = 0; i + 2 < size; ++i) {
        const auto byte = [text](duk_size_t k) { return uint(uchar(text[k])); };
        // 0xed followed by 0x80 to 0x9f is an ordinary character and is left to the decoder.
        if (byte(i) != 0xed || byte(i + 1) < 0xa0 || byte(i + 1) > 0xbf || (byte(i + 2) & 0xc0) != 0x80)
            continue;
        out += QString::fromUtf8(text + start, int(i - start));
        // U+1F600 arrives as ED A0 BD ED B8 80. The first group gives 0xd000 | 0x800 | 0x3d =
        // 0xd83d and the second 0xde00, which together form the pair QString needs.
        out += QChar(char16_t(0xd000 | ((byte(i + 1) & 0x3f) << 6) | (byte(i + 2) & 0x3f)));
        i += 2;
        start = i + 1;
    }
    return out + QString::fromUtf8(text + start, int(size - start));
}

// The engine's text for the value on top of the stack; the conversion itself
// cannot fail.
QString topAsText(duk_context* ctx)
{
    // The conversion replaces the value on the stack, and `text` points into that string. It must
    // be copied before the caller pops it.
    duk_size_t size = 0;
    const char* text = duk_safe_to_lstring(ctx, -1, &size);
    return fromEngineText(text, size);
}

// Words are split at spaces and ASCII punctuation only: a letter of any
// script, a digit or a character beyond the BMP stays within its word.
bool separatesWords(QChar c)
{
    return c.isSpace() || (c.unicode() < 0x80 && !c.isLetterOrNumber());
}

// The end of the word that starts at `at`; `at` itself for a separator.
int wordEnd(const QString& text, int at)
{
    while (at < text.size() && !separatesWords(text.at(at)))
        ++at;
    return at;
}

QStringList words(const QString& text)
{
    QStringList result;
    int at = 0;
    while (at < text.size()) {
        const int end = wordEnd(text, at);
        if (end > at)
            result << text.mid(at, end - at);
        at = std::max(end, at + 1);
    }
    return result;
}

} // namespace

ScriptExpressions::ScriptExpressions()
{
    // The heap keeps the address of m_heapUsed and later that of this object, so the object must
    // stay where it is. If creation fails, m_ctx stays null, which the public methods test for.
    m_ctx = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, &m_heapUsed, engineFatal);
    if (m_ctx)
        installFunctions();
    else
        qCritical() << "The script engine could not be created";
}

ScriptExpressions::~ScriptExpressions()
{
    if (m_ctx)
        duk_destroy_heap(m_ctx);
}

void ScriptExpressions::installFunctions()
{
    // Index -2 is the stash below the pointer just pushed; storing the property removes the
    // pointer, and the pop leaves the stack as it was.
    duk_push_heap_stash(m_ctx);
    duk_push_pointer(m_ctx, this);
    duk_put_prop_string(m_ctx, -2, kSelfKey);
    duk_pop(m_ctx);

    struct Function
    {
        const char* name;
        duk_c_function function;
        duk_idx_t args;
    };
    // The last number is the fixed argument count. Duktape fills a missing argument with
    // undefined, which is how jsQr() recognises a call without one.
    const Function functions[] = {
        {"qr", jsQr, 1},
        {"qrlc", jsQrLineCount, 0},
        {"bc", jsBytes<&ScriptExpressions::m_bc>, 0},
        {"betr", jsBytes<&ScriptExpressions::m_betr>, 0},
        {"refnr", jsBytes<&ScriptExpressions::m_refnr>, 0},
        {"p1", jsBytes<&ScriptExpressions::m_p1>, 0},
        {"tnr", jsBytes<&ScriptExpressions::m_tnr>, 0},
        {"clrnr", jsBytes<&ScriptExpressions::m_clrnr>, 0},
        {"esrtyp", jsCodelineType, 0},
        {"iban", jsBytes<&ScriptExpressions::m_iban>, 0},
        {"text", jsBytes<&ScriptExpressions::m_text>, 0},
    };
    duk_push_global_object(m_ctx);
    for (const Function& f : functions) {
        duk_push_c_function(m_ctx, f.function, f.args);
        duk_put_prop_string(m_ctx, -2, f.name);
    }
    duk_pop(m_ctx);
}

ScriptExpressions* ScriptExpressions::self(duk_hthread* ctx)
{
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kSelfKey);
    auto* result = static_cast<ScriptExpressions*>(duk_get_pointer(ctx, -1));
    // Both pushed values are removed again, so index 0 is still the caller's first argument.
    duk_pop_2(ctx);
    return result;
}

// Without an argument this returns all lines joined by CR/LF, with a number the line of that
// zero-based index, with a string the named QR-bill field. Everything else, including an index out
// of range, gives an empty string rather than an error.
duk_ret_t ScriptExpressions::jsQr(duk_hthread* ctx)
{
    const QStringList& lines = self(ctx)->m_qrLines;
    QString result;
    if (duk_is_undefined(ctx, 0)) {
        result = lines.join(QLatin1String("\r\n"));
    } else if (duk_is_number(ctx, 0)) {
        const double index = duk_get_number(ctx, 0);
        if (!std::isnan(index) && index >= 0 && index < lines.size())
            result = lines.at(int(index));
    } else if (duk_is_string(ctx, 0)) {
        const QString name = QString::fromUtf8(duk_get_string(ctx, 0)).toLower();
        qDebug().noquote() << "qr(" + name + ") called";
        // The version stands in the second line, so a shorter text has no named fields.
        if (lines.size() >= 2) {
            const int index = qrBillFieldLine(name, lines.at(1));
            if (index >= 0 && index < lines.size())
                result = lines.at(index);
        }
    }
    pushBytes(ctx, result.toUtf8());
    return 1;
}

duk_ret_t ScriptExpressions::jsQrLineCount(duk_hthread* ctx)
{
    duk_push_int(ctx, self(ctx)->m_qrLines.size());
    return 1;
}

// Duktape takes plain function pointers, so the member to return is a template argument and each
// member gets its own function.
template <QByteArray ScriptExpressions::*Value> duk_ret_t ScriptExpressions::jsBytes(duk_hthread* ctx)
{
    pushBytes(ctx, self(ctx)->*Value);
    return 1;
}

duk_ret_t ScriptExpressions::jsCodelineType(duk_hthread* ctx)
{
    duk_push_int(ctx, self(ctx)->m_esrtyp);
    return 1;
}

void ScriptExpressions::setCodeline(const CodelineRecord& record)
{
    // The participant goes to either tnr or clrnr. The other one is emptied so that no value from
    // an earlier slip remains.
    const bool clearingNumber = hasClearingNumber(record.type);
    m_bc = record.docTypeCode;
    m_betr = record.amount;
    m_refnr = record.reference;
    m_p1 = record.docCheckDigit;
    m_tnr = clearingNumber ? QByteArray() : record.participant;
    m_clrnr = clearingNumber ? record.participant : QByteArray();
    m_esrtyp = record.type;
}

void ScriptExpressions::setIban(const QByteArray& iban)
{
    m_iban = printableText(iban);
}

void ScriptExpressions::setText(const QByteArray& utf8)
{
    // The text is decoded first because the byte overload would take UTF-8 as Latin-1 and drop
    // bytes such as the 0x84 in "Ä" as control characters.
    m_text = printableText(QString::fromUtf8(utf8)).toUtf8();
}

void ScriptExpressions::setQrLines(const QStringList& lines)
{
    m_qrLines.clear();
    // Lines are filtered one by one and none is left out, so the indices of the fields stay right.
    for (const QString& line : lines)
        m_qrLines << printableText(line);
}

bool ScriptExpressions::checkSyntax(const QByteArray& expression, QString* error)
{
    // Without an engine nothing can be checked, and the expression passes; evaluate() reports the
    // missing engine.
    if (!m_ctx)
        return true;
    const QByteArray source = QString::fromLatin1(expression).toUtf8();
    const bool ok = duk_pcompile_lstring(m_ctx, 0, source.constData(), duk_size_t(source.size())) == 0;
    if (!ok && error)
        *error = tr("Ungültiger Ausdruck: %1").arg(topAsText(m_ctx));
    // One value lies on the stack either way, the compiled function or the error, so one pop
    // balances both outcomes.
    duk_pop(m_ctx);
    return ok;
}

bool ScriptExpressions::evaluate(const QByteArray& expression, QString* result, QString* error, QString* message)
{
    if (!m_ctx) {
        if (error)
            *error = tr("Der Script-Interpreter ist nicht bereit");
        return false;
    }
    const QString text = QString::fromLatin1(expression);
    const QByteArray source = text.toUtf8();
    const bool ok = duk_peval_lstring(m_ctx, source.constData(), duk_size_t(source.size())) == 0;
    duk_size_t size = 0;
    const char* bytes = duk_safe_to_lstring(m_ctx, -1, &size);
    // Measured before it is copied out of the engine: converting a result
    // (or a thrown value) of many megabytes would cost several times its
    // size again.
    const bool tooLong = size > duk_size_t(kMaxResultBytes);
    QString value = fromEngineText(bytes, std::min(size, duk_size_t(kMaxResultBytes)));
    duk_pop(m_ctx);
    if (ok && tooLong) {
        qWarning().noquote() << QStringLiteral("EVAL result of %1 bytes refused: longer than %2 bytes")
                                    .arg(qulonglong(size))
                                    .arg(kMaxResultBytes);
        value = tr("Ergebnis von %1 Bytes ist länger als %2 Bytes").arg(qulonglong(size)).arg(kMaxResultBytes);
    } else if (tooLong) {
        value += QChar(0x2026);
    }
    if (!ok || tooLong) {
        if (error)
            *error = tr("Fehler in Ausdruck \"%1\": %2").arg(text, value);
        if (message)
            *message = value;
        return false;
    }
    if (result)
        *result = value;
    return true;
}

QString ScriptExpressions::withoutScannedText(const QString& text) const
{
    QStringList scanned = m_qrLines;
    for (const QByteArray* bytes : {&m_bc, &m_betr, &m_refnr, &m_p1, &m_tnr, &m_clrnr, &m_iban})
        scanned << QString::fromLatin1(*bytes);
    scanned << QString::fromUtf8(m_text);

    const QString searched = text.left(kMessageSearchChars);
    QVector<bool> hidden(searched.size(), false);
    const auto hide = [&hidden](int from, int length) {
        std::fill(hidden.begin() + from, hidden.begin() + from + length, true);
    };
    // A value glued to the script's own text ("Betrag" + an amount) is found
    // wherever it stands; a short one ("CHF") only as a word of its own, or
    // the engine's words would lose letters too often.
    QStringList needles;
    for (const QString& value : qAsConst(scanned)) {
        if (value.size() >= kMinGluedChars)
            needles << value;
        for (const QString& word : words(value)) {
            if (word.size() >= kMinGluedChars)
                needles << word;
        }
    }
    for (const QString& needle : qAsConst(needles)) {
        for (int at = searched.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
             at = searched.indexOf(needle, at + 1, Qt::CaseInsensitive))
            hide(at, needle.size());
    }
    for (int at = 0; at < searched.size();) {
        const int end = wordEnd(searched, at);
        const QString word = searched.mid(at, end - at);
        if (end > at && std::any_of(scanned.cbegin(), scanned.cend(), [&word](const QString& value) {
                return value.contains(word, Qt::CaseInsensitive);
            }))
            hide(at, end - at);
        at = std::max(end, at + 1);
    }

    QString out;
    for (int at = 0; at < searched.size(); ++at) {
        if (!hidden.at(at))
            out += searched.at(at);
        else if (at == 0 || !hidden.at(at - 1))
            out += kHiddenWord;
    }
    if (text.size() > searched.size())
        out += kHiddenWord;
    return out;
}
