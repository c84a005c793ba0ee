#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The scanner's settings, status and WiFi messages: checks and values of the
// replies, the payloads of the complex requests, and their display texts.

struct ManagementReply
{
    enum Outcome { NotManagement, Invalid, Valid };
    Outcome outcome = NotManagement;
    QString cutError; // a list cut at a bad entry; reported before the value
    QVariant value;   // for sigMessage
    QString text;     // the log line that follows the value
    bool textIsError = false;
};

ManagementReply decodeManagementReply(quint16 type, const QByteArray& payload);

constexpr int kMaxSsidSize = 255;
// SSID (cut to kMaxSsidSize), user name and key as the device expects them.
QByteArray buildConnectToApPayload(const QByteArray& ssid, const QByteArray& key, const QByteArray& user);
// Address and mask as two big-endian IPv4 numbers; false with error set when a text does not parse.
bool buildStaticIpPayload(const QString& ip, const QString& mask, QByteArray& payload, QString& error);
