/*
 * Checks which of several picture files an icon built on FileIconEngine hands out for a requested
 * size, and how far it scales it. initTestCase writes the files once and fills m_files; the tests
 * then build fresh icons from that list, so no icon state passes from one test to the next. The
 * answers of pixmap, actualSize, availableSizes and paint are compared with the same expectations.
 */
#include "ui/FileIconEngine.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

// Pictures of three sizes, each of its own colour, so that a drawn pixmap
// tells which file it came from, and one file that is no picture at all.
class TestFileIconEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pixmapForSize_data();
    void pixmapForSize();
    void listsOnlyReadablePictures();
    void disabledModeIsNotTheNormalPicture();
    void noPicturesGiveNullPixmaps();

private:
    QIcon icon() const;
    QString write(const QString& name, const QSize& size, const QColor& colour);

    QTemporaryDir m_dir;
    QStringList m_files;
};

// Ends the run with qFatal on failure, because QVERIFY contains a plain return and does not
// compile in a function with a return value.
QString TestFileIconEngine::write(const QString& name, const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = m_dir.filePath(name);
    if (!image.save(path, "PNG"))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestFileIconEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Not in size order: the engine sorts them.
    m_files << write("wide.png", QSize(64, 32), Qt::blue) << write("small.png", QSize(16, 16), Qt::red)
            << write("middle.png", QSize(32, 32), Qt::green);
    // Two kinds of unusable entry: broken.png exists but holds no image data, while missing.png is
    // just a path for which no file is written.
    QFile broken(m_dir.filePath("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    m_files << broken.fileName() << m_dir.filePath("missing.png");
}

QIcon TestFileIconEngine::icon() const
{
    // QIcon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new FileIconEngine(m_files));
}

void TestFileIconEngine::pixmapForSize_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("exactly the small picture") << QSize(16, 16) << QSize(16, 16) << QColor(Qt::red);
    QTest::newRow("below the smallest: scaled down") << QSize(8, 8) << QSize(8, 8) << QColor(Qt::red);
    // 16x16 does not cover 24x24, 32x32 does, so the green picture is scaled down.
    QTest::newRow("between two: the larger scaled down") << QSize(24, 24) << QSize(24, 24) << QColor(Qt::green);
    QTest::newRow("exactly the middle picture") << QSize(32, 32) << QSize(32, 32) << QColor(Qt::green);
    QTest::newRow("only the wide one covers it") << QSize(64, 32) << QSize(64, 32) << QColor(Qt::blue);
    // No picture covers 48x48, as the widest is just 32 high. The largest is fitted in by width:
    // 48 / 64 = 0.75, and 32 * 0.75 = 24.
    QTest::newRow("not square: aspect kept") << QSize(48, 48) << QSize(48, 24) << QColor(Qt::blue);
    QTest::newRow("above all: the largest, never scaled up") << QSize(256, 256) << QSize(64, 32) << QColor(Qt::blue);
}

void TestFileIconEngine::pixmapForSize()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    QFETCH(QColor, colour);

    const QIcon subject = icon();
    const QPixmap pixmap = subject.pixmap(requested);
    QCOMPARE(pixmap.size(), expected);
    QCOMPARE(subject.actualSize(requested), expected);
    const QImage image = pixmap.toImage();
    // The middle pixel is away from the edges, where scaling could blend the colour.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), colour);

    // Drawn into a rectangle of that size, the same picture fills it.
    QImage canvas(requested, QImage::Format_ARGB32);
    // Starts transparent, so a middle that was not painted shows up as a wrong colour.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    subject.paint(&painter, canvas.rect());
    painter.end();
    QCOMPARE(canvas.pixelColor(canvas.width() / 2, canvas.height() / 2), colour);
}

void TestFileIconEngine::listsOnlyReadablePictures()
{
    // Ascending by size although the wide picture was added first, and without the two unusable
    // entries.
    QCOMPARE(icon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(64, 32)}));
}

void TestFileIconEngine::disabledModeIsNotTheNormalPicture()
{
    const QImage normal = icon().pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage disabled = icon().pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    QCOMPARE(disabled.size(), normal.size());
    // Asks just for a different colour, leaving open how the disabled look is made.
    QVERIFY(disabled.pixelColor(8, 8) != normal.pixelColor(8, 8));
}

void TestFileIconEngine::noPicturesGiveNullPixmaps()
{
    const QIcon empty(new FileIconEngine({m_dir.filePath("broken.png")}));
    QVERIFY(empty.pixmap(QSize(16, 16)).isNull());
    QVERIFY(empty.availableSizes().isEmpty());
    // With nothing to draw, the invalid default QSize is expected, not the requested size.
    QCOMPARE(empty.actualSize(QSize(16, 16)), QSize());
}

QTEST_MAIN(TestFileIconEngine)
#include "tst_fileiconengine.moc"
