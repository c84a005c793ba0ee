#pragma once

#include <QString>

class QRegExp;

// Finding an IBAN in OCR text and checking its ISO 13616 check digits. Free
// functions; the only state is the country table, built once on first use.

// Result of a search. `start` and `end` index the searched text; texts are
// searched up to kMaxIbanSearchChars so that they always fit.
struct IbanMatch
{
    QString iban;         // collected characters without white space; empty: nothing found
    qint16 start = 0;     // where the candidate's country code starts
    qint16 end = 0;       // last character taken, or where collecting stopped
    bool invalid = false; // returned although its check digits are wrong
};

// Longest text the search looks at; the rest is ignored so that the 16-bit
// indexes of IbanMatch cannot wrap.
constexpr int kMaxIbanSearchChars = 32767;

// IBAN length for a two-letter country code; 0 for a code not in the table.
int ibanLength(const QString& countryCode);

// ISO 13616 check: only the characters 0-9 and A-Z, and mod 97 of the
// rearranged number is 1.
bool ibanValid(const QString& iban);

// Remainder of a decimal number of any length by 97. A 9-character chunk of
// the computation that is not all digits counts as 0.
int mod97(const QString& digits);

// Core search: every match of `pattern` whose first two characters are a known
// country code starts a candidate; the first acceptable one is returned. A
// valid candidate has its country's length, passes the check, is not
// followed by more digits on its line and, when Swiss or from Liechtenstein,
// has no look-alike letter among the digits of a printed group; anything else
// is at best invalid.
IbanMatch scan(const QRegExp& pattern, const QString& text, bool acceptInvalid);

// Searches the whole text.
IbanMatch findIban(const QString& text, bool acceptInvalid);

// Searches behind the last "IBAN" label (also when read as "1BAN").
IbanMatch findIbanAfterLabel(const QString& text, bool acceptInvalid);

// Every word start of the text as the start of an IBAN whose first four
// characters were misread as their look-alikes (a digit one for the I of
// "LI", or for its L, a letter O for a check digit 0); only a candidate that then passes
// the check is returned (never invalid). The rest of the number is taken as
// read: a change there would be a guess that mod 97 no longer guards.
IbanMatch findIbanReadAlike(const QString& text);

// Behind the label first, then the whole text.
IbanMatch searchIban(const QString& text, bool acceptInvalid);
