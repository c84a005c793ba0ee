/*
 * Turns a JSON value from a page into an int, a bool or a text, or into nothing when its type,
 * range or length does not fit. Values are not clamped or converted from another type: a refusal
 * is logged under the name the caller gives and comes back as std::nullopt, which the caller must
 * test for.
 */
#include "ui/PageValue.h"

#include "platform/LogExcerpt.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace {

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string of %1 characters").arg(value.toString().size());
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("no value");
}

// Numbers, booleans and null as the page wrote them; texts and containers as
// a bounded excerpt of their JSON form.
QString forLog(const QJsonValue& value, PageValueLog shown)
{
    if (shown == PageValueLog::Hidden)
        return typeName(value);
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // The default of six digits would show 1234567 as 1.23457e+06; the shortest form keeps
        // what is needed to read the same number back.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        return logExcerpt(value.toString());
    case QJsonValue::Array:
        return logExcerpt(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return logExcerpt(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return typeName(value);
}

// pageInt and pageBool leave shown at its default, so a text sent in place of a number appears in
// the log as an excerpt.
void refuse(const char* name, const QJsonValue& value, PageValueLog shown = PageValueLog::Shown)
{
    qCritical().noquote() << "UI" << QLatin1String(name) + QLatin1String(": value out of range")
                          << forLog(value, shown);
}

} // namespace

std::optional<int> pageInt(const QJsonValue& value, int min, int max, const char* name)
{
    const double number = value.toDouble(); // 0 for anything but a number
    // The type is tested because a text reads as 0, which may lie within the range. 2.5 fails the
    // floor test; min and max themselves pass. The range test must precede the cast, since
    // converting a double that does not fit an int is undefined.
    if (!value.isDouble() || std::floor(number) != number || number < min || number > max) {
        refuse(name, value);
        return std::nullopt;
    }
    return int(number);
}

std::optional<bool> pageBool(const QJsonValue& value, const char* name)
{
    if (!value.isBool()) {
        refuse(name, value);
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<QString> pageText(const QJsonValue& value, const char* name, PageValueLog shown)
{
    if (!value.isString()) {
        refuse(name, value, shown);
        return std::nullopt;
    }
    const QString text = value.toString();
    // A text of exactly kMaxPageTextChars still passes. The log gets only the type and length
    // here, even when the text may be shown.
    if (text.size() > kMaxPageTextChars) {
        qCritical().noquote() << "UI" << QLatin1String(name) + QLatin1String(": value too long, refused:")
                              << typeName(value) << QStringLiteral("(at most %1)").arg(kMaxPageTextChars);
        return std::nullopt;
    }
    return text;
}
