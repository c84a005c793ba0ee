#include "platform/InstallData.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The one place that decides between a build tree and an installed package:
// a wrong answer leaves the application without its pages, OCR data and
// configuration file.
class TestInstallData : public QObject
{
    Q_OBJECT

private slots:
    void chooses_data();
    void chooses();
};

void TestInstallData::chooses_data()
{
    QTest::addColumn<QStringList>("folders"); // made under a temporary prefix
    QTest::addColumn<QString>("expected");    // relative to the prefix

    QTest::newRow("build tree: Config beside") << QStringList{"bin/Config"} << "bin";
    QTest::newRow("build tree: tessdata only") << QStringList{"bin/tessdata"} << "bin";
    QTest::newRow("build tree wins over a share folder") << QStringList{"bin/Front", "share/zettik/Front"} << "bin";
    QTest::newRow("installed") << QStringList{"bin", "share/zettik/Front"} << "share/zettik";
    QTest::newRow("nothing anywhere: the executable's folder") << QStringList{"bin"} << "bin";
    QTest::newRow("another program's share folder is not ours") << QStringList{"bin", "share/other"} << "bin";
}

void TestInstallData::chooses()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, expected);
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QDir root(prefix.path());
    for (const QString& folder : folders)
        QVERIFY(root.mkpath(folder));
    const QString canonical = QDir(prefix.path()).canonicalPath();
    QCOMPARE(installDataDirFor(root.filePath("bin")), QDir(canonical).filePath(expected));
}

QTEST_GUILESS_MAIN(TestInstallData)
#include "tst_installdata.moc"
