#include "BoundedCookieJar.h"

#include <QNetworkCookie>
#include <QtTest>

#include <algorithm>

namespace {

// Names under the loopback domain: the jar only files them, nothing is sent.
const QUrl Portal(QStringLiteral("http://portal.ostrel.localhost:8080/"));
const QUrl ProbeSite(QStringLiteral("http://www.ostrel.localhost/"));
const QUrl NewSite(QStringLiteral("http://new.ostrel.localhost/"));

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

// The bytes of a Cookie header that carried them all.
int headerBytes(const QList<QNetworkCookie> &cookies)
{
    int bytes = -SeparatorBytes;
    for (const QNetworkCookie &cookie : cookies)
        bytes += SeparatorBytes + cookie.name().size() + 1 + cookie.value().size();
    return qMax(bytes, 0);
}

// Shows all that the jar holds.
class InspectedJar : public BoundedCookieJar
{
public:
    using BoundedCookieJar::BoundedCookieJar;
    using QNetworkCookieJar::allCookies;
};

// One of the many sites that a network may lead the probe through.
QUrl floodSite(int number)
{
    return QUrl(QStringLiteral("http://site%1.ostrel.localhost/").arg(number));
}

// 64 sites in turn set 7 KB each: the first 4 KiB of it fits for each, 256
// KiB in all.
constexpr int FloodSites = 64;
const QByteArrayList KeptOfASite{"c0", "c1", "c2", "c3"};

void fileFlood(BoundedCookieJar &jar, int sites = FloodSites)
{
    QByteArrayList sevenKilobytes;
    for (int i = 0; i < 7; ++i)
        sevenKilobytes.append(cookieOf("c" + QByteArray::number(i), 1000));
    for (int site = 0; site < sites; ++site)
        jar.setCookiesFromUrl(parsed(sevenKilobytes), floodSite(site));
}

} // namespace

// What the jar keeps of the cookies that answers set, and sends back.
class TestBoundedCookieJar : public QObject
{
    Q_OBJECT

private slots:
    void cookiesSentToOneHostStayWithinTheBound_data();
    void cookiesSentToOneHostStayWithinTheBound();
    void fullJarMakesRoomForNewCookies_data();
    void fullJarMakesRoomForNewCookies();
    void siteFiledAgainMakesRoomLast();
    void siteFiledLongestAgoKeepsItsCookiesWhenItFilesMore();
};

void TestBoundedCookieJar::cookiesSentToOneHostStayWithinTheBound_data()
{
    QTest::addColumn<QUrl>("earlierSite");
    QTest::addColumn<QByteArrayList>("earlierCookies");
    QTest::addColumn<QByteArrayList>("portalCookies");
    QTest::addColumn<QByteArrayList>("sentToThePortal");

    const QByteArray filling = cookieOf("filling", 4000);
    QTest::newRow("an expired cookie takes no room")
        << Portal << QByteArrayList{cookieOf("short", 4090, "Path=/; Max-Age=1")}
        << QByteArrayList{Session} << QByteArrayList{"JSESSIONID"};
    QTest::newRow("another host's cookies leave the portal its room")
        << ProbeSite << QByteArrayList{filling, cookieOf("more", 90)} << QByteArrayList{Session}
        << QByteArrayList{"JSESSIONID"};
    // Set for the whole domain, it goes to the portal too.
    QTest::newRow("another host's domain cookie counts for the portal")
        << ProbeSite << QByteArrayList{cookieOf("wide", 4090, "Path=/; Domain=ostrel.localhost")}
        << QByteArrayList{Session} << QByteArrayList{"wide"};
    // The portal would carry it within the bound; the probe site would not.
    QTest::newRow("a domain cookie that would overfill another host below the domain")
        << ProbeSite << QByteArrayList{filling}
        << QByteArrayList{Session, cookieOf("wide", 200, "Path=/; Domain=ostrel.localhost")}
        << QByteArrayList{"JSESSIONID"};
    QTest::newRow("the portal expires a kept cookie in a full jar")
        << Portal << QByteArrayList{Session, cookieOf("filling", 4096 - SessionSentBytes - SeparatorBytes)}
        << QByteArrayList{"filling=; Path=/; Max-Age=0"} << QByteArrayList{"JSESSIONID"};
    QTest::newRow("filled to exactly the bound")
        << Portal << QByteArrayList{Session}
        << QByteArrayList{cookieOf("filling", 4096 - SessionSentBytes - SeparatorBytes)}
        << QByteArrayList{"JSESSIONID", "filling"};
    QTest::newRow("one byte past the bound")
        << Portal << QByteArrayList{Session}
        << QByteArrayList{cookieOf("filling", 4096 - SessionSentBytes - SeparatorBytes + 1)}
        << QByteArrayList{"JSESSIONID"};
}

void TestBoundedCookieJar::cookiesSentToOneHostStayWithinTheBound()
{
    QFETCH(QUrl, earlierSite);
    QFETCH(QByteArrayList, earlierCookies);
    QFETCH(QByteArrayList, portalCookies);
    QFETCH(QByteArrayList, sentToThePortal);

    BoundedCookieJar jar(Portal.host());
    const QList<QNetworkCookie> earlier = parsed(earlierCookies);
    jar.setCookiesFromUrl(earlier, earlierSite);
    // The portal answers once the earlier cookies that expire have expired.
    for (const QNetworkCookie &cookie : earlier) {
        if (!cookie.isSessionCookie())
            QTRY_VERIFY(cookie.expirationDate() < QDateTime::currentDateTimeUtc());
    }

    jar.setCookiesFromUrl(parsed(portalCookies), Portal);

    QCOMPARE(namesSentTo(jar, Portal), sentToThePortal);
    const int sentBytes = headerBytes(jar.cookiesForUrl(Portal));
    QVERIFY2(sentBytes <= BoundedCookieJar::MaxBytes, qPrintable(QString::number(sentBytes)));
}

void TestBoundedCookieJar::fullJarMakesRoomForNewCookies_data()
{
    QTest::addColumn<QUrl>("lastSite");
    QTest::addColumn<QByteArrayList>("lastCookies");
    QTest::addColumn<QByteArrayList>("sentToTheLastSite");

    QTest::newRow("a new host's session cookie") << NewSite << QByteArrayList{Session} << QByteArrayList{"JSESSIONID"};
    QTest::newRow("a new host's 7 KB keep their first 4 KiB")
        << NewSite << QByteArrayList{cookieOf("a", 2000), cookieOf("b", 2000), cookieOf("c", 3000)}
        << QByteArrayList{"a", "b"};
    // Filed longest ago, the portal's session cookie stays all the same.
    QTest::newRow("the portal's own cookies still get their 4 KiB")
        << Portal << QByteArrayList{cookieOf("filling", 4096 - SessionSentBytes - SeparatorBytes)}
        << QByteArrayList{"JSESSIONID", "filling"};
}

void TestBoundedCookieJar::fullJarMakesRoomForNewCookies()
{
    QFETCH(QUrl, lastSite);
    QFETCH(QByteArrayList, lastCookies);
    QFETCH(QByteArrayList, sentToTheLastSite);

    InspectedJar jar(Portal.host());
    jar.setCookiesFromUrl(parsed({Session}), Portal);
    fileFlood(jar);

    jar.setCookiesFromUrl(parsed(lastCookies), lastSite);

    const int keptBytes = headerBytes(jar.allCookies());
    QVERIFY2(keptBytes <= BoundedCookieJar::MaxTotalBytes, qPrintable(QString::number(keptBytes)));
    QCOMPARE(namesSentTo(jar, lastSite), sentToTheLastSite);
    QCOMPARE(namesSentTo(jar, Portal).contains("JSESSIONID"), true);
    // The hosts filed longest ago made room; the last one keeps its 4 KiB.
    QCOMPARE(namesSentTo(jar, floodSite(0)), QByteArrayList());
    QCOMPARE(namesSentTo(jar, floodSite(FloodSites - 1)), KeptOfASite);
}

void TestBoundedCookieJar::siteFiledAgainMakesRoomLast()
{
    BoundedCookieJar jar(Portal.host());
    fileFlood(jar);
    int oldestKept = 0;
    while (namesSentTo(jar, floodSite(oldestKept)).isEmpty())
        ++oldestKept;
    QVERIFY(oldestKept + 1 < FloodSites);
    jar.setCookiesFromUrl(parsed({cookieOf("c0", 1000)}), floodSite(oldestKept));

    // More than the room left: one site makes room.
    jar.setCookiesFromUrl(parsed({cookieOf("large", 2000)}), NewSite);

    QCOMPARE(namesSentTo(jar, NewSite), QByteArrayList{"large"});
    QCOMPARE(namesSentTo(jar, floodSite(oldestKept)), KeptOfASite);
    QCOMPARE(namesSentTo(jar, floodSite(oldestKept + 1)), QByteArrayList());
}

void TestBoundedCookieJar::siteFiledLongestAgoKeepsItsCookiesWhenItFilesMore()
{
    // 16 sites' 4 KiB leave less room than the new cookie takes.
    BoundedCookieJar jar(Portal.host());
    jar.setCookiesFromUrl(parsed({"early=1; Path=/"}), NewSite);
    fileFlood(jar, 16);

    jar.setCookiesFromUrl(parsed({cookieOf("more", 3000)}), NewSite);

    QCOMPARE(namesSentTo(jar, NewSite), (QByteArrayList{"early", "more"}));
    QCOMPARE(namesSentTo(jar, floodSite(0)), QByteArrayList());
}

QTEST_MAIN(TestBoundedCookieJar)
#include "tst_boundedcookiejar.moc"
