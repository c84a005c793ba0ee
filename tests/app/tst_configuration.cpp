/*
 * Checks the Configuration class against real files: the settings store, the ZkPenConfig.cci file
 * in an installation folder, the TLS key file and the autostart entry. Most tests put a file or
 * stored value in place first, then build a Configuration and compare what its getters return;
 * others call setters and look at the signals, the store or the files they leave. The store and
 * the installation folder are shared by the whole class. init() empties only the store before each
 * test row, so tests that depend on other files being absent remove them themselves.
 */
#include "app/AppCore.h"
#include "app/Configuration.h"
#include "app/SettingsFormat.h"
#include "output/CciFile.h"

#include <QBuffer>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// Far longer than a read of the store takes.
constexpr int kHangMs = 10000;

} // namespace

// Settings and configuration file, against a private settings store and an
// installation folder of the test's own.
class TestConfiguration : public QObject
{
    Q_OBJECT

private:
    // One folder for all tests. Some delete it, but its path stays valid as a name and writeCci()
    // creates it again.
    QTemporaryDir m_install;

    // Replaces the whole installation folder, so no key file or configuration file from an earlier
    // test can be found instead. With inConfigFolder false there is no Config folder at all, which
    // is what the fallback test needs. The file is closed on return, so the content is on disk
    // when the caller reads it.
    void writeCci(const QByteArray& content, bool inConfigFolder = true)
    {
        QDir dir(m_install.path());
        dir.removeRecursively();
        QDir().mkpath(m_install.path() + (inConfigFolder ? "/Config" : ""));
        QFile file(m_install.path() + (inConfigFolder ? "/Config" : "") + "/ZkPenConfig.cci");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        // init() clears this store before each row, so the run stops here if the store's file does
        // not lie under the home folder.
        QVERIFY(QSettings().fileName().startsWith(QDir::homePath()));
    }

    // The locale is reset along with the store because the language tests change it for the whole
    // process, and the application language falls back to it when none is stored.
    void init()
    {
        QSettings().clear();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Switzerland));
    }

    // A line is split at its first "=" unless that belongs to ":=", and both parts are trimmed.
    // "a=b=c" gives a and b=c; "x = a := b" is split at the plain "=" and keeps the assignment in
    // the value. Without a separator the whole trimmed line is the value and the key is empty.
    void cciLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("value keeps further =") << QByteArray("a=b=c") << QByteArray("a") << QByteArray("b=c");
        QTest::newRow("empty key") << QByteArray("=x") << QByteArray() << QByteArray("x");
        QTest::newRow("assignment is value only")
            << QByteArray("Line1 := 5") << QByteArray() << QByteArray("Line1 := 5");
        QTest::newRow("assignment after key") << QByteArray("x = a := b") << QByteArray("x") << QByteArray("a := b");
        QTest::newRow("no equals") << QByteArray("  TAB  \r") << QByteArray() << QByteArray("TAB");
        QTest::newRow("trimmed parts") << QByteArray("\t Line2 =  KEY:TAB \t") << QByteArray("Line2")
                                       << QByteArray("KEY:TAB");
    }

    void cciLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        writeCci("[S]\n" + line + "\n");
        QList<CciEntry> entries;
        QVERIFY(readCciFile(Configuration(nullptr, m_install.path()).cciFilePath(), entries));
        // The header [S] is an entry of its own at index 0, so the line under test is at index 1.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(1).section, QByteArray("S"));
        QCOMPARE(entries.at(1).key, key);
        QCOMPARE(entries.at(1).value, value);
    }

    void cciSectionsAndComments()
    {
        // Six entries come out of nine lines: the line before any header, three headers and the
        // two values x and y. Comments and the blank line give none. A header's name runs to the
        // last "]", hence "A]B".
        writeCci("before=1\n;Kred1=Alpha\n# [KREDITOR]\n[A]B]\nx=1\n\n[A]B]\ny=2\n[Empty]\n");
        QList<CciEntry> entries;
        const QString path = m_install.path() + "/Config/ZkPenConfig.cci";
        QVERIFY(readCciFile(path, entries));
        QCOMPARE(entries.size(), 6);
        // A line before the first header belongs to a section with an empty name.
        QCOMPARE(entries.at(0).section, QByteArray());
        QCOMPARE(entries.at(1).section, QByteArray("A]B"));
        QVERIFY(entries.at(1).key.isEmpty() && entries.at(1).value.isEmpty());

        bool found = false;
        // Blocks with the same header are joined in file order, and the header entries themselves
        // are left out: x from the first block, y from the second.
        const QList<CciEntry> section = readCciSection(path, "A]B", &found);
        QVERIFY(found);
        QCOMPARE(section.size(), 2);
        QCOMPARE(section.at(0).value, QByteArray("1"));
        QCOMPARE(section.at(1).value, QByteArray("2"));
        // Messages about a line name it by its place in the file.
        QCOMPARE(entries.at(1).line, 4);
        // Comment and blank lines count for the line number: y=2 is the eighth line although it is
        // only the fifth entry.
        QCOMPARE(section.at(1).line, 8);

        // An empty section and a missing one both give an empty list; only the found flag tells
        // them apart.
        QVERIFY(readCciSection(path, "Empty", &found).isEmpty());
        QVERIFY(found);
        // Section names are compared case-sensitively, and found is set back to false after the
        // true of the call before.
        QVERIFY(readCciSection(path, "a]b", &found).isEmpty());
        QVERIFY(!found);
    }

    // One broken header makes the whole file unreadable, wherever it stands. The error names the
    // line, or the system's reason when the file cannot be opened.
    void cciUnreadable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing file") << QByteArray() << false << "cannot be read: No such file or directory";
        QTest::newRow("header without ]") << QByteArray("[KREDITOR]\nKred1=Alpha\n[Broken\n") << true
                                          << "line 3: the section header has no closing \"]\"";
        // The byte-order mark does not shift the line number, and the missing "]" is not looked
        // for on the following line.
        QTest::newRow("header without ] after a byte-order mark")
            << QByteArray("\xEF\xBB\xBF[KREDITOR\r\nKred1=Alpha\r\n") << true
            << "line 1: the section header has no closing \"]\"";
    }

    void cciUnreadable()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(QString, error);
        if (create)
            writeCci(content);
        else
            QDir(m_install.path()).removeRecursively();
        Configuration configuration(nullptr, m_install.path());
        QList<CciEntry> entries;
        QString reported;
        QVERIFY(!readCciFile(configuration.cciFilePath(), entries, &reported));
        QCOMPARE(reported, error);
        // In the second row two good lines come before the broken one; even they are not handed
        // out.
        QVERIFY(entries.isEmpty());
        // Starts as true, so the check below proves that a failed read clears it.
        bool found = true;
        QVERIFY(readCciSection(configuration.cciFilePath(), "KREDITOR", &found).isEmpty());
        QVERIFY(!found);
        QVERIFY(configuration.financialSoftwares().isEmpty());
    }

    // Editors on Windows start the file with a byte-order mark; it once made
    // the first header a value line, and the software list came out empty.
    void byteOrderMarkIsNoText()
    {
        // The lines end in CR LF as well, and neither the section name nor the software name may
        // keep the CR.
        writeCci("\xEF\xBB\xBF[KREDITOR]\r\nKred1=Alpha\r\n[Alpha]\r\nLine1=TAB\r\n");
        QList<CciEntry> entries;
        QVERIFY(readCciFile(m_install.path() + "/Config/ZkPenConfig.cci", entries));
        QCOMPARE(entries.first().section, QByteArray("KREDITOR"));
        QCOMPARE(entries.first().line, 1);
        QCOMPARE(Configuration(nullptr, m_install.path()).financialSoftwares(), QStringList{"Alpha"});
    }

    // An empty file is a successful read with no entries, unlike a missing file, for which
    // readCciFile() returns false.
    void emptyFileIsReadable()
    {
        writeCci(QByteArray());
        QList<CciEntry> entries;
        QVERIFY(readCciFile(m_install.path() + "/Config/ZkPenConfig.cci", entries));
        QVERIFY(entries.isEmpty());
    }

    // Names come from the [KREDITOR] blocks, from keys that begin with "Kred" in any case. That
    // takes in kred2 and KREDITOR_A but not Other or KRE. Empty values and the placeholder "<nicht
    // definiert>" are skipped, and the second block adds to the first. The byte FC is read as
    // Latin-1, giving "ü".
    void financialSoftwares()
    {
        writeCci("[KREDITOR]\nKred1=Alpha\nkred2 = Beta\nKred3=<nicht definiert>\nKred4=\nOther=Gamma\nKRE=Delta\n"
                 "[Alpha]\nLine1=x\n[KREDITOR]\nKREDITOR_A=Zeta \xfc\n");
        const QStringList expected{"Alpha", "Beta", QString::fromUtf8("Zeta \xc3\xbc")};
        QCOMPARE(Configuration(nullptr, m_install.path()).financialSoftwares(), expected);
    }

    // A name is its whole value: a NUL byte in it neither empties nor cuts it.
    void financialSoftwareNameWithNul()
    {
        // The length has to be given: without it QByteArray would stop at the first NUL, after
        // "Kred1=". 31 counts all bytes up to the last line feed, so it has to follow each change
        // to the text.
        writeCci(QByteArray("[KREDITOR]\nKred1=\0\0x\nKred2=A\0B\n", 31));
        const QStringList expected{QString::fromLatin1("\0\0x", 3), QString::fromLatin1("A\0B", 3)};
        QCOMPARE(Configuration(nullptr, m_install.path()).financialSoftwares(), expected);
    }

    void cciBesideExecutableWithoutConfigFolder()
    {
        // Without a Config folder the file is looked for in the installation folder itself, and
        // the front folder is expected there as well.
        writeCci("[KREDITOR]\nKred1=Alpha\n", false);
        Configuration configuration(nullptr, m_install.path());
        QCOMPARE(configuration.cciFilePath(), QDir(m_install.path()).absoluteFilePath("ZkPenConfig.cci"));
        QCOMPARE(configuration.financialSoftwares(), QStringList{"Alpha"});
        QCOMPARE(configuration.frontDir(), QDir(m_install.path()).absoluteFilePath("Front"));
    }

    // appLang is the language in use, hostLang the one derived from the system alone. They differ
    // in two ways: a stored value changes only appLang, and an unsupported system language gives
    // German for the one and Unknown for the other.
    void languages_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<Language>("appLang");
        QTest::addColumn<Language>("hostLang");
        const QLocale fr(QLocale::French, QLocale::Switzerland);
        QTest::newRow("French system, nothing stored") << fr << QVariant() << Language::French << Language::French;
        QTest::newRow("Spanish system") << QLocale(QLocale::Spanish, QLocale::Spain) << QVariant() << Language::German
                                        << Language::Unknown;
        QTest::newRow("English system") << QLocale(QLocale::English, QLocale::UnitedStates) << QVariant()
                                        << Language::English << Language::English;
        QTest::newRow("Italian system") << QLocale(QLocale::Italian, QLocale::Switzerland) << QVariant()
                                        << Language::Italian << Language::Italian;
        QTest::newRow("stored 2 wins") << fr << QVariant(2) << Language::Italian << Language::French;
        // A stored number out of range reads as 0, German, and not as if nothing were stored; that
        // would have given the system's French.
        QTest::newRow("stored 7 reads 0") << fr << QVariant(7) << Language::German << Language::French;
        QTest::newRow("stored -1 reads 0") << fr << QVariant(-1) << Language::German << Language::French;
    }

    void languages()
    {
        QFETCH(QLocale, locale);
        QFETCH(QVariant, stored);
        QFETCH(Language, appLang);
        QFETCH(Language, hostLang);
        // Stands in for the system language and has to be set before the Configuration is built.
        QLocale::setDefault(locale);
        // The row without a stored value must leave the key out altogether, since a key that
        // exists takes precedence over the system language.
        if (stored.isValid())
            QSettings().setValue("Application/Language", stored);
        Configuration configuration;
        QCOMPARE(configuration.appLang(), appLang);
        QCOMPARE(configuration.hostDefaultLang(), hostLang);
    }

    void settersSignalOnlyOnChange()
    {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        Configuration configuration;
        QSignalSpy lang(&configuration, &Configuration::sigAppLangChanged);
        // French is already in use through the locale, so this is no change: no signal, and
        // nothing is stored. The language therefore goes on following the system.
        configuration.setAppLang(Language::French);
        QCOMPARE(lang.count(), 0);
        QVERIFY(!QSettings().contains("Application/Language"));
        configuration.setAppLang(Language::English);
        QCOMPARE(lang.count(), 1);
        QCOMPARE(configuration.appLang(), Language::English);

        QSignalSpy ocr(&configuration, &Configuration::sigOcrLangChanged);
        // 0 is the default, so only the step to 2 counts as a change.
        configuration.setOcrLangIndex(0);
        configuration.setOcrLangIndex(2);
        QCOMPARE(ocr.count(), 1);

        QSignalSpy fonts(&configuration, &Configuration::sigCodelineAllFonts);
        // This setting is on by default, so setting true is silent and only false gives a signal.
        QVERIFY(configuration.rclAllFonts());
        configuration.setRclAllFonts(true);
        configuration.setRclAllFonts(false);
        QCOMPARE(fonts.count(), 1);
        QVERIFY(!configuration.rclAllFonts());

        QSignalSpy preview(&configuration, &Configuration::sigShowPreviewChanged);
        // The reverse of the fonts: the preview is off by default, so only true gives a signal.
        configuration.setShowPreview(false);
        configuration.setShowPreview(true);
        QCOMPARE(preview.count(), 1);
    }

    // Names are trimmed and blank ones dropped. The first preferred name becomes the selection
    // only while nothing is selected, so the later list with C leaves A in place.
    void selectionAndPreferred()
    {
        Configuration configuration;
        QSignalSpy selected(&configuration, &Configuration::sigSoftwareSelected);
        configuration.setPreferredSoftwares({" A ", "", "  ", "B"});
        QCOMPARE(configuration.preferredSoftwares(), (QStringList{"A", "B"}));
        QCOMPARE(configuration.selectedSoftware(), QString("A"));
        QCOMPARE(selected.count(), 1);

        configuration.setPreferredSoftwares({"C"});
        QCOMPARE(configuration.selectedSoftware(), QString("A"));
        QCOMPARE(selected.count(), 1);

        // Selecting signals each time, even for the name already selected: " X " is trimmed to X
        // and gives the second signal, X again the third. This differs from the setters that
        // signal only on change.
        configuration.setSelectedSoftware(" X ");
        configuration.setSelectedSoftware("X");
        QCOMPARE(configuration.selectedSoftware(), QString("X"));
        QCOMPARE(selected.count(), 3);
    }

    // Stored numbers are not trusted to fit. A link type outside 0 to 3, or one that is no number,
    // reads as 0, while ports keep only their low bits: 0x1203 becomes 0x03 and 65616 becomes 80.
    void deviceValuesReadRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qulonglong>("expected");
        QTest::newRow("transport 4") << "Device/Transport" << QVariant(4) << 0ull;
        QTest::newRow("transport -1") << "Device/Transport" << QVariant(-1) << 0ull;
        QTest::newRow("transport 3") << "Device/Transport" << QVariant(3) << 3ull;
        QTest::newRow("transport text") << "Device/Transport" << QVariant("abc") << 0ull;
        QTest::newRow("bt port cut to 8 bits") << "Device/BtPort" << QVariant(0x1203) << 0x03ull;
        QTest::newRow("tcp port cut to 16 bits") << "Device/TcpPort" << QVariant(65536 + 80) << 80ull;
        QTest::newRow("bt address 48 bits")
            << "Device/BtAddr" << QVariant(quint64(0x001122AABBCC)) << 0x001122AABBCCull;
    }

    void deviceValuesReadRules()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(qulonglong, expected);
        // Written through Qt directly, because the setters take typed values and could not store
        // ones that are out of range.
        QSettings().setValue(key, stored);
        Configuration configuration;
        qulonglong value = 0;
        if (key == "Device/Transport")
            value = qulonglong(configuration.transport());
        else if (key == "Device/BtPort")
            value = configuration.btPort();
        else if (key == "Device/TcpPort")
            value = configuration.tcpPort();
        else
            value = configuration.btAddr();
        QCOMPARE(value, expected);
    }

    // A hand-edited store whose serialised values ("@Variant(...)") claim
    // lists of billions of entries: the fuzzer's input, in base64.
    void hugeSerialisedValueReadsAsDefault()
    {
        const QByteArray store = QByteArray::fromBase64(
            "W0RldmljZV1ydP//////AAAAbnNwb3NdMFwwXDBcW0RlYnVnXXg1KQpbQXBwbGljYXRpb25dCkxhdEFkZHI9QFZhcmlhbnQo"
            "XDBcMFwwXHg3ZlwwXDBcMFx4NSkKW0FwcGxpY2F0aW9uXQpMYW5ndWFnZT1ydP8AAGRyMNwwdHdhcmVzXTBcMJYKodcEtdat"
            "XDBceDUpZHI9QFZhcmlhbnQoXDDcMHRlc10wXDBcMFx4NSkKW0FwcGxpY2F0aW9uXQpMYXRBZGRyPUBWYXJpYW50KFwwXDBc"
            "MFx0cnVleDdmXDBcMFwwXHg1KQpbQXBwbGljYXRpb25dCkxhbmd1YWdlPTk5Cg==");
        // Writes out what Qt still holds, so that nothing pending lands on top of the bytes
        // written by hand below.
        QSettings().sync();
        QFile file(QSettings().fileName());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(store);
        file.close();
        Configuration configuration;
        // The value must be one of the four languages numbered 0 to 3, so that callers can rely on
        // the range whatever the store holds.
        QVERIFY(int(configuration.appLang()) >= 0 && int(configuration.appLang()) <= 3);
        QCOMPARE(configuration.transport(), LinkType::None);
        // The other tests read the store through Qt directly.
        QVERIFY(QFile::remove(QSettings().fileName()));
    }

    // What the next start makes of the store's file.
    static QVariantMap nextStart()
    {
        // Reads the file on disk and not the values held in memory, so a setting that never
        // reached the disk shows up as lost.
        QFile file(SettingsFormat::openStore()->fileName());
        // If the file cannot be read the map stays empty. All settings then read as defaults, and
        // a comparison with values set before fails.
        QSettings::SettingsMap values;
        if (!file.open(QIODevice::ReadOnly) || !SettingsFormat::read(file, values))
            return {};
        return values;
    }

    // One value too large for the store (a page's text, say) is refused, and
    // everything the user set is still there at the next start.
    void oversizedValueLosesNothing()
    {
        Configuration configuration(nullptr, m_install.path());
        configuration.setTransport(LinkType::Tcp);
        configuration.setHostName("scanner.local");
        configuration.setTcpPort(4001);
        configuration.setSelectedSoftware("Banking");
        configuration.setAppLang(Language::French);
        configuration.setDoLogging(true);
        configuration.setDebugSwitch(Configuration::DebugSwitch::TxOff, true);
        configuration.setFrontendStatus("page state");
        // Taken from the file, then compared with the live object, which proves that the setters
        // had already written everything before the large value is tried.
        const QStringList before = readings(Configuration(nextStart(), m_install.path()));
        QCOMPARE(before, readings(configuration));

        // 300000 characters exceed the 262144 bytes the store reads back. The setter keeps the
        // earlier text, both in the running object and in the file.
        configuration.setFrontendStatus(QString(300000, QLatin1Char('A')));
        QCOMPARE(configuration.frontendStatus(), QString("page state"));
        QCOMPARE(readings(Configuration(nextStart(), m_install.path())), before);
        // A refused value must not block the store: the next small one is still saved beside the
        // old ones.
        configuration.setWizzardAlreadyRun(true);
        const Configuration restarted(nextStart(), m_install.path());
        QVERIFY(restarted.wizzardAlreadyRun());
        QCOMPARE(restarted.transport(), LinkType::Tcp);
        QCOMPARE(restarted.selectedSoftware(), QString("Banking"));
    }

    // Every getter's value as text, to compare one store with another.
    static QStringList readings(const Configuration& c)
    {
        // The host name is an array of bytes that need not be readable text, so it is listed in
        // hexadecimal.
        QStringList values = {QString::number(int(c.appLang())),
                              QString::number(c.ocrLang()),
                              QString::number(c.rclAllFonts()),
                              QString::number(c.showPreview()),
                              QString::number(c.wizzardAlreadyRun()),
                              c.preferredSoftwares().join('|'),
                              c.selectedSoftware(),
                              QString::number(int(c.transport())),
                              QString::number(c.btAddr()),
                              QString::number(c.btPort()),
                              QString::fromLatin1(c.hostName().toHex()),
                              QString::number(c.tcpPort()),
                              QString::number(c.doLogging()),
                              QString::number(c.devComLog()),
                              c.webSource(),
                              QString::number(c.webChannelPort()),
                              c.tlsKeyFile(),
                              c.frontendStatus()};
        // Walks the debug switches by number up to UseTls. A switch added after that one is
        // compared only if this bound moves with it.
        for (int s = 0; s <= int(Configuration::DebugSwitch::UseTls); ++s)
            values.append(QString::number(c.debugSwitch(Configuration::DebugSwitch(s))));
        return values;
    }

    // A hand-edited store whose "@Variant(...)" values would reach the
    // loaders of Qt's GUI types (the fuzzer's input): Qt's own reader crashes
    // on it. Read by the application, every setting has its default.
    void serialisedGuiValueReadsAsDefault()
    {
        QFile input(qEnvironmentVariable("ZETTIK_SOURCE_DIR") +
                    "/tests/fuzz/corpus/fuzz_settings/fault-variant-gui-type");
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray hostile = input.readAll();
        // Makes sure the input still holds a serialised value; without one the test would pass and
        // prove nothing.
        QVERIFY(hostile.contains("@Variant("));
        // Has to be read before the file is replaced, while the store is still empty from init().
        const QStringList defaults = readings(Configuration());
        // QFile does not create folders, and after a cleared store the settings folder need not
        // exist yet.
        QVERIFY(QDir().mkpath(QFileInfo(QSettings().fileName()).absolutePath()));
        QFile store(QSettings().fileName());
        QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A partly written file could lack the very value under test, so the length is checked.
        QCOMPARE(store.write(hostile), hostile.size());
        store.close();
        QCOMPARE(readings(Configuration()), defaults);
        // The other tests set the store up through Qt's own reader.
        QVERIFY(QFile::remove(QSettings().fileName()));
    }

    // Relies on init() having emptied the store. The log of the device communication is the one
    // switch here that is on by default.
    void defaults()
    {
        Configuration configuration;
        QCOMPARE(configuration.transport(), LinkType::None);
        QCOMPARE(configuration.ocrLang(), 0);
        QVERIFY(!configuration.showPreview());
        QVERIFY(!configuration.doLogging());
        QVERIFY(configuration.devComLog());
        QVERIFY(!configuration.wizzardAlreadyRun());
        QVERIFY(configuration.hostName().isEmpty());
        QVERIFY(configuration.supportLink().startsWith("https://"));
        // Empty: the local pages, until the user names a web source.
        QVERIFY(Configuration::defaultWebSource().isEmpty());
    }

    // The key is looked for where the user chose, then where a key entered in
    // the settings went, then in the installation data; without any, the
    // user's file is named, since that is where the key goes.
    void tlsKeyFile()
    {
        // Goes through the search from its last step to its first: no key at all, then an
        // installed one, then an entered one, then a path chosen by the user. Each step leaves the
        // earlier files in place, which shows the precedence.
        Configuration configuration(nullptr, m_install.path());
        const QString installed = QDir(m_install.path()).filePath("Config/TlsKey.hex");
        const QString entered = configuration.userTlsKeyFile();
        // The user's key file lies in the same folder as the settings file.
        QCOMPARE(QFileInfo(entered).absolutePath(), QFileInfo(QSettings().fileName()).absolutePath());
        // Both places have to be empty first, since init() clears settings but no key files.
        QFile::remove(entered);
        QFile::remove(installed);
        QCOMPARE(configuration.tlsKeyFile(), entered);
        QVERIFY(configuration.tlsKeyProblem().contains("goes into " + entered));

        QVERIFY(QDir().mkpath(m_install.path() + "/Config"));
        QFile key(installed);
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("00112233\n");
        key.close();
        QCOMPARE(configuration.tlsKeyFile(), installed);

        QString error;
        // Blanks and a "#" comment after the digits are accepted. The installed key still exists,
        // and the entered one now takes its place.
        QVERIFY(configuration.storeTlsKey(" 0A0B 0c0d # typed\n", &error));
        QCOMPARE(configuration.tlsKeyFile(), entered);
        QVERIFY2(configuration.tlsKeyProblem().isEmpty(), qPrintable(configuration.tlsKeyProblem()));

        // The test does not create this file, yet the path is returned: a chosen path is used as
        // it stands, without falling back to the other two places.
        configuration.setTlsKeyFile("/home/someone/.config/Morvane/zettik.key");
        QCOMPARE(QSettings().value("Security/TlsKeyFile").toString(), "/home/someone/.config/Morvane/zettik.key");
        QCOMPARE(configuration.tlsKeyFile(), "/home/someone/.config/Morvane/zettik.key");
        QFile::remove(entered);
        QFile::remove(installed);
    }

    // A pasted key lands in a file only the user can read, in the form the
    // key reader takes; what is no key is refused and nothing is written.
    void storeTlsKey_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("stored"); // empty: refused
        // 32 digits are 16 bytes, the longest key taken. The row with 34 digits is one byte over.
        QTest::newRow("16 bytes") << QByteArray("000102030405060708090a0b0c0d0e0f")
                                  << QByteArray("000102030405060708090a0b0c0d0e0f");
        // Blanks and line ends are dropped and the digits stored in lower case.
        QTest::newRow("blanks and upper case") << QByteArray(" AB CD\r\n") << QByteArray("abcd");
        QTest::newRow("17 bytes") << QByteArray(34, 'a') << QByteArray();
        // Three digits make no whole number of bytes.
        QTest::newRow("odd digits") << QByteArray("abc") << QByteArray();
        QTest::newRow("not hex") << QByteArray("secret") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void storeTlsKey()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, stored);
        Configuration configuration(nullptr, m_install.path());
        const QString path = configuration.userTlsKeyFile();
        // A file left by an earlier row would make the check that nothing was written fail.
        QFile::remove(path);
        QString error;
        QCOMPARE(configuration.storeTlsKey(text, &error), !stored.isEmpty());
        if (stored.isEmpty()) {
            QVERIFY(!QFile::exists(path));
            QVERIFY(error.contains("1 to 16 bytes in hexadecimal"));
            // The message must not repeat what was typed, since it may be most of a real key. The
            // empty row is left out because every string contains the empty one.
            if (!text.isEmpty())
                QVERIFY(!error.contains(QString::fromLatin1(text)));
            return;
        }
        QFile file(path);
        // Qt reports the rights of the current user next to those of the owner. These are masked
        // out, and what remains must be exactly read and write for the owner, with nothing for
        // group or others.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The key has to be a line of its own at the end; the file may hold other text before it.
        QVERIFY(file.readAll().endsWith("\n" + stored + "\n"));
        QFile::remove(path);
    }

    // Whoever can read the key can talk to the scanners: a key file open to
    // other users is refused, with a message that says what to do.
    void tlsKeyReadableByOthers()
    {
        Configuration configuration(nullptr, m_install.path());
        QString error;
        QVERIFY(configuration.storeTlsKey("00112233", &error));
        QFile key(configuration.userTlsKeyFile());
        // Adds read rights for group and others to the private file just written, which is enough
        // for the key to be refused.
        QVERIFY(key.setPermissions(key.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const QString problem = configuration.tlsKeyProblem();
        QVERIFY2(problem.contains("is readable by other users and is not used"), qPrintable(problem));
        // The problem text names the file's state but must not give away the key in it.
        QVERIFY(!problem.contains("00112233"));
        // Entering the key again makes a private file.
        QVERIFY(configuration.storeTlsKey("00112233", &error));
        // Storing over the open file has to tighten its rights as well, not just replace its
        // content.
        QVERIFY(configuration.tlsKeyProblem().isEmpty());
        QFile::remove(key.fileName());
    }

    // "Start with the desktop" is off until the user switches it on; the
    // entry starts this very program and goes away when switched off.
    void startWithDesktop()
    {
        Configuration configuration;
        const QString entry = Configuration::autostartFile();
        // The expected path is built from XDG_CONFIG_HOME, so the test needs that variable to be
        // set.
        QCOMPARE(entry, QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("autostart/zettik.desktop"));
        QVERIFY(!configuration.startWithDesktop());
        QVERIFY(!QFile::exists(entry));

        QVERIFY(configuration.setStartWithDesktop(true));
        QVERIFY(configuration.startWithDesktop());
        // Switching on leaves two traces, the stored setting and the entry file; the steps below
        // take them apart.
        QCOMPARE(QSettings().value("Application/StartWithDesktop").toBool(), true);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"));
        file.close();

        // Removed behind our back (the desktop's session settings): off.
        QVERIFY(QFile::remove(entry));
        // The stored setting is still true here, so the answer depends on the entry file being
        // there.
        QVERIFY(!configuration.startWithDesktop());

        // Writes the entry anew, so that switching off has a file to remove.
        QVERIFY(configuration.setStartWithDesktop(true));
        QVERIFY(configuration.setStartWithDesktop(false));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!configuration.startWithDesktop());
    }

    // The entry is a line format: a line feed in the path once wrote a
    // second Exec line, and the desktop ran that one.
    void startWithDesktopRefusesControlCharacters_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("line feed") << "/opt/zettik\nExec=/tmp/other/bin/zettik";
        QTest::newRow("carriage return") << "/opt/zettik\rExec=/tmp/other";
        QTest::newRow("escape") << "/opt/zet\x1btik";
        QTest::newRow("C1 control") << QString::fromUtf8("/opt/zet\u0085tik");
    }

    void startWithDesktopRefusesControlCharacters()
    {
        QFETCH(QString, program);
        Configuration configuration;
        // Blanks in a path are allowed. This first entry has to exist, as otherwise its removal at
        // the end would prove nothing.
        configuration.setAutostartProgram(QStringLiteral("/opt/zettik with blanks/zettik"));
        QVERIFY(configuration.setStartWithDesktop(true));
        QVERIFY(QFile::exists(Configuration::autostartFile()));

        configuration.setAutostartProgram(program);
        // Announced before the call that causes it. The pattern ends at "/opt/zet" because that is
        // the part the paths of all rows have in common.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^the autostart entry is not written: the program's path holds a "
                                                "control character: \"/opt/zet"));
        // The call asks for on, but a refused path leaves everything off: the result is false, the
        // setting is stored as false and the old entry is removed.
        QVERIFY(!configuration.setStartWithDesktop(true));
        QVERIFY(!configuration.startWithDesktop());
        QCOMPARE(QSettings().value("Application/StartWithDesktop").toBool(), false);
        // Not even the entry of the earlier path stays behind.
        QVERIFY(!QFile::exists(Configuration::autostartFile()));
    }

    // The key names are what earlier installations stored, misspellings included.
    void keyNames_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QString>("key");
        using S = Configuration::Setting;
        QTest::newRow("scan result") << int(S::SupressScanResult) << "Debug/SupressScanResult";
        QTest::newRow("wifi search") << int(S::SuppressFindWifi) << "Debug/SuppressFindWifi";
        QTest::newRow("wizard") << int(S::WizzardAlreadyRun) << "Application/WizzardAlreadyRun";
        // The key does not follow the name of the enumerator here, so it cannot be derived from
        // it.
        QTest::newRow("preview") << int(S::ShowPreview) << "Application/Preview";
        QTest::newRow("channel port") << int(S::WebChannelPort) << "Debug/WebChannelPort";
    }

    void keyNames()
    {
        QFETCH(int, setting);
        QFETCH(QString, key);
        QCOMPARE(Configuration::keyName(Configuration::Setting(setting)), key);
    }

    // The application's log handler asks the store whether to write the log.
    // A warning from inside the store's reader (here: a store too large to
    // read) must neither wait for ever on the store nor be lost. Last of all:
    // a reader that hangs keeps the store locked for every later test.
    void storeWarningReachesTheLogHandler()
    {
        const QString log = QDir::home().absoluteFilePath("Zettik.log");
        // A log from an earlier run or test could already hold the line looked for below.
        QFile::remove(log);
        Configuration configuration;
        // Has to be stored while the store is still readable, since logMessage() asks it whether
        // to write.
        configuration.setDoLogging(true);
        // Replaces QtTest's own handler for a while; the returned one is put back below.
        const QtMessageHandler previous = qInstallMessageHandler(&AppCore::logMessage);
        qWarning("logging is on");
        QFile store(SettingsFormat::openStore()->fileName());
        QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The status alone has 300000 bytes, above the limit of 262144, so the reader refuses the
        // whole file and warns while it is at work in the store.
        store.write("[Debug]\nDoLogging=true\n[Frontend]\nStatus=" + QByteArray(300000, 'A') + "\n");
        store.close();
        // No link type has the number -1, so a 0 at the end proves that the thread did read and
        // got the default.
        int transport = -1;
        // Reads in a thread of its own, so that waiting for ever shows as a timeout here and does
        // not stop the test program.
        QThread* reader = QThread::create([&transport] { transport = int(Configuration().transport()); });
        reader->start();
        const bool finished = reader->wait(kHangMs);
        // Put back before the first check, because a failing QVERIFY leaves the function at once
        // and later tests would keep the application's handler.
        qInstallMessageHandler(previous);
        // A reader that hangs is left behind: it cannot be stopped.
        QVERIFY2(finished, "reading the store waits for ever");
        // Reached only when the thread has finished; a QThread must not be deleted while it runs.
        delete reader;
        QCOMPARE(transport, 0);
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray lines = written.readAll();
        // Proves that the warning got through the handler into the log, and that the refused file
        // was set aside under another name.
        QVERIFY2(lines.contains("larger than 262144 bytes, not read; kept as "), lines.constData());
        // The refused store is kept beside the original as "Zettik.conf.refused-" with an ending
        // that varies, so the copies are found by pattern and removed.
        QDir folder = QFileInfo(store.fileName()).absoluteDir();
        for (const QString& kept : folder.entryList({"Zettik.conf.refused-*"}, QDir::Files))
            QVERIFY(folder.remove(kept));
        QFile::remove(log);
    }
};

// Nothing here needs a display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
