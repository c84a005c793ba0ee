#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>

// The INI dialect that Qt's own IniFormat reads and writes, as far as this
// application stores it: sections, percent-encoded keys, the value escapes
// and quoting, lists, and the "@" forms of byte arrays, strings and invalid
// values. Serialised values ("@Variant(...)" and the geometry forms) are
// recognised and never deserialised.
namespace IniDialect {

// Every key of a whole file (a UTF-8 byte-order mark included) in file order:
// `onValue` for a value, `onSerialised` for a key whose value is serialised.
// Keys as QSettings names them ("Section/key"; [General] has no section);
// lines that make no sense are passed over, as Qt does.
void parse(const QByteArray& data, const std::function<void(const QString& key, const QVariant& value)>& onValue,
           const std::function<void(const QString& key)>& onSerialised);

// The whole file: sections in key order, [General] (the keys without one)
// first, ASCII only. Values of types the dialect cannot hold are left out
// and passed to `onUnwritable`.
QByteArray serialise(const QSettings::SettingsMap& map,
                     const std::function<void(const QString& key, const QVariant& value)>& onUnwritable);

} // namespace IniDialect
