#pragma once

// The expression engine cannot be interrupted once it runs, so the script
// targets leave out what could run for long: loops, anything that defines a
// function (a body could call itself), regular expressions and the library
// calls that repeat or sort. What is left runs in bounded time per byte.

#include <QByteArray>
#include <QRegularExpression>

namespace FuzzScripts {

constexpr int kMaxExpressionBytes = 512;

inline bool mayRunLong(const QByteArray& text)
{
    static const char* const words[] = {"while", "for",  "do",     "unction", "=>",    "eval",   "repeat",
                                        "pad",   "rray", "RegExp", "replace", "match", "search", "split",
                                        "sort",  "fill", "join",   "get",     "set",   "apply",  "call",
                                        "bind",  "with", "/",      "JSON",    "Proxy", "Reflect"};
    for (const char* word : words) {
        if (text.contains(word))
            return true;
    }
    // A method written without "function": name(args) { body }.
    static const QRegularExpression body(QStringLiteral("\\)\\s*\\{"));
    return body.match(QString::fromLatin1(text)).hasMatch();
}

} // namespace FuzzScripts
