#pragma once

// Scans typed by the shipped scripts on a real desktop: runs a script for a
// scan into a transmitter and spells what a text field must then show (the
// characters, a tab for TAB and a line break for ENTER).

#include "output/KeyTransmitter.h"
#include "output/ParamEngine.h"

#include <QObject>
#include <QString>

namespace ShippedScans {
constexpr const char* kCodeline = "0100000123458>000000000000000012345678903+ 010123453>";
constexpr const char* kIban = "CH9300762011623852957";

inline QString qrBill(const QString& creditor)
{
    return "SPC\r\n0200\r\n1\r\nCH4431999123000889012\r\nS\r\n" + creditor +
           "\r\nWeg 1\r\n\r\n8000\r\nZürich\r\nCH\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n12.50\r\nCHF";
}
} // namespace ShippedScans

class ShippedScript : public QObject
{
public:
    // The events reach `transmitter` queued, as in the application.
    explicit ShippedScript(KeyTransmitter& transmitter)
    {
        connect(&m_engine, &ParamEngine::emitKeyEvent, this, [this](int eventKind, int load) {
            if (eventKind == KeyTransmitter::KeyChar)
                m_expected += QString::fromUcs4(reinterpret_cast<const char32_t*>(&load), 1);
            else if (eventKind == KeyTransmitter::KeyPress && load == KeyTransmitter::Tab)
                m_expected += '\t';
            else if (eventKind == KeyTransmitter::KeyPress &&
                     (load == KeyTransmitter::Return || load == KeyTransmitter::Enter))
                m_expected += '\n';
        });
        connect(&m_engine, &ParamEngine::emitKeyEvent, &transmitter, &KeyTransmitter::transmitKeyEvent,
                Qt::QueuedConnection);
    }

    // `kind`: "codeline", "iban" or "qr". False when the script did not type it.
    bool run(const QString& kind, const QString& scanned)
    {
        const QString config = qEnvironmentVariable("ZETTIK_SOURCE_DIR", ".") + "/data/ZkPenConfig.cci";
        if (m_engine.loadSoftware("Kontorix Finanz", config.toUtf8()) != ParamEngine::LoadResult::Loaded)
            return false;
        if (kind == "codeline")
            return m_engine.executeCodeline(scanned.toLatin1()) == ParamEngine::CodelineResult::Typed;
        if (kind == "iban")
            return m_engine.executeIban(scanned.toLatin1()) == ParamEngine::OutputResult::Done;
        return m_engine.executeQrCode(scanned) == ParamEngine::OutputResult::Done;
    }

    const QString& expected() const { return m_expected; }

private:
    ParamEngine m_engine;
    QString m_expected;
};
