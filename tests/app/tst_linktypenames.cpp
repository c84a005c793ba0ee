#include "app/LinkTypeNames.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The web pages are another program with their own copy of the texts; the
// tray and the pages must call each link the same in every language.
class TestLinkTypeNames : public QObject
{
    Q_OBJECT

    // The strings of `key: ["…", "…", …]` in the pages' texts.
    static QStringList pageTexts(const QString& script, const QString& key)
    {
        const QRegularExpression entry(QStringLiteral("\\b%1:\\s*\\[([^\\]]*)\\]").arg(key));
        const QRegularExpressionMatch match = entry.match(script);
        if (!match.hasMatch())
            return {};
        QStringList texts;
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        QRegularExpressionMatchIterator it = quoted.globalMatch(match.captured(1));
        while (it.hasNext())
            texts << it.next().captured(1);
        return texts;
    }

private slots:
    void userNamesAgreeWithThePages()
    {
        QFile file(qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/data/Front/i18n.js");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString script = QString::fromUtf8(file.readAll());
        for (const LinkTypeNames& link : linkTypeRows()) {
            const QString key = QStringLiteral("conn%1").arg(int(link.type));
            const QStringList page = pageTexts(script, key);
            QCOMPARE(page.size(), kLanguageCount);
            for (int lang = 0; lang < kLanguageCount; ++lang)
                QCOMPARE(userLinkName(link.type, Language(lang)), page.at(lang));
        }
    }

    void noNameForNoLink()
    {
        QVERIFY(linkName(LinkType::None).isEmpty());
        QVERIFY(userLinkName(LinkType::Auto, Language::German).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLinkTypeNames)
#include "tst_linktypenames.moc"
