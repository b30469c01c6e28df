#include "BoundedCookieJar.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QtTest>

#include <algorithm>
#include <memory>

// What filing one answer costs in a full jar: 1,000 small cookies for a new
// host, after 64 hosts have filled the jar's 64 KiB with 1 KiB each. The
// toolkit's own jar, holding the same cookies and filing the same answer, is
// measured beside it, round by round, so that both meet the same load.
class BenchBoundedCookieJar : public QObject
{
    Q_OBJECT

private slots:
    void fileAnswerOfANewHostIntoAFullJar();
};

namespace {

constexpr int FillingHosts = 64;
constexpr int CookiesPerFillingHost = 64; // of 14 bytes and a separator: 1 KiB a host
constexpr int AnswerCookies = 1000;
constexpr int Rounds = 9;

QUrl hostUrl(const QString &name)
{
    return QUrl(QStringLiteral("http://%1.bench.localhost/").arg(name));
}

// "c0000=12345678": 14 bytes as sent.
QList<QNetworkCookie> smallCookies(int count)
{
    QList<QNetworkCookie> cookies;
    for (int i = 0; i < count; ++i)
        cookies.append(QNetworkCookie("c" + QByteArray::number(i).rightJustified(4, '0'), "12345678"));
    return cookies;
}

std::unique_ptr<QNetworkCookieJar> filledJar(bool bounded)
{
    std::unique_ptr<QNetworkCookieJar> jar;
    if (bounded)
        jar = std::make_unique<BoundedCookieJar>(QStringLiteral("portal.bench.localhost"));
    else
        jar = std::make_unique<QNetworkCookieJar>();
    const QList<QNetworkCookie> filling = smallCookies(CookiesPerFillingHost);
    for (int host = 0; host < FillingHosts; ++host)
        jar->setCookiesFromUrl(filling, hostUrl(QStringLiteral("filled%1").arg(host)));
    return jar;
}

qint64 filingNs(QNetworkCookieJar &jar, const QList<QNetworkCookie> &answer)
{
    QElapsedTimer clock;
    clock.start();
    jar.setCookiesFromUrl(answer, hostUrl(QStringLiteral("new")));
    return clock.nsecsElapsed();
}

double medianMs(QVector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.at(ns.size() / 2) / 1e6;
}

} // namespace

void BenchBoundedCookieJar::fileAnswerOfANewHostIntoAFullJar()
{
    const QList<QNetworkCookie> answer = smallCookies(AnswerCookies);
    QVector<qint64> ours;
    QVector<qint64> toolkits;
    for (int round = 0; round < Rounds; ++round) {
        auto bounded = filledJar(true);
        auto plain = filledJar(false);
        QCOMPARE(bounded->cookiesForUrl(hostUrl(QStringLiteral("filled0"))).size(), CookiesPerFillingHost);
        ours.append(filingNs(*bounded, answer));
        toolkits.append(filingNs(*plain, answer));
        QVERIFY(!bounded->cookiesForUrl(hostUrl(QStringLiteral("new"))).isEmpty());
    }
    const double oursMs = medianMs(ours);
    const double toolkitsMs = medianMs(toolkits);
    qInfo("Filing %d small cookies for a new host into a full jar, median of %d rounds:", AnswerCookies, Rounds);
    qInfo("  BoundedCookieJar  %8.3f ms", oursMs);
    qInfo("  QNetworkCookieJar %8.3f ms", toolkitsMs);
    qInfo("  ratio             %8.2f", oursMs / toolkitsMs);
}

QTEST_GUILESS_MAIN(BenchBoundedCookieJar)
#include "bench_boundedcookiejar.moc"
