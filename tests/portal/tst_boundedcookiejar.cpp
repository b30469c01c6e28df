#include "BoundedCookieJar.h"

#include <QNetworkCookie>
#include <QtTest>

#include <algorithm>

namespace {

// Names under the loopback domain: the jar only files them, nothing is sent.
const QUrl Portal(QStringLiteral("http://portal.ostrel.localhost:8080/"));
const QUrl ProbeSite(QStringLiteral("http://www.ostrel.localhost/"));

const QByteArray Session = "JSESSIONID=0123ABCD; Path=/";
constexpr int SessionSentBytes = 19; // "JSESSIONID=0123ABCD"
constexpr int SeparatorBytes = 2;    // "; "

// A cookie whose "name=value" takes `sentBytes`, in "Set-Cookie" form.
QByteArray cookieOf(const QByteArray &name, int sentBytes, const QByteArray &attributes = "Path=/")
{
    return name + '=' + QByteArray(sentBytes - name.size() - 1, 'v') + "; " + attributes;
}

QList<QNetworkCookie> parsed(const QByteArrayList &setCookies)
{
    return QNetworkCookie::parseCookies(setCookies.join('\n'));
}

QByteArrayList namesSentTo(const BoundedCookieJar &jar, const QUrl &url)
{
    QByteArrayList names;
    for (const QNetworkCookie &cookie : jar.cookiesForUrl(url))
        names.append(cookie.name());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// What the jar keeps of the cookies that answers set, and sends back.
class TestBoundedCookieJar : public QObject
{
    Q_OBJECT

private slots:
    void cookiesSentToOneHostStayWithinTheBound_data();
    void cookiesSentToOneHostStayWithinTheBound();
};

void TestBoundedCookieJar::cookiesSentToOneHostStayWithinTheBound_data()
{
    QTest::addColumn<QUrl>("earlierSite");
    QTest::addColumn<QByteArrayList>("earlierCookies");
    QTest::addColumn<int>("pauseMs"); // between the two answers
    QTest::addColumn<QByteArrayList>("portalCookies");
    QTest::addColumn<QByteArrayList>("sentToThePortal");

    const QByteArray filling = cookieOf("filling", 4000);
    QTest::newRow("an expired cookie takes no room")
        << Portal << QByteArrayList{cookieOf("short", 4090, "Path=/; Max-Age=1")} << 1100
        << QByteArrayList{Session} << QByteArrayList{"JSESSIONID"};
    QTest::newRow("another host's cookies leave the portal its room")
        << ProbeSite << QByteArrayList{filling, cookieOf("more", 90)} << 0 << QByteArrayList{Session}
        << QByteArrayList{"JSESSIONID"};
    // Set for the whole domain, it goes to the portal too.
    QTest::newRow("another host's domain cookie counts for the portal")
        << ProbeSite << QByteArrayList{cookieOf("wide", 4090, "Path=/; Domain=ostrel.localhost")} << 0
        << QByteArrayList{Session} << QByteArrayList{"wide"};
    QTest::newRow("the portal expires a kept cookie in a full jar")
        << Portal << QByteArrayList{Session, cookieOf("filling", 4096 - SessionSentBytes - SeparatorBytes)} << 0
        << QByteArrayList{"filling=; Path=/; Max-Age=0"} << QByteArrayList{"JSESSIONID"};
    QTest::newRow("filled to exactly the bound")
        << Portal << QByteArrayList{Session} << 0
        << QByteArrayList{cookieOf("filling", 4096 - SessionSentBytes - SeparatorBytes)}
        << QByteArrayList{"JSESSIONID", "filling"};
    QTest::newRow("one byte past the bound")
        << Portal << QByteArrayList{Session} << 0
        << QByteArrayList{cookieOf("filling", 4096 - SessionSentBytes - SeparatorBytes + 1)}
        << QByteArrayList{"JSESSIONID"};
}

void TestBoundedCookieJar::cookiesSentToOneHostStayWithinTheBound()
{
    QFETCH(QUrl, earlierSite);
    QFETCH(QByteArrayList, earlierCookies);
    QFETCH(int, pauseMs);
    QFETCH(QByteArrayList, portalCookies);
    QFETCH(QByteArrayList, sentToThePortal);

    BoundedCookieJar jar;
    jar.setCookiesFromUrl(parsed(earlierCookies), earlierSite);
    if (pauseMs > 0)
        QTest::qWait(pauseMs);

    jar.setCookiesFromUrl(parsed(portalCookies), Portal);

    QCOMPARE(namesSentTo(jar, Portal), sentToThePortal);
    int headerBytes = -SeparatorBytes;
    for (const QNetworkCookie &cookie : jar.cookiesForUrl(Portal))
        headerBytes += SeparatorBytes + cookie.name().size() + 1 + cookie.value().size();
    QVERIFY2(headerBytes <= BoundedCookieJar::MaxBytes, qPrintable(QString::number(headerBytes)));
}

QTEST_MAIN(TestBoundedCookieJar)
#include "tst_boundedcookiejar.moc"
