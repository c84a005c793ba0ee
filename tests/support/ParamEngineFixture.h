#pragma once

#include "output/KeyTransmitter.h"
#include "output/ParamEngine.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// A configuration file in a temporary folder holding one script, and the key
// events a ParamEngine emits, written as one string: characters as themselves,
// key presses as "<+code>", releases as "<-code>" and delays as "<~ms>".
class ParamEngineFixture
{
public:
    static constexpr const char* kSoftware = "Testsoft";

    ParamEngineFixture() : m_spy(&m_engine, &ParamEngine::emitKeyEvent) {}

    QString cciPath() const { return m_dir.filePath("ZkPenConfig.cci"); }

    // Writes `body` as the file and loads the script of `software` from it.
    int loadFile(const QByteArray& body, const QByteArray& software = kSoftware)
    {
        QFile file(cciPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the test configuration file");
        file.write(body);
        file.close();
        return int(m_engine.loadSoftware(software, cciPath().toUtf8()));
    }

    // Loads a script made of `lines`, one "LineN=" entry each.
    int load(const QByteArrayList& lines)
    {
        QByteArray body = "[KREDITOR]\nKred1=" + QByteArray(kSoftware) + "\n[" + kSoftware + "]\n";
        for (int i = 0; i < lines.size(); ++i)
            body += "Line" + QByteArray::number(i + 1) + "=" + lines.at(i) + "\n";
        return loadFile(body);
    }

    // The events emitted since the last call.
    QString takeEvents()
    {
        QString result;
        for (const QList<QVariant>& event : qAsConst(m_spy)) {
            const int kind = event.at(0).toInt();
            const int load = event.at(1).toInt();
            switch (kind) {
            case KeyTransmitter::KeyChar: {
                const uint codePoint = uint(load);
                result += QString::fromUcs4(&codePoint, 1);
                break;
            }
            case KeyTransmitter::KeyPress:
                result += QString("<+%1>").arg(load);
                break;
            case KeyTransmitter::KeyRelease:
                result += QString("<-%1>").arg(load);
                break;
            default:
                result += QString("<~%1>").arg(load);
                break;
            }
        }
        m_spy.clear();
        return result;
    }

    ParamEngine& engine() { return m_engine; }

private:
    QTemporaryDir m_dir;
    ParamEngine m_engine;
    QSignalSpy m_spy;
};

// Valid code lines of several layouts.
namespace Slip {
// Layout 1: amount 123.45, participant 010123453.
constexpr const char* kOrange = "0100000123458>000000000000000012345678903+ 010123453>";
// Layout 3, same amount and participant.
constexpr const char* kOrange16 = "0100000123458>0000000012345676+ 010123453>";
// Layout 5: amount 123.45, total check 08.
constexpr const char* kFiveDigit = "<080001000012345> 000000000123457+ 12347>";
// Layout 7: clearing number field 001234570.
constexpr const char* kRed = "000000000000000012345678903+ 001234570>";
} // namespace Slip
