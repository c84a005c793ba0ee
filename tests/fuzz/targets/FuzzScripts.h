#pragma once

// The expression engine cannot be interrupted once it runs, so the script
// targets leave out what could run for long: loops, anything that defines a
// function (a body could call itself), regular expressions and the library
// calls that repeat or sort. What is left runs in bounded time per byte.

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>

#include <cstring>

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

// Whether running `expression` could leave anything in the engine that a later
// expression sees: a global, a changed built-in. Starting an engine costs far
// more than most expressions, so the targets keep theirs while this is false
// and replace it after an input for which it is true; every input thus starts
// from the same engine state. On the safe side rather than exact: no
// declaration, assignment, increment or deletion; outside string literals, a
// member named after a dot must be a method that changes nothing, and there is
// no computed member (a string could name any method), call of a computed
// value, escape or template. A plain name that is none of the few keywords
// below can only read a global or fail; of the global functions only eval and
// the function constructor change anything, and mayRunLong leaves them out.
inline bool mayChangeState(const QByteArray& expression)
{
    static const QSet<QByteArray> harmlessMembers = {
        "abs",         "floor",   "ceil",        "round",    "min",       "max",         "length", "charAt",
        "charCodeAt",  "indexOf", "lastIndexOf", "substr",   "substring", "slice",       "concat", "toUpperCase",
        "toLowerCase", "trim",    "toFixed",     "toString", "valueOf",   "fromCharCode"};
    static const QSet<QByteArray> changingKeywords = {"var",  "let",    "const", "delete", "class",   "new",
                                                      "this", "import", "eval",  "with",   "function"};
    const auto isNameChar = [](char c) {
        return uchar(c) >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$';
    };
    const int size = expression.size();
    // The last character outside blanks, with 'a' for a name or number and
    // '"' for a string literal.
    char previous = 0;
    int i = 0;
    while (i < size) {
        const char c = expression.at(i);
        if (c == '"' || c == '\'') {
            for (++i; i < size && expression.at(i) != c; ++i) {
                if (expression.at(i) == '\\')
                    ++i;
            }
            ++i;
            previous = '"';
            continue;
        }
        if (c >= '0' && c <= '9') {
            // A number, with its fraction and exponent: 1.5e3, 0x1f.
            while (i < size && (isNameChar(expression.at(i)) || expression.at(i) == '.'))
                ++i;
            previous = 'a';
            continue;
        }
        if (isNameChar(c)) {
            const int start = i;
            bool latin1 = false;
            for (; i < size && isNameChar(expression.at(i)); ++i)
                latin1 = latin1 || uchar(expression.at(i)) >= 0x80;
            const QByteArray name = expression.mid(start, i - start);
            if (previous == '.' ? !harmlessMembers.contains(name) : latin1 || changingKeywords.contains(name))
                return true;
            previous = 'a';
            continue;
        }
        const char next = i + 1 < size ? expression.at(i + 1) : 0;
        if (c == '`' || c == '\\' || ((c == '+' || c == '-') && next == c))
            return true;
        // After an operator a bracket opens an array, a parenthesis a group;
        // after a value they index or call it.
        const bool afterOperator = previous == 0 || std::strchr("([{,:?!~+-*%&|^<>=;", previous);
        if ((c == '[' && !afterOperator) || (c == '(' && !afterOperator && previous != 'a'))
            return true;
        if (c == '=') {
            // Only the comparisons "==", "===", "!=" and "!==" pass.
            int run = 1;
            while (i + run < size && expression.at(i + run) == '=')
                ++run;
            const bool comparison =
                (run == 1 && previous == '!') ||
                ((run == 2 || run == 3) && (previous == 0 || !std::strchr("+-*/%&|^<>=", previous)));
            if (!comparison)
                return true;
            i += run;
            previous = '=';
            continue;
        }
        if (!std::strchr(" \t\r\n\v\f", c) || c == 0)
            previous = c;
        ++i;
    }
    return false;
}

} // namespace FuzzScripts
