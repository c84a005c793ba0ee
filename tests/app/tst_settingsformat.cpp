#include "app/SettingsFormat.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using Values = QVariantMap;

namespace {

// The store as the running application has it: lines about the store's file
// and the files kept beside it.
QStringList g_warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A store the application had, and a value no store of it can hold.
const QByteArray kStore = "[Device]\nTransport=2\nHostName=@ByteArray(scanner.local)\n[Softwares]\nSelected=Banking\n";
const QByteArray kOversized = "[Frontend]\nStatus=" + QByteArray(int(SettingsFormat::kMaxStoreBytes), 'A') + "\n";

} // namespace

// The settings store's reader and writer against Qt's own INI reader and
// writer: what one writes, the other reads back the same.
class TestSettingsFormat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Never reset, so names stay unique over all rows of all tests: the first file is qt-1.ini,
    // the next qt-2.ini.
    int m_files = 0;

    // Qt keeps what it parsed of a file by the file's name, so every use of
    // its IniFormat gets a file of its own and really reads it.
    QString freshPath() { return m_dir.filePath(QStringLiteral("qt-%1.ini").arg(++m_files)); }

    // Returns the exact bytes Qt puts on disk for these values, or an empty array if the file
    // can't be opened.
    QByteArray qtWrite(const Values& values)
    {
        const QString path = freshPath();
        {
            // The inner scope matters: QSettings writes its pending changes when destroyed, so the
            // file is complete before it is opened below.
            QSettings settings(path, QSettings::IniFormat);
            for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                settings.setValue(it.key(), it.value());
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A failure to write the input comes back as a map with the odd key "cannot write", so the
    // comparison fails and shows the path instead of passing on two empty maps.
    Values qtRead(const QByteArray& bytes)
    {
        const QString path = freshPath();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {{QStringLiteral("cannot write"), path}};
        // Closing flushes QFile's buffer; without it QSettings could parse a file that is still
        // short.
        file.close();
        QSettings settings(path, QSettings::IniFormat);
        Values values;
        for (const QString& key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    }

    // On failure the result is a text with no equals sign. It yields no key when read back, so the
    // comparison with the reference fails.
    static QByteArray ourWrite(const Values& values)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        return SettingsFormat::write(buffer, values) ? buffer.data() : QByteArray("write failed");
    }

    // The bytes are taken by value because QBuffer needs an array it may modify. The result of
    // read is not checked here; callers judge by the values alone.
    static Values ourRead(QByteArray bytes)
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        Values values;
        SettingsFormat::read(buffer, values);
        return values;
    }

    // Same keys, and each value of the same type and content.
    static void compareValues(const Values& actual, const Values& expected)
    {
        // QMap keeps its keys sorted, so the key lists compare without regard to insertion order.
        // A failing QCOMPARE returns from this helper only: the test is marked failed, but its
        // caller carries on.
        QCOMPARE(actual.keys(), expected.keys());
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            // The type is checked on its own because QVariant may convert when comparing: an int 1
            // and a quint64 1 count as equal.
            QCOMPARE(actual.value(it.key()).userType(), it.value().userType());
            QCOMPARE(actual.value(it.key()), it.value());
        }
    }

    // The values the application stores, and strings and keys of every kind.
    static QVector<QPair<QByteArray, Values>> storedValues()
    {
        // Built from a QChar because a plain "\0" literal would be taken as an empty C string.
        const QString nul(QChar(0));
        return {
            {"link type", {{"Device/Transport", 3}}},
            {"negative number", {{"Application/Language", -1}}},
            {"port", {{"Device/TcpPort", 65535}}},
            {"bluetooth address", {{"Device/BtAddr", quint64(0xFFFFFFFFFFFFULL)}}},
            {"largest unsigned", {{"Device/BtAddr", std::numeric_limits<quint64>::max()}}},
            {"true", {{"Debug/UseTls", true}}},
            {"false", {{"Debug/UseTls", false}}},
            {"empty string", {{"Softwares/Selected", QString("")}}},
            {"plain", {{"Softwares/Selected", "Banking 7"}}},
            {"comma semicolon equals", {{"Softwares/Selected", "a, b; c = d"}}},
            {"quotes", {{"Frontend/Status", "\"quoted\" and \"more"}}},
            {"backslashes", {{"Frontend/Status", "C:\\Programme\\ \\\\x41\\"}}},
            {"leading at", {{"Softwares/Selected", "@leading"}}},
            {"leading at at", {{"Softwares/Selected", "@@twice"}}},
            {"looks serialised", {{"Frontend/Status", "@Variant(\\0\\0\\0\\x7f)"}}},
            {"looks like bytes", {{"Frontend/Status", "@ByteArray(x)"}}},
            {"blanks around", {{"Softwares/Selected", "  blanks  "}}},
            {"control characters",
             {{"Frontend/Status", "tab\there\nline\rret\a\x01"
                                  "1f\x7f"
                                  "e"}}},
            {"nul then hex digit", {{"Frontend/Status", "x" + nul + "1f" + nul}}},
            {"latin-1", {{"Softwares/Selected", QString::fromUtf8("Zürich Genève ß")}}},
            {"beyond latin-1", {{"Softwares/Selected", QString::fromUtf8("€ 100 — 東京 😀 ĳ")}}},
            {"web source", {{"Debug/WebSource", "https://front.example.ch/z?a=1;b=2#x"}}},
            {"empty list", {{"Softwares/Preferred", QStringList()}}},
            {"one name", {{"Softwares/Preferred", QStringList{"One"}}}},
            {"one empty name", {{"Softwares/Preferred", QStringList{""}}}},
            {"two empty names", {{"Softwares/Preferred", QStringList{"", ""}}}},
            {"names with commas and quotes",
             {{"Softwares/Preferred", QStringList{"a,b", " c ", "\"q\"", "back\\slash", "x;y"}}}},
            {"names with leading at", {{"Softwares/Preferred", QStringList{"@x", "@@y", "plain"}}}},
            {"names beyond latin-1", {{"Softwares/Preferred", QStringList{QString::fromUtf8("Zürich"), "東京"}}}},
            {"name with nul", {{"Softwares/Preferred", QStringList{"a" + nul + "b", "c"}}}},
            {"empty bytes", {{"Device/HostName", QByteArray("")}}},
            {"host name", {{"Device/HostName", QByteArray("zettik.local")}}},
            {"host name with nul", {{"Device/HostName", QByteArray("scanner\0", 8)}}},
            {"any byte",
             {{"Device/HostName", QByteArray("\xff)(\\,\"; =\x80\x01"
                                             "9",
                                             12)}}},
            {"keys with blanks", {{"Group with space/key with space", 1}}},
            {"key with slashes", {{"A/b/c/d", "deep"}}},
            {"group named General", {{"General/x", 1}, {"top", 3}}},
            {"keys beyond ascii", {{QString::fromUtf8("Gruppe/Schlüssel"), 1}, {QString::fromUtf8("€/∑%"), 2}}},
            {"several groups", {{"Application/Language", 2}, {"Debug/TxOff", true}, {"Softwares/Selected", "S"}}},
        };
    }

private slots:
    // If this fails, Qt Test skips the other tests, which need the folder for their files.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void roundTrip_data()
    {
        QTest::addColumn<Values>("values");
        for (const auto& row : storedValues())
            QTest::newRow(row.first.constData()) << row.second;
    }

    // Qt's reading of Qt's file is the reference; it must also give back
    // what the application stored, in the type it stored.
    void roundTrip()
    {
        QFETCH(Values, values);
        const QByteArray qtFile = qtWrite(values);
        const Values reference = qtRead(qtFile);
        QCOMPARE(reference.keys(), values.keys());
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            // An empty list is stored as an invalid value, whose list is empty.
            QVariant back = reference.value(it.key());
            // A list of one name is written like a plain string, so "One" comes back as a QString
            // and becomes a list of one again here.
            if (it.value().userType() == QMetaType::QStringList)
                back = back.toStringList();
            // The file holds text without a type for numbers and booleans: 3 returns as the string
            // "3". convert changes the variant in place and returns false if the text doesn't fit
            // the stored type.
            QVERIFY(back.convert(it.value().userType()));
            QCOMPARE(back, it.value());
        }
        // The three comparisons cover our reader on Qt's file, Qt's reader on our file, and our
        // own pair. They use the reference, not the original values, because a reader can only
        // give the types the file shows.
        compareValues(ourRead(qtFile), reference);
        const QByteArray ourFile = ourWrite(values);
        compareValues(qtRead(ourFile), reference);
        compareValues(ourRead(ourFile), reference);
    }

    // All of it in one file: sections and [General] mixed.
    void wholeStore()
    {
        // Rows share keys, and a later row replaces an earlier one: "Softwares/Selected" ends up
        // as "S", from the last row.
        Values all;
        for (const auto& row : storedValues()) {
            for (auto it = row.second.constBegin(); it != row.second.constEnd(); ++it)
                all.insert(it.key(), it.value());
        }
        // Here "General/x" and the ungrouped "top" stand beside many other groups, so a writer
        // that mixes up the real group General with the section for ungrouped keys is caught.
        const Values reference = qtRead(qtWrite(all));
        compareValues(ourRead(qtWrite(all)), reference);
        compareValues(qtRead(ourWrite(all)), reference);
    }

    // Files written by hand (or by another tool) in the dialect: ours reads
    // what Qt reads.
    void handWritten_data()
    {
        // There is no column for the expected values, since Qt's reading of the same bytes
        // supplies them. A new row needs only the file.
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("crlf") << QByteArray("[Device]\r\nTransport=2\r\nHostName=@ByteArray(h)\r\n");
        QTest::newRow("comments") << QByteArray("; comment=1\n[Debug]\n;x=1\nTxOff=true ; trailing\n  ;y=2\n");
        QTest::newRow("quoted specials") << QByteArray("[S]\nk=\"a;b=c\"  ,  \" d \" \nl=\"open\n");
        QTest::newRow("continued line") << QByteArray("[S]\nk=first \\\n second\nm=x\\\r\ny\n");
        // The section General holds keys without a group, so a and b come out ungrouped. The
        // percent sign marks a real group of that name, which takes c.
        QTest::newRow("general in any case") << QByteArray("[general]\na=1\n[GENERAL]\nb=2\n[%general]\nc=3\n");
        // %UD83D%UDE00 is a surrogate pair, two units that make one character, and %2F is a slash
        // inside a key. The last three keys hold incomplete or invalid escapes.
        QTest::newRow("escaped section and keys")
            << QByteArray("[Gr%20oup%UD83D%UDE00]\nk%2Fx=1\na\\b=2\n%=3\n%U12=4\n%zz=5\n");
        QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF[S]\nk=Z\xC3\xBCrich, \xE2\x82\xAC\n");
        // The byte FC is ü in Latin-1 but is not valid UTF-8, unlike the two-byte C3 BC in the row
        // above.
        QTest::newRow("latin-1 bytes") << QByteArray("[S]\nk=Z\xFCrich\n");
        // Octal \101 and hex \x41 both give A, and the g ends the hex digits. The backslash
        // closing the b line continues it, so c=\x4 belongs to b's value and is no key. The digits
        // in e exceed a 16-bit character.
        QTest::newRow("escapes") << QByteArray("[S]\na=\\101\\x41g\\x\\q\\?\\'\nb=x\\\nc=\\x4\nd=\\7\ne=\\x10000041\n");
        QTest::newRow("blanks after escapes") << QByteArray("[S]\na=x\\t  \nb=\\x20  \nc=\"q\"  \nd=a  \\\n");
        QTest::newRow("lists") << QByteArray("[S]\na=1,2 , 3\nb=,\nc=\"x\",y\nd=@@a, b\ne=@ByteArray(q), @Invalid()\n");
        QTest::newRow("typed values") << QByteArray(
            "[S]\na=@Invalid()\nb=@String(x\\0y)\nc=@@x\nd=@\ne=@Foo(1)\nf=@ByteArray()\n");
        QTest::newRow("broken lines") << QByteArray("[S]\nno equals\nk=1\n[Broken\nj=2\n[A]B]\nm=3\n");
        QTest::newRow("last one wins") << QByteArray("[S]\nk=1\n[T]\nk=2\n[S]\nk=3\n");
        QTest::newRow("blank key parts") << QByteArray("[S]\n k \t= v \n");
    }

    void handWritten()
    {
        QFETCH(QByteArray, file);
        compareValues(ourRead(file), qtRead(file));
    }

    // Values Qt would deserialise (the last one is what crashed Qt's reader)
    // are absent; the rest of the store is read.
    void serialisedValuesAreAbsent_data()
    {
        QTest::addColumn<QByteArray>("value");
        // The doubled backslashes put the escapes into the file as text, as a settings writer
        // would, not as raw bytes.
        QTest::newRow("variant") << QByteArray("@Variant(\\0\\0\\0\\n\\0\\0\\0\\0)");
        QTest::newRow("date time") << QByteArray("@DateTime(\\0\\0\\0\\x10\\0)");
        QTest::newRow("rectangle") << QByteArray("@Rect(1 2 3 4)");
        QTest::newRow("size") << QByteArray("@Size(1 2)");
        QTest::newRow("point") << QByteArray("@Point(1 2)");
        // One serialised item makes the whole key absent; the harmless "a" before it is not kept
        // as a shorter list.
        QTest::newRow("in a list") << QByteArray("a, @Variant(\\0\\0\\0\\x2)");
        QTest::newRow("gui type") << QByteArray("@Variant(\\0\\0\\0\\xGf\\0\\0\\\xa6\xa6\xa6x5)");
    }

    void serialisedValuesAreAbsent()
    {
        QFETCH(QByteArray, value);
        // The value is tried without a group, after a good key, and as a repeat of a key. S/k must
        // vanish although k=1 came first: keeping the 1 would bring back a setting the file had
        // since overridden.
        const Values read =
            ourRead("top=" + value + "\n[Device]\nTransport=2\nBtAddr=" + value + "\n[S]\nk=1\nk=" + value + "\n");
        compareValues(read, {{"Device/Transport", "2"}});
    }

    void oversizedStoreIsRefused()
    {
        QByteArray file = "[Device]\nTransport=2\n";
        // The filler alone is as long as the limit, so the headers and the first entry push the
        // file over it.
        file += "[S]\nk=" + QByteArray(int(SettingsFormat::kMaxStoreBytes), 'x') + "\n";
        QBuffer buffer(&file);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap values;
        QVERIFY(!SettingsFormat::read(buffer, values));
        // The valid Transport entry at the start must not show up either: a refused store leaves
        // the map empty, not half filled.
        QVERIFY(values.isEmpty());
    }

    // The refused store is what the user had: it is kept beside the new one,
    // which starts from the defaults, and a later refusal keeps its own copy.
    void refusedStoreIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("refused");
        QTest::addColumn<bool>("asFolder");
        QTest::newRow("larger than the bound") << kStore + kOversized << false;
        // Root reads any file, so a folder stands for a file the user cannot read.
        QTest::newRow("cannot be opened") << kStore << true;
    }

    void refusedStoreIsKeptAside()
    {
        QFETCH(QByteArray, refused);
        QFETCH(bool, asFolder);
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        const QString path = SettingsFormat::openStore()->fileName();
        const QDir folder = QFileInfo(path).absoluteDir();
        const auto plant = [&] {
            return asFolder ? QDir().mkpath(path) && putFile(path + "/content", refused) : putFile(path, refused);
        };
        const auto keptContent = [&](const QString& kept) { return fileBytes(asFolder ? kept + "/content" : kept); };
        const auto keptFiles = [&] {
            return folder.entryList({"Zettik.conf" + QString(SettingsFormat::kRefusedSuffix) + "*"},
                                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        };
        QVERIFY(plant());
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
        const QVariant transport = SettingsFormat::openStore()->value("Device/Transport");
        SettingsFormat::openStore()->setValue("Application/WizzardAlreadyRun", true);
        qInstallMessageHandler(previous);

        QVERIFY(!transport.isValid());
        QCOMPARE(keptFiles().size(), 1);
        const QString kept = folder.filePath(keptFiles().first());
        QCOMPARE(keptContent(kept), refused);
        QVERIFY2(g_warnings.join('\n').contains("kept as " + kept), qPrintable(g_warnings.join('\n')));
        QCOMPARE(fileBytes(path), QByteArray("[Application]\nWizzardAlreadyRun=true\n"));

        // Refused again within the same second: a name of its own.
        if (asFolder)
            QVERIFY(QFile::remove(path));
        QVERIFY(plant());
        QVERIFY(!SettingsFormat::openStore()->value("Application/WizzardAlreadyRun").isValid());
        QCOMPARE(keptFiles().size(), 2);
        for (const QString& name : keptFiles())
            QCOMPARE(keptContent(folder.filePath(name)), refused);

        for (const QString& name : keptFiles())
            QVERIFY(asFolder ? QDir(folder.filePath(name)).removeRecursively() : QFile::remove(folder.filePath(name)));
        QFile::remove(path);
    }

    // A write that would make the store larger than the reader reads is
    // refused and the file keeps what it had: the next start would otherwise
    // read nothing of it. Through the application's setter the store goes on
    // taking other values; a direct QSettings write is stopped by the writer.
    void oversizedWriteIsRefused_data()
    {
        QTest::addColumn<bool>("throughSetter");
        QTest::newRow("application setter") << true;
        QTest::newRow("QSettings directly") << false;
    }

    void oversizedWriteIsRefused()
    {
        QFETCH(bool, throughSetter);
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        const QString path = SettingsFormat::openStore()->fileName();
        QVERIFY(putFile(path, kStore));
        const QString huge(int(SettingsFormat::kMaxStoreBytes), QLatin1Char('A'));
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
        if (throughSetter)
            QVERIFY(!SettingsFormat::setValue(*SettingsFormat::openStore(), "Frontend/Status", huge));
        else
            SettingsFormat::openStore()->setValue("Frontend/Status", huge);
        qInstallMessageHandler(previous);
        QCOMPARE(fileBytes(path), kStore);
        QVERIFY2(g_warnings.join('\n').contains("more than 262144"), qPrintable(g_warnings.join('\n')));
        if (throughSetter) {
            QVERIFY(!SettingsFormat::openStore()->value("Frontend/Status").isValid());
            QVERIFY(SettingsFormat::setValue(*SettingsFormat::openStore(), "Debug/TxOff", true));
            const QByteArray written = fileBytes(path);
            QVERIFY2(written.contains("TxOff=true") && written.contains("Transport=2") &&
                         written.contains("Selected=Banking") && !written.contains("Status"),
                     written.constData());
        } else {
            // Qt keeps a value it could not write and offers it with every
            // later write of this process, which the writer refuses in turn.
            SettingsFormat::openStore()->remove("Frontend/Status");
        }
        QDir dir = QFileInfo(path).absoluteDir();
        QCOMPARE(dir.entryList(QDir::Files), QStringList{"Zettik.conf"});
        QVERIFY(QFile::remove(path));
    }

    void writerRefusesWhatTheReaderRefuses()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const Values fits = {{"Frontend/Status", QString(int(SettingsFormat::kMaxStoreBytes) - 100, 'A')}};
        QVERIFY(SettingsFormat::write(buffer, fits));
        QVERIFY(buffer.size() <= SettingsFormat::kMaxStoreBytes);
        buffer.buffer().clear();
        buffer.seek(0);
        // One character escaped into four bytes takes the store past the bound.
        const Values past = {{"Frontend/Status", QString(int(SettingsFormat::kMaxStoreBytes) / 4, QChar(0xE9))}};
        QVERIFY(!SettingsFormat::write(buffer, past));
        QCOMPARE(buffer.size(), 0);
    }

    // The store is the file the application always had, and a write replaces
    // it whole (QSettings writes a custom format through QSaveFile).
    void storeIsTheNativeFileWrittenAtomically()
    {
        // QSettings derives its default path from these two names, so they must be set before the
        // first store is opened.
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        const QString path = SettingsFormat::openStore()->fileName();
        QCOMPARE(path, QSettings().fileName());
        QVERIFY(path.startsWith(QDir::homePath()));
        QVERIFY(path.endsWith("/Morvane/Zettik.conf"));

        SettingsFormat::openStore()->setValue("Debug/TxOff", true);
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // Makes sure the snapshot has content; two empty reads would otherwise satisfy the
        // comparison further down.
        QVERIFY(before.contains("TxOff=true"));
        // An open handle follows the file itself, not its name, so rewriting in place would show
        // through it.
        QFile held(path);
        QVERIFY(held.open(QIODevice::ReadOnly));
        SettingsFormat::openStore()->setValue("Softwares/Selected", "Banking");
        // The file opened before the write still holds the old contents: the
        // new ones went to a new file that replaced it.
        QCOMPARE(held.readAll(), before);
        QCOMPARE(SettingsFormat::openStore()->value("Softwares/Selected").toString(), QString("Banking"));
        // The store must be alone in its folder, with no temporary or lock file left behind by the
        // writes.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"Zettik.conf"});
        QVERIFY(QFile::remove(path));
    }
};

QTEST_GUILESS_MAIN(TestSettingsFormat)
#include "tst_settingsformat.moc"
