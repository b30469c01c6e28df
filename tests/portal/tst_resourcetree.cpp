/*
 * Checks that the program's compiled-in resources under ":/res/" match their source files byte for
 * byte, are stored compressed or uncompressed as expected, and that no other path resolves to
 * them. Two small helpers read a resource path or a file from the source folder, returning an
 * empty array on any failure. Each test slot either reads one fixed entry or runs once per data
 * row supplied by its matching _data slot.
 */
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QResource>
#include <QtTest>

namespace {

// An unopenable path yields an empty array, so a missing entry and an empty file compare alike;
// callers that need existence check non-emptiness.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray sourceFile(const QString &name)
{
    // The macro prefix names the folder of source files that each compiled entry is compared
    // against.
    return readAll(QStringLiteral(OSTREL_RESOURCES_DIR "/") + name);
}

} // namespace

// The images and the RSA script compiled into the program under ":/res/".
class TestResourceTree : public QObject
{
    Q_OBJECT

private slots:
    void scriptReadsAsItsWholeText();
    void holdsExactlyTheTenEntries();
    void doubleSlashNamesTheSameEntry_data();
    void doubleSlashNamesTheSameEntry();
    void pathsOutsideYieldNothing_data();
    void pathsOutsideYieldNothing();
    void imagesHaveTheirSizes_data();
    void imagesHaveTheirSizes();
};

void TestResourceTree::scriptReadsAsItsWholeText()
{
    const QString path = QStringLiteral(":/res/security.js");
    const QByteArray text = readAll(path);

    QCOMPARE(text, sourceFile(QStringLiteral("security.js")));
    // The compiled text must keep these exact leading bytes of the source.
    QVERIFY(text.startsWith("\xEF\xBB\xBF"));
    QVERIFY(text.contains("\r\n"));
    // Equal counts mean every newline belongs to a CRLF pair: no bare LF line end survives.
    QCOMPARE(text.count('\n'), text.count("\r\n"));
    QVERIFY(!text.contains('\0'));

    // Stored compressed, in the first resource format, which keeps no times.
    const QResource resource(path);
    QCOMPARE(resource.compressionAlgorithm(), QResource::ZlibCompression);
    // Compression must actually shrink the entry, while the reported uncompressed size equals the
    // text that was read.
    QVERIFY(resource.size() < text.size());
    QCOMPARE(resource.uncompressedSize(), qint64(text.size()));
    QVERIFY(!resource.lastModified().isValid());
}

void TestResourceTree::holdsExactlyTheTenEntries()
{
    QStringList entries;
    // Hidden and system entries, and any subfolder, are included so that nothing extra can escape
    // the exact list below.
    QDirIterator it(QStringLiteral(":/res"), QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    // Sorted because the iterator's order is not fixed.
    entries.sort();

    QCOMPARE(entries, QStringList({
                          ":/res/checkbox_empty.png",
                          ":/res/checkbox_full.png",
                          ":/res/close.png",
                          ":/res/close_hover.png",
                          ":/res/icon.png",
                          ":/res/logo.png",
                          ":/res/min.png",
                          ":/res/min_hover.png",
                          ":/res/refesh.png",
                          ":/res/security.js",
                      }));
}

void TestResourceTree::doubleSlashNamesTheSameEntry_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ticked box") << QStringLiteral("checkbox_full.png");
    QTest::newRow("empty box") << QStringLiteral("checkbox_empty.png");
}

void TestResourceTree::doubleSlashNamesTheSameEntry()
{
    QFETCH(QString, name);
    const QByteArray viaDoubleSlash = readAll(QStringLiteral("://res/") + name);
    // Without this check, two failed reads would compare equal as empty arrays.
    QVERIFY(!viaDoubleSlash.isEmpty());
    QCOMPARE(viaDoubleSlash, readAll(QStringLiteral(":/res/") + name));
    QCOMPARE(QImage(QStringLiteral("://res/") + name).size(), QSize(32, 32));
}

void TestResourceTree::pathsOutsideYieldNothing_data()
{
    QTest::addColumn<QString>("path");
    // The stored entry is spelled "refesh.png", so this spelling must not resolve.
    QTest::newRow("unknown name") << QStringLiteral(":/res/refresh.png");
    QTest::newRow("other case") << QStringLiteral(":/res/Close.png");
    QTest::newRow("outside the folder") << QStringLiteral(":/security.js");
    QTest::newRow("folder below") << QStringLiteral(":/res/res/close.png");
}

void TestResourceTree::pathsOutsideYieldNothing()
{
    QFETCH(QString, path);
    QFile file(path);
    // Existence, opening and image loading are each checked, since each goes its own way through
    // the resource system.
    QVERIFY(!file.exists());
    QVERIFY(!file.open(QIODevice::ReadOnly));
    QVERIFY(QImage(path).isNull());
}

void TestResourceTree::imagesHaveTheirSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("side");

    QTest::newRow("close") << QStringLiteral("close.png") << 48;
    QTest::newRow("close hover") << QStringLiteral("close_hover.png") << 48;
    QTest::newRow("min") << QStringLiteral("min.png") << 48;
    QTest::newRow("min hover") << QStringLiteral("min_hover.png") << 48;
    QTest::newRow("logo") << QStringLiteral("logo.png") << 96;
    QTest::newRow("icon") << QStringLiteral("icon.png") << 64;
    QTest::newRow("ticked box") << QStringLiteral("checkbox_full.png") << 32;
    QTest::newRow("empty box") << QStringLiteral("checkbox_empty.png") << 32;
    QTest::newRow("refresh") << QStringLiteral("refesh.png") << 72;
}

// Stored as they are, square, on a transparent background.
void TestResourceTree::imagesHaveTheirSizes()
{
    QFETCH(QString, name);
    QFETCH(int, side);

    const QString path = QStringLiteral(":/res/") + name;
    QCOMPARE(QResource(path).compressionAlgorithm(), QResource::NoCompression);
    // Uncompressed entries must still be byte-identical to their source files.
    QCOMPARE(readAll(path), sourceFile(name));

    const QImage image(path);
    QCOMPARE(image.size(), QSize(side, side));
    QVERIFY(image.hasAlphaChannel());
    // Both opposite corners must be fully transparent; side - 1 is the last index, e.g. pixel (47,
    // 47) for a 48-pixel image.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(side - 1, side - 1)), 0);
}

QTEST_GUILESS_MAIN(TestResourceTree)
#include "tst_resourcetree.moc"
