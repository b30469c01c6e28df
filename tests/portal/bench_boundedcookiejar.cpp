#include "BoundedCookieJar.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QtTest>

#include <algorithm>
#include <functional>

// What filing one answer costs in the shapes that make the jar work hardest,
// beside the toolkit's own jar holding the same cookies and filing the same
// answer. Each round builds the scene afresh, so that both jars meet the same
// load; the median of the rounds is shown.
class BenchBoundedCookieJar : public QObject
{
    Q_OBJECT

private slots:
    void fileAnswer_data();
    void fileAnswer();
};

namespace {

// Nine by hand; the test suite's smoke run asks for one.
int rounds()
{
    bool isSet = false;
    const int asked = qEnvironmentVariableIntValue("OSTREL_BENCH_ROUNDS", &isSet);
    return isSet && asked > 0 ? asked : 9;
}

class OpenJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

class OpenBoundedJar : public BoundedCookieJar
{
public:
    OpenBoundedJar()
        : BoundedCookieJar(QStringLiteral("portal.bench.localhost"))
    {
    }
    using QNetworkCookieJar::allCookies;
};

struct Answer
{
    QUrl site;
    QList<QNetworkCookie> cookies;
};

using Scene = QVector<Answer>;

QUrl hostUrl(const QString &name)
{
    return QUrl(QStringLiteral("http://%1.bench.localhost/").arg(name));
}

QList<QNetworkCookie> parsed(const QByteArray &setCookies)
{
    return QNetworkCookie::parseCookies(setCookies);
}

// "c0000=12345678": 14 bytes as sent.
QList<QNetworkCookie> smallCookies(int count, const QByteArray &attributes = QByteArray())
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "c" + QByteArray::number(i).rightJustified(4, '0') + "=12345678; Path=/" + attributes + '\n';
    return parsed(lines);
}

// Hosts that each set `cookies` small cookies: more than the jar holds.
Scene hostsOf(int hosts, int cookies, const QString &under = QStringLiteral("filled"))
{
    Scene scene;
    for (int host = 0; host < hosts; ++host)
        scene.append({hostUrl(QStringLiteral("h%1.%2").arg(host).arg(under)), smallCookies(cookies)});
    return scene;
}

// A login led through a host of 100 labels, whose answer sets one cookie for
// every domain above the host.
Answer deepLogin(int login)
{
    const QString host = QStringLiteral("a.").repeated(97) + QStringLiteral("u%1p.x.bench.localhost").arg(login);
    QByteArray lines;
    for (int dot = host.indexOf(QLatin1Char('.')); dot >= 0; dot = host.indexOf(QLatin1Char('.'), dot + 1))
        lines += "z=1; Path=/; Domain=" + host.mid(dot + 1).toLatin1() + '\n';
    return {QUrl(QStringLiteral("http://%1/").arg(host)), parsed(lines)};
}

Scene deepLogins(int logins)
{
    Scene scene;
    for (int login = 0; login < logins; ++login)
        scene.append(deepLogin(login));
    return scene;
}

qint64 filingNs(QNetworkCookieJar &jar, const Answer &answer)
{
    QElapsedTimer clock;
    clock.start();
    jar.setCookiesFromUrl(answer.cookies, answer.site);
    return clock.nsecsElapsed();
}

double medianMs(QVector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.at(ns.size() / 2) / 1e6;
}

} // namespace

Q_DECLARE_METATYPE(Scene)
Q_DECLARE_METATYPE(Answer)

void BenchBoundedCookieJar::fileAnswer_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<Answer>("answer");

    QTest::newRow("1,000 small cookies for a new host into a full jar")
        << hostsOf(64, 64) << Answer{hostUrl(QStringLiteral("new")), smallCookies(1000)};
    // A long path takes the whole jar's room but for a few bytes.
    QTest::newRow("one cookie that drops every domain the jar can drop")
        << hostsOf(1000, 1)
        << Answer{hostUrl(QStringLiteral("new")),
                  parsed("large=" + QByteArray(4000, 'v') + "; Path=/" + QByteArray(28000, 'p'))};
    QTest::newRow("300 new domain cookies above every kept host")
        << hostsOf(1000, 1, QStringLiteral("x"))
        << Answer{hostUrl(QStringLiteral("h0.x")), smallCookies(300, "; Domain=x.bench.localhost")};
    QTest::newRow("the 21st login through a host of 100 labels") << deepLogins(20) << deepLogin(20);
    QTest::newRow("300 times z=1 for a domain above 20 logins of 100 labels")
        << deepLogins(20)
        << Answer{deepLogin(20).site, parsed(QByteArray("z=1; Domain=x.bench.localhost\n").repeated(300))};
}

void BenchBoundedCookieJar::fileAnswer()
{
    QFETCH(Scene, scene);
    QFETCH(Answer, answer);

    QVector<qint64> ours;
    QVector<qint64> toolkits;
    const int Rounds = rounds();
    for (int round = 0; round < Rounds; ++round) {
        OpenBoundedJar bounded;
        for (const Answer &earlier : scene)
            bounded.setCookiesFromUrl(earlier.cookies, earlier.site);
        OpenJar plain;
        plain.setAllCookies(bounded.allCookies());
        QVERIFY(!plain.allCookies().isEmpty());
        ours.append(filingNs(bounded, answer));
        toolkits.append(filingNs(plain, answer));
        QVERIFY(bounded.bookkeepingMatchesContents());
    }
    const double oursMs = medianMs(ours);
    const double toolkitsMs = medianMs(toolkits);
    qInfo("%s, median of %d rounds:", QTest::currentDataTag(), Rounds);
    qInfo("  BoundedCookieJar  %8.3f ms", oursMs);
    qInfo("  QNetworkCookieJar %8.3f ms", toolkitsMs);
    qInfo("  ratio             %8.2f", oursMs / toolkitsMs);
}

QTEST_GUILESS_MAIN(BenchBoundedCookieJar)
#include "bench_boundedcookiejar.moc"
