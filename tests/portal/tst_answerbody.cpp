#include "AnswerBody.h"
#include "GzipBody.h"

#include <QtTest>

namespace {

// A text that compresses well but not to nothing, well within the bound.
QByteArray portalLikeText()
{
    QByteArray text;
    for (int line = 0; text.size() < 100 * 1024; ++line)
        text += "<tr><td>line " + QByteArray::number(line) + " of the portal's page</td></tr>\n";
    return text;
}

// `wire` in pieces as the network hands them over, to its end: the first of
// `firstPieceBytes`, the rest of `pieceBytes` each.
void readInPieces(AnswerBody &body, const QByteArray &wire, int firstPieceBytes, int pieceBytes)
{
    body.append(wire.left(firstPieceBytes));
    for (int at = firstPieceBytes; at < wire.size(); at += pieceBytes)
        body.append(wire.mid(at, pieceBytes));
    body.finish();
}

} // namespace

// The text of one answer as it comes off the wire, inflated where it says it
// is compressed.
class TestAnswerBody : public QObject
{
    Q_OBJECT

private slots:
    void compressedAnswerReadsTheSameInAnyPieces_data();
    void compressedAnswerReadsTheSameInAnyPieces();
    void answerThatEndsEarlyIsNoAnswer_data();
    void answerThatEndsEarlyIsNoAnswer();
};

void TestAnswerBody::compressedAnswerReadsTheSameInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("firstPieceBytes");
    QTest::addColumn<int>("pieceBytes");

    const QByteArray text = portalLikeText();
    const QByteArray gzip = GzipBody::of(text);
    for (int pieceBytes : {1, 7, 4096})
        QTest::addRow("pieces of %d bytes", pieceBytes) << gzip << text << pieceBytes << pieceBytes;

    // Stored blocks put each byte of the text on the wire as it is: the first
    // piece ends exactly where the first inflated piece is full, and the
    // inflater then asks for more input, which is no fault.
    const QByteArray storedText = text.left(40000);
    const QByteArray stored = GzipBody::stored(storedText);
    const int headBytes = stored.size() - storedText.size() - 8; // gzip and block heads; one block
    QTest::newRow("a piece that ends where an inflated piece is full")
        << stored << storedText << headBytes + AnswerBody::InflatedPieceBytes << 4096;
}

void TestAnswerBody::compressedAnswerReadsTheSameInAnyPieces()
{
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, text);
    QFETCH(int, firstPieceBytes);
    QFETCH(int, pieceBytes);

    AnswerBody body("gzip");
    readInPieces(body, wire, firstPieceBytes, pieceBytes);

    QCOMPARE(int(body.fault()), int(AnswerBody::Fault::None));
    QCOMPARE(body.text().size(), text.size());
    QVERIFY(body.text() == text);
}

void TestAnswerBody::answerThatEndsEarlyIsNoAnswer_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("whole");

    const QByteArray gzip = GzipBody::of(R"({"resultCode":0})");
    QTest::newRow("gzip cut before its length") << QByteArray("gzip") << gzip.chopped(GzipBody::LengthTrailerBytes)
                                                << false;
    QTest::newRow("gzip cut in its middle") << QByteArray("gzip") << gzip.left(gzip.size() / 2) << false;
    QTest::newRow("gzip cut after its header") << QByteArray("gzip") << gzip.left(10) << false;
    QTest::newRow("whole gzip") << QByteArray("gzip") << gzip << true;
    // A redirect may say it is compressed and carry nothing.
    QTest::newRow("gzip label without a body") << QByteArray("gzip") << QByteArray() << true;
    QTest::newRow("plain text ends where it ends") << QByteArray() << QByteArray(R"({"resultCode")") << true;
}

void TestAnswerBody::answerThatEndsEarlyIsNoAnswer()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, wire);
    QFETCH(bool, whole);

    AnswerBody body(encoding);
    readInPieces(body, wire, wire.size(), wire.size());

    QCOMPARE(body.fault() == AnswerBody::Fault::None, whole);
    QCOMPARE(body.fault() == AnswerBody::Fault::Undecodable, !whole);
}

QTEST_MAIN(TestAnswerBody)
#include "tst_answerbody.moc"
