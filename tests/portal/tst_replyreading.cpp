/*
 * Tests readReply and isAcceptedReply from Data.h with table-driven Qt tests. Each _data slot
 * builds rows of a reply kind, a raw body and the expected fields. The matching slot fetches each
 * row, reads it and compares the fields. readsTheAnswer covers loose code types, overflow past 32
 * bits, when usage figures are kept and how long texts are cut. acceptanceDependsOnTheKindOfReply
 * covers which codes each kind accepts, and copiesAreIndependent checks that a copied Data shares
 * no state with its source.
 */
#include "Data.h"

#include <QtTest>

// How a portal answer becomes a Data record, and which codes count as accepted.
class TestReplyReading : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs each _data slot first and then its test slot once per row, fetching the columns by
    // name.
    void readsTheAnswer_data();
    void readsTheAnswer();
    void acceptanceDependsOnTheKindOfReply_data();
    void acceptanceDependsOnTheKindOfReply();
    void copiesAreIndependent();
};

void TestReplyReading::readsTheAnswer_data()
{
    // Every row must stream its values in this column order and with these types, or QTest aborts
    // the row.
    QTest::addColumn<int>("replyType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QStringList>("usage"); // totalflow, usedflow, surplusmoney
    QTest::addColumn<QString>("resultDescribe");

    // Three null strings in the order of the usage column, expected whenever the figures are
    // dropped or absent.
    const QStringList noUsage{QString(), QString(), QString()};
    // A brace-less JSON fragment spliced after a code field, so several rows offer the same
    // figures.
    const QByteArray usage = R"("totalflow":"20480","usedflow":"1536.5","surplusmoney":"30.00")";

    QTest::newRow("login accepted") << LoginReplyType << QByteArray(R"({"resultCode":0,)" + usage + "}")
                                    << 0 << QStringList{"20480", "1536.5", "30.00"} << QString();
    QTest::newRow("login already online") << LoginReplyType << QByteArray(R"({"resultCode":11,)" + usage + "}")
                                          << 11 << QStringList{"20480", "1536.5", "30.00"} << QString();
    // A login keeps the figures only for codes 0 and 11; code 1 drops them though present, yet
    // keeps the description.
    QTest::newRow("login refused keeps no usage")
        << LoginReplyType
        << QByteArray(R"({"resultCode":1,"resultDescribe":"密码错误",)" + usage + "}")
        << 1 << noUsage << QStringLiteral("密码错误");
    QTest::newRow("refusal without description") << LoginReplyType << QByteArray(R"({"resultCode":5})")
                                                 << 5 << noUsage << QString();
    // The description is read only on a refusal, so with code 0 it comes back empty.
    QTest::newRow("accepted login ignores description")
        << LoginReplyType << QByteArray(R"({"resultCode":0,"resultDescribe":"x"})") << 0 << noUsage << QString();
    // Figures are kept only as JSON strings; a number, null or boolean reads as empty.
    QTest::newRow("usage given as numbers reads empty")
        << LoginReplyType << QByteArray(R"({"resultCode":0,"totalflow":20480,"usedflow":null,"surplusmoney":true})")
        << 0 << noUsage << QString();

    // A logout never keeps usage figures, even when accepted and sent.
    QTest::newRow("logout accepted") << LogoutReplyType << QByteArray(R"({"resultCode":0,)" + usage + "}")
                                     << 0 << noUsage << QString();
    QTest::newRow("logout already offline") << LogoutReplyType << QByteArray(R"({"resultCode":3})")
                                            << 3 << noUsage << QString();
    QTest::newRow("logout refused") << LogoutReplyType
                                    << QByteArray(R"({"resultCode":1,"resultDescribe":"下线失败"})")
                                    << 1 << noUsage << QStringLiteral("下线失败");

    // The portal's code comes in loose types.
    QTest::newRow("code as digit string") << LoginReplyType << QByteArray(R"({"resultCode":"11"})")
                                          << 11 << noUsage << QString();
    // A string code with a decimal point reads as 0, although the number 11.4 gives 11.
    QTest::newRow("code as decimal string") << LoginReplyType << QByteArray(R"({"resultCode":"11.0"})")
                                            << 0 << noUsage << QString();
    QTest::newRow("code as word") << LoginReplyType << QByteArray(R"({"resultCode":"ok"})") << 0 << noUsage
                                  << QString();
    // Numbers are rounded with halves going up, so 10.5 gives 11 and 2.5 gives 3 rather than the
    // even 2.
    QTest::newRow("half rounds up") << LoginReplyType << QByteArray(R"({"resultCode":10.5})") << 11 << noUsage
                                    << QString();
    QTest::newRow("fraction rounds") << LoginReplyType << QByteArray(R"({"resultCode":11.4})") << 11 << noUsage
                                     << QString();
    QTest::newRow("2.5 is an accepted logout") << LogoutReplyType << QByteArray(R"({"resultCode":2.5})") << 3
                                               << noUsage << QString();
    // A boolean code reads as 1, which no kind accepts.
    QTest::newRow("true is 1, a refusal") << LoginReplyType << QByteArray(R"({"resultCode":true})") << 1
                                          << noUsage << QString();
    // A null code reads as 0, unlike a missing one, which reads as -1.
    QTest::newRow("null code") << LoginReplyType << QByteArray(R"({"resultCode":null})") << 0 << noUsage
                               << QString();
    QTest::newRow("largest 32-bit code") << LoginReplyType << QByteArray(R"({"resultCode":2147483647})")
                                         << 2147483647 << noUsage << QString();
    // Beyond 32 bits the toolkit would wrap these onto 0 and 11.
    QTest::newRow("code beyond 32 bits") << LoginReplyType << QByteArray(R"({"resultCode":4294967296})") << -1
                                         << noUsage << QString();
    // 4294967307 is 2^32 + 11, so wrapping would land on 11; any code outside 32 bits must read as
    // -1 instead.
    QTest::newRow("digit string beyond 32 bits") << LoginReplyType
                                                 << QByteArray(R"({"resultCode":"4294967307"})") << -1 << noUsage
                                                 << QString();
    QTest::newRow("negative code beyond 32 bits") << LogoutReplyType
                                                  << QByteArray(R"({"resultCode":-4294967296})") << -1 << noUsage
                                                  << QString();

    // The toolkit's reading of a digit string skips every kind of white
    // space and takes three sign characters. None of them may let a code
    // beyond 32 bits wrap onto an accepted one.
    const auto codeText = [](const QByteArray &text) { return R"({"resultCode":")" + text + R"("})"; };
    // Each entry pairs a row name with the bytes of one blank character, spliced raw into the code
    // string.
    const struct
    {
        const char *name;
        const char *escaped; // as JSON writes it
    } blanks[] = {
        {"tab", "\t"},
        {"line feed", "\n"},
        {"next line U+0085", "\u0085"},
        {"no-break space U+00A0", "\u00a0"},
        {"ogham space U+1680", "\u1680"},
        {"em space U+2003", "\u2003"},
        {"line separator U+2028", "\u2028"},
        {"narrow no-break space U+202F", "\u202f"},
        {"ideographic space U+3000", "\u3000"},
    };
    // Each blank yields three rows: before an oversized code, after one, and around a fitting
    // code, so blanks are tolerated yet never hide an overflow.
    for (const auto &blank : blanks) {
        const QByteArray before = blank.escaped;
        QTest::addRow("%s before a code that wraps onto 0", blank.name)
            << LoginReplyType << codeText(before + "4294967296") << -1 << noUsage << QString();
        QTest::addRow("%s after a code that wraps onto 11", blank.name)
            << LoginReplyType << codeText("4294967307" + before) << -1 << noUsage << QString();
        // Blanks on both sides are skipped and the code reads as 11.
        QTest::addRow("%s around a code that fits", blank.name)
            << LoginReplyType << codeText(before + "11" + before) << 11 << noUsage << QString();
    }
    QTest::newRow("plus sign, wraps onto 0") << LoginReplyType << codeText("+4294967296") << -1 << noUsage
                                             << QString();
    // 4294967293 is 2^32 − 3; negated and wrapped it would become 3, an accepted logout.
    QTest::newRow("minus sign U+2212, wraps onto 3") << LogoutReplyType << codeText("\u22124294967293") << -1
                                                     << noUsage << QString();
    // U+2212 counts as a minus sign for a code that fits, giving -5.
    QTest::newRow("minus sign U+2212 on a code that fits") << LogoutReplyType << codeText("\u22125") << -5
                                                           << noUsage << QString();
    QTest::newRow("hyphen-minus, wraps onto 3") << LogoutReplyType << codeText("-4294967293") << -1 << noUsage
                                                << QString();

    // Just inside and just beyond both ends of 32 bits, as text and number.
    QTest::newRow("text: largest code") << LoginReplyType << codeText("2147483647") << 2147483647 << noUsage
                                        << QString();
    // 2147483648 is one past the int maximum, so it reads as -1 rather than wrapping negative.
    QTest::newRow("text: one beyond the largest") << LoginReplyType << codeText("2147483648") << -1 << noUsage
                                                  << QString();
    // Written through long long because 2147483648 does not fit an int, so the literal -2147483648
    // would not have type int.
    QTest::newRow("text: smallest code") << LogoutReplyType << codeText("\u22122147483648") << int(-2147483648LL)
                                         << noUsage << QString();
    QTest::newRow("text: one beyond the smallest") << LogoutReplyType << codeText("-2147483649") << -1 << noUsage
                                                   << QString();
    // The same bounds given as JSON numbers must behave like the text forms.
    QTest::newRow("number: one beyond the largest") << LoginReplyType << QByteArray(R"({"resultCode":2147483648})")
                                                    << -1 << noUsage << QString();
    QTest::newRow("number: smallest code") << LogoutReplyType << QByteArray(R"({"resultCode":-2147483648})")
                                           << int(-2147483648LL) << noUsage << QString();
    QTest::newRow("number: one beyond the smallest") << LogoutReplyType
                                                     << QByteArray(R"({"resultCode":-2147483649})") << -1 << noUsage
                                                     << QString();
    // Too long even for 64 bits, the toolkit gives up and would read 0.
    QTest::newRow("text beyond 64 bits") << LoginReplyType << codeText("\u300099999999999999999999") << -1
                                         << noUsage << QString();
    // A 1 followed by 400 zeros, far past 64 bits, must still read as -1.
    QTest::newRow("text of 400 digits") << LogoutReplyType << codeText(QByteArray("1" + QByteArray(400, '0')))
                                        << -1 << noUsage << QString();
    // Exponent text counts as a number too, and 1e20 is beyond 32 bits.
    QTest::newRow("text in exponent form beyond 32 bits") << LoginReplyType << codeText("1e20") << -1 << noUsage
                                                          << QString();

    // One answer's texts are bounded, whatever their length.
    const QByteArray hugeFigure(50 * 1024 * 1024, '9');
    // A 50 MiB totalflow and a surplusmoney one over MaxUsageLength are both cut to their first
    // MaxUsageLength characters; the short usedflow is unchanged.
    QTest::newRow("usage figures beyond the bound are cut")
        << LoginReplyType
        << QByteArray(R"({"resultCode":0,"totalflow":")" + hugeFigure + R"(","usedflow":"1536","surplusmoney":")"
                      + QByteArray(MaxUsageLength + 1, '3') + "\"}")
        << 0 << QStringList{QString(MaxUsageLength, '9'), "1536", QString(MaxUsageLength, '3')} << QString();
    // A figure of exactly MaxUsageLength characters is kept whole; the figures not sent read
    // empty.
    QTest::newRow("a figure of the bound's length is whole")
        << LoginReplyType << QByteArray(R"({"resultCode":0,"totalflow":")" + QByteArray(MaxUsageLength, '1') + "\"}")
        << 0 << QStringList{QString(MaxUsageLength, '1'), QString(), QString()} << QString();
    // Each U+9519 is one UTF-16 unit, so twice the bound is cut to exactly MaxDescribeLength
    // characters.
    QTest::newRow("description beyond the bound is cut")
        << LoginReplyType
        << QByteArray(R"({"resultCode":1,"resultDescribe":")" + QString(MaxDescribeLength * 2, QChar(0x9519)).toUtf8()
                      + "\"}")
        << 1 << noUsage << QString(MaxDescribeLength, QChar(0x9519));
    // A character beyond the first plane takes two places: the cut never
    // leaves half of one.
    QString astral;
    // Each added character is a surrogate pair, so this stops at MaxDescribeLength + 2 or + 3
    // units, always past the bound.
    while (astral.size() < MaxDescribeLength + 2)
        astral += QString::fromUcs4(U"\U0001F600");
    // Here the pairs start at even positions, so they line up with the start of the description.
    const QByteArray astralDescription = R"({"resultCode":1,"resultDescribe":")" + astral.toUtf8() + "\"}";
    // The leading x shifts every pair by one, so a plain cut would end inside a pair; the expected
    // text drops that half and is one unit short of the bound.
    QTest::newRow("cut keeps whole characters")
        << LoginReplyType << QByteArray(R"({"resultCode":1,"resultDescribe":"x)" + astral.toUtf8() + "\"}") << 1
        << noUsage << "x" + astral.left(MaxDescribeLength - 2);
    // With no prefix the expected text is simply the first MaxDescribeLength units.
    QTest::newRow("cut at a whole character")
        << LoginReplyType << astralDescription << 1 << noUsage << astral.left(MaxDescribeLength);

    // Anything that is not an answer of the portal is a refusal, never an
    // accepted login or logout.
    QTest::newRow("empty body") << LoginReplyType << QByteArray() << -1 << noUsage << QString();
    // A body that is not JSON gives code -1 and no texts.
    QTest::newRow("html error page") << LoginReplyType
                                     << QByteArray("<html><body>502 Bad Gateway</body></html>") << -1 << noUsage
                                     << QString();
    // A top-level array is rejected even though it holds an object with code 0.
    QTest::newRow("json array") << LogoutReplyType << QByteArray(R"([{"resultCode":0}])") << -1 << noUsage
                                << QString();
    // A missing code reads as -1, a refusal, so the description is still taken.
    QTest::newRow("object without code") << LogoutReplyType << QByteArray(R"({"resultDescribe":"系统繁忙"})")
                                         << -1 << noUsage << QStringLiteral("系统繁忙");
    // The byte 0xFF makes the UTF-8 invalid, so the whole body is rejected and its code 0 is never
    // read.
    QTest::newRow("invalid utf-8") << LoginReplyType << QByteArray("{\"resultCode\":0,\"x\":\"\xff\"}") << -1
                                   << noUsage << QString();
}

void TestReplyReading::readsTheAnswer()
{
    QFETCH(int, replyType);
    QFETCH(QByteArray, body);
    QFETCH(int, resultCode);
    QFETCH(QStringList, usage);
    QFETCH(QString, resultDescribe);

    // The kind is passed in by the caller, not read from the body, and the row checks it is echoed
    // back.
    const Data info = readReply(replyType, body);

    QCOMPARE(info.replyType, replyType);
    QCOMPARE(info.resultCode, resultCode);
    // Packing the three figures into one list lets a single comparison report them all in column
    // order.
    QCOMPARE(QStringList({info.totalflow, info.usedflow, info.surplusmoney}), usage);
    QCOMPARE(info.resultDescribe, resultDescribe);
}

// A login accepts 0 and 11, a logout accepts 0 and 3, and neither accepts the other's extra code.
void TestReplyReading::acceptanceDependsOnTheKindOfReply_data()
{
    QTest::addColumn<int>("replyType");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("login 0") << LoginReplyType << 0 << true;
    QTest::newRow("login 11") << LoginReplyType << 11 << true;
    QTest::newRow("login 3") << LoginReplyType << 3 << false;
    QTest::newRow("login -1") << LoginReplyType << -1 << false;
    QTest::newRow("logout 0") << LogoutReplyType << 0 << true;
    QTest::newRow("logout 3") << LogoutReplyType << 3 << true;
    QTest::newRow("logout 11") << LogoutReplyType << 11 << false;
    // The raw value 2 stands for a kind that is neither login nor logout; even code 0 is not
    // accepted for it.
    QTest::newRow("unknown kind") << 2 << 0 << false;
}

void TestReplyReading::acceptanceDependsOnTheKindOfReply()
{
    QFETCH(int, replyType);
    QFETCH(int, resultCode);
    QFETCH(bool, accepted);

    // Only the kind and the code are set; the other fields keep their defaults.
    Data info;
    info.replyType = replyType;
    info.resultCode = resultCode;
    QCOMPARE(isAcceptedReply(info), accepted);
}

// Changing the copy's text and code must leave the original's values as they were read.
void TestReplyReading::copiesAreIndependent()
{
    const Data original = readReply(LoginReplyType, R"({"resultCode":0,"totalflow":"100"})");
    Data copy = original;
    copy.totalflow.append(QStringLiteral("0"));
    copy.resultCode = 7;

    QCOMPARE(original.totalflow, QStringLiteral("100"));
    QCOMPARE(original.resultCode, 0);
}

// Supplies main with a QCoreApplication and no GUI; the moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestReplyReading)
#include "tst_replyreading.moc"
