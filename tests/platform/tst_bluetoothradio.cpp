/*
 * Checks hasBluetoothAdapter() against class folders built in a temporary directory, so the
 * outcome does not depend on the machine's own hardware. Each row lists the entries to create, and
 * the test lays them out as links before asking for the answer.
 */
#include "platform/linux/LinuxBluetoothRadio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestBluetoothRadio : public QObject
{
    Q_OBJECT

private slots:
    void adapterListing_data();
    void adapterListing();
};

void TestBluetoothRadio::adapterListing_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("available");
    // "-" is a marker, not an entry: the folder itself is left out, whereas the empty list below
    // creates it with nothing inside.
    QTest::newRow("no class folder") << QStringList{QStringLiteral("-")} << false;
    QTest::newRow("empty class folder") << QStringList() << false;
    QTest::newRow("one adapter") << QStringList{QStringLiteral("hci0")} << true;
    // An entry alone is not enough; its name has to tell an adapter from a connection.
    QTest::newRow("only a connection, no adapter") << QStringList{QStringLiteral("rfcomm0")} << false;
}

void TestBluetoothRadio::adapterListing()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, available);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString classDir = root.filePath(QStringLiteral("bluetooth"));
    if (entries != QStringList{QStringLiteral("-")}) {
        QVERIFY(QDir().mkpath(classDir));
        // The kernel lists adapters as links to their device folders.
        for (const QString& entry : entries) {
            QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("devices/") + entry)));
            // The device folder is made first, so the link resolves to a real directory.
            QVERIFY(
                QFile::link(root.filePath(QStringLiteral("devices/") + entry), classDir + QLatin1Char('/') + entry));
        }
    }
    QCOMPARE(hasBluetoothAdapter(classDir), available);
}

QTEST_GUILESS_MAIN(TestBluetoothRadio)
#include "tst_bluetoothradio.moc"
