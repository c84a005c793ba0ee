#pragma once

#include <QString>

// The key by which a page proves that this application opened it. It is drawn
// afresh at every start and travels in the page's URL: the Origin that a
// browser sends for local pages ("null") is sent by a sandboxed frame on any
// web site too, and a program of another local user sends whatever Origin it
// likes.
namespace PageKey {

// 128 random bits, as 32 hexadecimal digits.
QString draw();
// The query item of a page URL that carries the key.
QString queryItem();
// The URL as the log may show it: the key's value replaced.
QString withoutKey(const QString& url);
// Takes as long for a key that differs in its first character as for one that
// differs in its last, so that the time of a refusal tells nothing of the key.
bool matches(const QString& presented, const QString& key);

} // namespace PageKey
