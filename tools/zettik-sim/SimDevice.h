#pragma once

#include "ScanScript.h"
#include "SimSettings.h"

#include "device/MessageReceiver.h"

#include <QObject>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

class QIODevice;

// The scanner's side of the protocol: answers the management requests from
// its settings, logs what the host sends, and plays scans on request.
class SimDevice : public QObject
{
    Q_OBJECT

public:
    explicit SimDevice(const SimSettings& settings, QObject* parent = nullptr);

    // The byte stream to the host; replaces an earlier one.
    void attach(QIODevice* stream);
    bool isAttached() const { return !m_stream.isNull(); }
    // Sends the steps one by one with their delays; false while a scan runs or no host is there.
    bool startScan(const QList<ScanStep>& steps);

signals:
    void sigScanFinished();

private slots:
    void onReadyRead();
    void onNextStep();

private:
    void onMessage(quint16 type, const QByteArray& payload);
    void reply(quint16 type, const QByteArray& payload);
    QByteArray managementReply(quint16 type, const QByteArray& payload, bool* known);
    void log(const QString& line);

    SimSettings m_settings;
    QPointer<QIODevice> m_stream;
    MessageReceiver m_receiver;
    QList<ScanStep> m_steps;
    QTimer m_stepTimer;
    QTextStream m_out;
};
