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

// Shows all that the jar holds, and checks after every answer filed, and
// every cookie inserted or deleted outside an answer, that the jar's records
// of its cookies say what it holds.
class InspectedJar : public BoundedCookieJar
{
public:
    using BoundedCookieJar::BoundedCookieJar;
    using QNetworkCookieJar::allCookies;

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override
    {
        filingAnswer = true;
        const bool added = BoundedCookieJar::setCookiesFromUrl(cookieList, url);
        filingAnswer = false;
        return checked(added);
    }
    bool insertCookie(const QNetworkCookie &cookie) override
    {
        const bool inserted = BoundedCookieJar::insertCookie(cookie);
        return filingAnswer ? inserted : checked(inserted);
    }
    bool deleteCookie(const QNetworkCookie &cookie) override
    {
        const bool deleted = BoundedCookieJar::deleteCookie(cookie);
        return filingAnswer ? deleted : checked(deleted);
    }

private:
    bool filingAnswer = false;

    bool checked(bool result) const
    {
        if (!bookkeepingMatchesContents())
            QTest::qFail("the jar's records match its cookies", __FILE__, __LINE__);
        return result;
    }
};

// What the jar counts for holding `cookies`: each cookie's name and value,
// its domain and path at two bytes a character and a fixed cost, and each
// domain's record.
int keptBytes(const QList<QNetworkCookie> &cookies)
{
    int bytes = 0;
    QSet<QString> domains;
    for (const QNetworkCookie &cookie : cookies) {
        bytes += cookie.name().size() + cookie.value().size() + 2 * (cookie.domain().size() + cookie.path().size())
            + BoundedCookieJar::CookieCost;
        if (!domains.contains(cookie.domain()))
            bytes += 2 * cookie.domain().size() + BoundedCookieJar::DomainCost;
        domains.insert(cookie.domain());
    }
    return bytes;
}

// A cookie "large" for `site` that takes `bytes` of the jar's room (with a
// new record for the site's domain, or in the one it has), in "Set-Cookie"
// form: a long path makes up its size, and sends it only to the address
// that pathFor() gives.
enum class Record { New, Kept };
QByteArray cookieTaking(int bytes, const QUrl &site, Record record = Record::New)
{
    const int textBytes = 2 * site.host().size();
    int fixedBytes = int(qstrlen("largev")) + textBytes + 2 * 1 + BoundedCookieJar::CookieCost;
    if (record == Record::New)
        fixedBytes += textBytes + BoundedCookieJar::DomainCost;
    return "large=v; Path=/" + QByteArray((bytes - fixedBytes + 1) / 2, 'p');
}

QUrl pathFor(const QUrl &site, const QByteArray &cookie)
{
    QUrl url = site;
    url.setPath(QString::fromLatin1(cookie.mid(cookie.indexOf("Path=") + 5)));
    return url;
}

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

// The new site files one cookie first; flood sites then fill the jar as far
// as they can while that first cookie still fits.
void fileEarlyCookieThenFillTheJar(InspectedJar &jar)
{
    jar.setCookiesFromUrl(parsed({"early=1; Path=/"}), NewSite);
    fileFlood(jar, 1);
    const int siteBytes = keptBytes(jar.allCookies()) - keptBytes(jar.cookiesForUrl(NewSite));
    const int sites = (BoundedCookieJar::MaxTotalBytes - keptBytes(jar.allCookies())) / siteBytes + 1;
    fileFlood(jar, sites);
}

// The answers of one scene: each site and the "Set-Cookie" lines it sends.
using Answers = QVector<QPair<QUrl, QByteArrayList>>;

// 40 logins led through hosts of 100 labels, each answer setting one
// cookie for every domain above its host, as a hostile network would.
Answers deepLogins(int logins)
{
    Answers answers;
    for (int login = 0; login < logins; ++login) {
        const QString host = QStringLiteral("a.").repeated(97) + QStringLiteral("u%1p.ostrel.localhost").arg(login);
        QByteArrayList cookies;
        for (int dot = host.indexOf(QLatin1Char('.')); dot >= 0; dot = host.indexOf(QLatin1Char('.'), dot + 1))
            cookies.append("z=1; Path=/; Domain=" + host.mid(dot + 1).toLatin1());
        answers.append({QUrl(QStringLiteral("http://%1/").arg(host)), cookies});
    }
    return answers;
}

void fileAll(BoundedCookieJar &jar, const Answers &answers)
{
    for (const auto &answer : answers)
        jar.setCookiesFromUrl(parsed(answer.second), answer.first);
}

} // namespace

Q_DECLARE_METATYPE(Answers)

// What the jar keeps of the cookies that answers set, and sends back.
class TestBoundedCookieJar : public QObject
{
    Q_OBJECT

private slots:
    void cookiesSentToOneHostStayWithinTheBound_data();
    void cookiesSentToOneHostStayWithinTheBound();
    void everyHostStaysWithinTheBound_data();
    void everyHostStaysWithinTheBound();
    void fullJarMakesRoomForNewCookies_data();
    void fullJarMakesRoomForNewCookies();
    void portalSessionSurvivesAFlood_data();
    void portalSessionSurvivesAFlood();
    void siteFiledAgainMakesRoomLast();
    void siteFiledLongestAgoKeepsItsCookiesWhenItFilesMore();
    void answerKeepsADomainItDroppedAndFilesAgain();
    void cookieTooLargeForTheWholeJarDropsNothing();
    void keptMemoryStaysWithinTheBound_data();
    void keptMemoryStaysWithinTheBound();
    void everyDomainThePublicCallsAcceptIsKeptAndDeleted_data();
    void everyDomainThePublicCallsAcceptIsKeptAndDeleted();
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

    InspectedJar jar(Portal.host());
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

void TestBoundedCookieJar::everyHostStaysWithinTheBound_data()
{
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<QUrl>("checkedSite");
    QTest::addColumn<QByteArrayList>("sentToIt");
    QTest::addColumn<QByteArray>("refused");

    const QUrl below(QStringLiteral("http://a.b.ostrel.localhost/"));
    const QUrl middle(QStringLiteral("http://b.ostrel.localhost/"));
    // Its name ends as the middle one's does, without being below it.
    const QUrl neighbour(QStringLiteral("http://x-b.ostrel.localhost/"));
    const QByteArray portalDomain = "Path=/; Domain=" + Portal.host().toLatin1();
    const QByteArray wholeDomain = "Path=/; Domain=ostrel.localhost";

    QTest::newRow("the portal's host-only cookie, then its domain cookie")
        << Answers{{Portal, {cookieOf("own", 3000)}}, {Portal, {cookieOf("wide", 2000, portalDomain)}}} << Portal
        << QByteArrayList{"own"} << QByteArray("wide");
    QTest::newRow("the portal's domain cookie, then its host-only cookie")
        << Answers{{Portal, {cookieOf("wide", 2000, portalDomain)}}, {Portal, {cookieOf("own", 3000)}}} << Portal
        << QByteArrayList{"wide"} << QByteArray("own");
    QTest::newRow("a host that dropped its own cookie keeps its domain cookie's bytes")
        << Answers{{middle, {cookieOf("own", 3000), cookieOf("mine", 500, "Path=/; Domain=b.ostrel.localhost")}},
                   {middle, {"own=; Path=/; Max-Age=0"}},
                   {ProbeSite, {cookieOf("wide", 3700, wholeDomain)}}}
        << middle << QByteArrayList{"mine"} << QByteArray("wide");
    QTest::newRow("a host that dropped its domain cookie keeps its own cookie's bytes")
        << Answers{{middle, {cookieOf("own", 3000), cookieOf("mine", 500, "Path=/; Domain=b.ostrel.localhost")}},
                   {middle, {"mine=; Path=/; Domain=b.ostrel.localhost; Max-Age=0"}},
                   {ProbeSite, {cookieOf("wide", 1200, wholeDomain)}}}
        << middle << QByteArrayList{"own"} << QByteArray("wide");
    QTest::newRow("a domain cookie above a host whose neighbour's name ends as its parent's")
        << Answers{{middle, {cookieOf("deep", 2000, "Path=/; Domain=b.ostrel.localhost")}},
                   {below, {cookieOf("mine", 1500)}},
                   {neighbour, {cookieOf("other", 50)}},
                   {ProbeSite, {cookieOf("wide", 1000, wholeDomain)}}}
        << below << QByteArrayList{"deep", "mine"} << QByteArray("wide");
    QTest::newRow("a domain cookie above hosts of 100 labels")
        << deepLogins(3) + Answers{{ProbeSite, {cookieOf("wide", 4000, wholeDomain)}}}
        << deepLogins(3).constLast().first << QByteArrayList{"z"} << QByteArray("wide");
}

void TestBoundedCookieJar::everyHostStaysWithinTheBound()
{
    QFETCH(Answers, answers);
    QFETCH(QUrl, checkedSite);
    QFETCH(QByteArrayList, sentToIt);
    QFETCH(QByteArray, refused);

    InspectedJar jar(Portal.host());
    fileAll(jar, answers);

    const QByteArrayList sent = namesSentTo(jar, checkedSite);
    for (const QByteArray &name : sentToIt)
        QVERIFY2(sent.contains(name), name.constData());
    QVERIFY(!sent.contains(refused));
    for (const auto &answer : answers) {
        const int sentBytes = headerBytes(jar.cookiesForUrl(answer.first));
        QVERIFY2(sentBytes <= BoundedCookieJar::MaxBytes, qPrintable(answer.first.host()));
    }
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

    const int kept = keptBytes(jar.allCookies());
    QVERIFY2(kept <= BoundedCookieJar::MaxTotalBytes, qPrintable(QString::number(kept)));
    QCOMPARE(namesSentTo(jar, lastSite), sentToTheLastSite);
    QCOMPARE(namesSentTo(jar, Portal).contains("JSESSIONID"), true);
    // The hosts filed longest ago made room; the last one keeps its 4 KiB.
    QCOMPARE(namesSentTo(jar, floodSite(0)), QByteArrayList());
    QCOMPARE(namesSentTo(jar, floodSite(FloodSites - 1)), KeptOfASite);
}

void TestBoundedCookieJar::portalSessionSurvivesAFlood_data()
{
    QTest::addColumn<QByteArray>("session");

    QTest::newRow("for the portal's host") << Session;
    QTest::newRow("for the portal's whole domain") << Session + "; Domain=" + Portal.host().toLatin1();
}

void TestBoundedCookieJar::portalSessionSurvivesAFlood()
{
    QFETCH(QByteArray, session);

    InspectedJar jar(Portal.host());
    jar.setCookiesFromUrl(parsed({session}), Portal);
    fileFlood(jar);
    jar.setCookiesFromUrl(parsed({cookieOf("a", 4000)}), NewSite);

    QCOMPARE(namesSentTo(jar, Portal), QByteArrayList{"JSESSIONID"});
    QCOMPARE(namesSentTo(jar, floodSite(0)), QByteArrayList());
}

void TestBoundedCookieJar::siteFiledAgainMakesRoomLast()
{
    InspectedJar jar(Portal.host());
    fileFlood(jar);
    int oldestKept = 0;
    while (oldestKept < FloodSites && namesSentTo(jar, floodSite(oldestKept)).isEmpty())
        ++oldestKept;
    QVERIFY2(oldestKept + 1 < FloodSites, "the flood left fewer than two sites");
    jar.setCookiesFromUrl(parsed({cookieOf("c0", 1000)}), floodSite(oldestKept));

    // One byte more than the room left: one site makes room.
    const QByteArray large = cookieTaking(BoundedCookieJar::MaxTotalBytes - keptBytes(jar.allCookies()) + 1, NewSite);
    jar.setCookiesFromUrl(parsed({large}), NewSite);

    QCOMPARE(namesSentTo(jar, pathFor(NewSite, large)), QByteArrayList{"large"});
    QCOMPARE(namesSentTo(jar, floodSite(oldestKept)), KeptOfASite);
    QCOMPARE(namesSentTo(jar, floodSite(oldestKept + 1)), QByteArrayList());
    QCOMPARE(namesSentTo(jar, floodSite(oldestKept + 2)), KeptOfASite);
}

void TestBoundedCookieJar::siteFiledLongestAgoKeepsItsCookiesWhenItFilesMore()
{
    InspectedJar jar(Portal.host());
    fileEarlyCookieThenFillTheJar(jar);
    QCOMPARE(namesSentTo(jar, NewSite), QByteArrayList{"early"});

    const QByteArray more =
        cookieTaking(BoundedCookieJar::MaxTotalBytes - keptBytes(jar.allCookies()) + 1, NewSite, Record::Kept)
            .replace("large=", "more=");
    jar.setCookiesFromUrl(parsed({more}), NewSite);

    QCOMPARE(namesSentTo(jar, pathFor(NewSite, more)), (QByteArrayList{"early", "more"}));
    QCOMPARE(namesSentTo(jar, floodSite(0)), QByteArrayList());
    QCOMPARE(namesSentTo(jar, floodSite(1)), KeptOfASite);
}

// The first cookie of an answer makes room by dropping the host-only
// cookies of the site that answers; its next cookie is for that site.
void TestBoundedCookieJar::answerKeepsADomainItDroppedAndFilesAgain()
{
    InspectedJar jar(Portal.host());
    fileEarlyCookieThenFillTheJar(jar);
    QCOMPARE(namesSentTo(jar, NewSite), QByteArrayList{"early"});

    const QUrl domainSite(QStringLiteral("http://ostrel.localhost/"));
    const QByteArray wide = cookieTaking(BoundedCookieJar::MaxTotalBytes - keptBytes(jar.allCookies()) + 1, domainSite)
                                .replace("; Path=", "; Domain=" + domainSite.host().toLatin1() + "; Path=");
    jar.setCookiesFromUrl(parsed({wide, "early=2; Path=/"}), NewSite);

    QCOMPARE(namesSentTo(jar, pathFor(NewSite, wide)), (QByteArrayList{"early", "large"}));
    QCOMPARE(jar.cookiesForUrl(NewSite).value(0).value(), QByteArray("2"));
    // Filed again, the site's cookie made room in turn.
    QCOMPARE(namesSentTo(jar, floodSite(0)), QByteArrayList());
    QCOMPARE(namesSentTo(jar, floodSite(1)), KeptOfASite);
}

void TestBoundedCookieJar::cookieTooLargeForTheWholeJarDropsNothing()
{
    InspectedJar jar(Portal.host());
    fileFlood(jar);
    const QList<QNetworkCookie> before = jar.allCookies();

    const QByteArray huge = cookieTaking(BoundedCookieJar::MaxTotalBytes + 1, NewSite);
    jar.setCookiesFromUrl(parsed({huge}), NewSite);

    QCOMPARE(namesSentTo(jar, pathFor(NewSite, huge)), QByteArrayList());
    QCOMPARE(jar.allCookies(), before);
}

void TestBoundedCookieJar::keptMemoryStaysWithinTheBound_data()
{
    QTest::addColumn<Answers>("answers");

    Answers longPaths;
    Answers manyHosts;
    for (int site = 0; site < 100; ++site) {
        longPaths.append({floodSite(site), {"a=1; Path=/" + QByteArray(2000, 'p')}});
        manyHosts.append({floodSite(site), {"a=1; Path=/", "b=2; Path=/"}});
    }
    QTest::newRow("long paths") << longPaths;
    QTest::newRow("small cookies of many hosts") << manyHosts;
    QTest::newRow("hostile logins through hosts of 100 labels") << deepLogins(40);
}

void TestBoundedCookieJar::keptMemoryStaysWithinTheBound()
{
    QFETCH(Answers, answers);

    InspectedJar jar(Portal.host());
    fileAll(jar, answers);

    const int kept = keptBytes(jar.allCookies());
    QVERIFY2(kept <= BoundedCookieJar::MaxTotalBytes, qPrintable(QString::number(kept)));
    // Room was made for the last answer.
    QUrl lastSite = answers.constLast().first;
    lastSite.setPath(QLatin1Char('/') + QString(2000, QLatin1Char('p')));
    QVERIFY(!jar.cookiesForUrl(lastSite).isEmpty());
}

// Each odd domain beside the other form of its name, or of its name less a
// dot: that one comes and goes while the odd one is kept.
void TestBoundedCookieJar::everyDomainThePublicCallsAcceptIsKeptAndDeleted_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("besideIt");

    QTest::newRow("two leading dots") << QStringLiteral("..ostrel.localhost") << QStringLiteral(".ostrel.localhost");
    QTest::newRow("a dot alone") << QStringLiteral(".") << QString();
    QTest::newRow("empty") << QString() << QStringLiteral(".");
    QTest::newRow("a trailing dot") << QStringLiteral(".ostrel.localhost.") << QStringLiteral("ostrel.localhost.");
    QTest::newRow("an address") << QStringLiteral("127.0.0.1") << QStringLiteral(".127.0.0.1");
}

void TestBoundedCookieJar::everyDomainThePublicCallsAcceptIsKeptAndDeleted()
{
    QFETCH(QString, domain);
    QFETCH(QString, besideIt);

    InspectedJar jar(Portal.host());
    jar.setCookiesFromUrl(parsed({Session}), Portal);
    const auto cookieFor = [](const QString &domain) {
        QNetworkCookie cookie("odd", "1");
        cookie.setDomain(domain);
        cookie.setPath(QStringLiteral("/"));
        return cookie;
    };

    QVERIFY(jar.insertCookie(cookieFor(besideIt)));
    QVERIFY(jar.insertCookie(cookieFor(domain)));
    QVERIFY(jar.allCookies().contains(cookieFor(domain)));
    QVERIFY(jar.deleteCookie(cookieFor(besideIt)));
    QVERIFY(jar.deleteCookie(cookieFor(domain)));

    QCOMPARE(jar.allCookies().size(), 1);
    QCOMPARE(namesSentTo(jar, Portal), QByteArrayList{"JSESSIONID"});
}

QTEST_MAIN(TestBoundedCookieJar)
#include "tst_boundedcookiejar.moc"
