#include "AnswerBody.h"
#include "BoundedCookieJar.h"
#include "GzipBody.h"
#include "PeakMemory.h"
#include "PortalScene.h"
#include "SettingsKeys.h"
#include "WatchedFifo.h"

#include <QImage>

#include <QtTest>

#include <algorithm>

namespace Keys = PortalSettingsKeys;

namespace {

// A refused login would make the next one probe again; these tests look at
// what one probe leaves, so the portal accepts.
const QByteArray Accepted = R"({"resultCode":0})";

// What the "Error" box says when the probe ends without the portal's page.
const QString PortalPageNotFound = QStringLiteral(
    "The portal's login page was not found: this computer may be online already, or not on the campus network.");

// A cookie of `size` bytes in "Set-Cookie" form, named c<number>.
QByteArray cookieOf(int number, int size)
{
    const QByteArray start = "c" + QByteArray::number(number) + "=";
    const QByteArray end = "; Path=/";
    return start + QByteArray(size - start.size() - end.size(), 'v') + end;
}

// Its "name=value", as a request carries it.
QByteArray sentForm(const QByteArray &setCookie)
{
    return setCookie.left(setCookie.indexOf(';'));
}

// The cookies a request carried, sorted: the jar's order is not ours.
QByteArrayList sentCookies(const RecordedRequest &request)
{
    QByteArrayList cookies = request.header("Cookie").split(';');
    for (QByteArray &cookie : cookies)
        cookie = cookie.trimmed();
    cookies.removeAll(QByteArray());
    std::sort(cookies.begin(), cookies.end());
    return cookies;
}

// Queues the probe site's answers in order; "{base}" in a header stands for
// the simulated portal's address, which is known only once the scene is set.
void enqueueProbeAnswers(PortalScene &scene, const QList<ScriptedAnswer> &answers)
{
    for (ScriptedAnswer answer : answers) {
        for (auto &header : answer.headers)
            header.second.replace("{base}", scene.portal.baseUrl().toEncoded());
        scene.portal.enqueue(PortalPaths::Probe, answer);
    }
}

} // namespace

// The probe that learns the portal's cookie and addresses before a login, and
// what the client keeps of it across restarts.
class TestPortalProbe : public QObject
{
    Q_OBJECT

private slots:
    void firstLoginProbesThroughTwoRedirects();
    void storedStateIsLoadedAtStart();
    void cookiesAreFiledForThePortal_data();
    void cookiesAreFiledForThePortal();
    void cookiesOfLaterAnswersStayWithinTheBound_data();
    void cookiesOfLaterAnswersStayWithinTheBound();
    void cookiesOfAFailedAnswerStayWithinTheBound();
    void onlyACompleteStoreIsLoaded();
    void scrapesTheLastTwoInputElements_data();
    void scrapesTheLastTwoInputElements();
    void failedGetEndsTheProbe_data();
    void failedGetEndsTheProbe();
    void probeWithoutThePortalsPageSaysSo_data();
    void probeWithoutThePortalsPageSaysSo();
    void earlyPageLogsIn_data();
    void earlyPageLogsIn();
    void probeThatCannotWaitLeavesThePageToItsReplies();
    void errorBoxShowsTheFailureAsPlainText_data();
    void errorBoxShowsTheFailureAsPlainText();
    void followsOnlyWebAddresses_data();
    void followsOnlyWebAddresses();
    void silentAnswerEndsTheProbe();
    void oversizedOrBrokenAnswerEndsTheProbe_data();
    void oversizedOrBrokenAnswerEndsTheProbe();
    void dribblingAnswerEndsTheProbeAtItsDeadline_data();
    void dribblingAnswerEndsTheProbeAtItsDeadline();
    void repliesAreDroppedInStateD();
};

void TestPortalProbe::firstLoginProbesThroughTwoRedirects()
{
    PortalScene scene;
    scene.scriptProbe("10.0.0.7", "0a1b2c3d");
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    const QList<RecordedRequest> gets = scene.probeRequests();
    QCOMPARE(gets.size(), 3);
    QCOMPARE(gets.at(0).path, QByteArray(PortalPaths::Probe));
    QCOMPARE(gets.at(1).path, QByteArray(PortalPaths::Redirect));
    QCOMPARE(gets.at(2).path, QByteArray(PortalPaths::Page));

    QCOMPARE(scene.stored(Keys::cookie).toByteArray(), QByteArray(PortalScene::SessionCookie));
    QCOMPARE(scene.stored(Keys::braAddress).toString(), QStringLiteral("0a1b2c3d"));
    QCOMPARE(scene.stored(Keys::userIntranetAddress).toString(), QStringLiteral("10.0.0.7"));
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), true);

    // The cookie is filed for the portal, so the login post carries it.
    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Login);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.at(0).header("Cookie"), QByteArray("JSESSIONID=0123ABCD"));
    QVERIFY(posts.at(0).body.endsWith("&brasAddress=0a1b2c3d&userIntranetAddress=10.0.0.7"));
    QVERIFY(scene.errorBoxes.boxes().isEmpty());

    // The next start knows the portal: no probe, and the cookie goes out.
    scene.settings.reopen();
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    scene.startClient()->login(QStringLiteral("student"), QStringLiteral("secret"));
    QCOMPARE(scene.probeRequests().size(), 3);
    QCOMPARE(scene.portal.requestsTo(PortalPaths::Login).size(), 2);
    QCOMPARE(scene.portal.requestsTo(PortalPaths::Login).at(1).header("Cookie"),
             QByteArray("JSESSIONID=0123ABCD"));
}

void TestPortalProbe::storedStateIsLoadedAtStart()
{
    PortalScene scene({{Keys::hascookie, true},
                       {Keys::logstate, false},
                       {Keys::braAddress, "0a1b2c3d"},
                       {Keys::userIntranetAddress, "10.0.0.7"},
                       {Keys::cookie, QByteArray("JSESSIONID=0123ABCD; Path=/\nrealm=quor; Path=/")}});
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    QVERIFY(scene.probeRequests().isEmpty());
    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Login);
    QCOMPARE(posts.size(), 1);
    const QByteArray cookies = posts.at(0).header("Cookie");
    QVERIFY2(cookies.contains("JSESSIONID=0123ABCD") && cookies.contains("realm=quor"), cookies);
    QVERIFY(posts.at(0).body.endsWith("&brasAddress=0a1b2c3d&userIntranetAddress=10.0.0.7"));
}

void TestPortalProbe::cookiesAreFiledForThePortal_data()
{
    QTest::addColumn<QByteArrayList>("setCookies"); // on the probe site's answer
    QTest::addColumn<QByteArray>("storedCookie");
    QTest::addColumn<QByteArrayList>("postCookies");

    QTest::newRow("one cookie") << QByteArrayList{PortalScene::SessionCookie}
                                << QByteArray(PortalScene::SessionCookie) << QByteArrayList{"JSESSIONID=0123ABCD"};
    QTest::newRow("two Set-Cookie headers in one answer")
        << QByteArrayList{PortalScene::SessionCookie, "realm=quor; Path=/portalNat444"}
        << QByteArray("JSESSIONID=0123ABCD; Path=/\nrealm=quor; Path=/portalNat444")
        << QByteArrayList{"JSESSIONID=0123ABCD", "realm=quor"};

    // One answer can't fill the store, nor every later request's Cookie
    // header: whole cookies are kept while they fit in 4 KiB.
    QByteArrayList large;
    for (int i = 0; i < 40; ++i)
        large.append(cookieOf(i, 3 * 1024));
    QTest::newRow("40 cookies of 3 KiB keep the first")
        << large << large.at(0) << QByteArrayList{large.at(0).left(large.at(0).indexOf(';'))};
    QByteArrayList small;
    for (int i = 0; i < 100; ++i)
        small.append(cookieOf(i, 64));
    QByteArrayList keptSmall; // 63 lines of 64 bytes and their line feeds fit in 4,096
    for (int i = 0; i < 63; ++i)
        keptSmall.append(small.at(i).left(small.at(i).indexOf(';')));
    std::sort(keptSmall.begin(), keptSmall.end());
    QTest::newRow("100 cookies of 64 bytes keep 63") << small << small.mid(0, 63).join('\n') << keptSmall;
    QTest::newRow("one cookie beyond the bound is dropped")
        << QByteArrayList{cookieOf(0, 5000)} << QByteArray() << QByteArrayList();
}

void TestPortalProbe::cookiesAreFiledForThePortal()
{
    QFETCH(QByteArrayList, setCookies);
    QFETCH(QByteArray, storedCookie);
    QFETCH(QByteArrayList, postCookies);

    // The outside site that the portal intercepts is another host than the
    // portal; what it sets belongs to the portal all the same.
    PortalScene scene;
    PortalSimulator probeSite;
    QVERIFY(probeSite.listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    ScriptedAnswer intercepted = ScriptedAnswer::redirect(scene.portal.url(PortalPaths::Redirect).toEncoded());
    for (const QByteArray &cookie : setCookies)
        intercepted.withHeader("Set-Cookie", cookie);
    probeSite.enqueue(PortalPaths::Probe, intercepted);
    scene.portal.enqueue(PortalPaths::Redirect,
                         ScriptedAnswer::redirect(scene.portal.url(PortalPaths::Page).toEncoded()));
    scene.portal.enqueue(PortalPaths::Page, ScriptedAnswer::page(PortalScene::portalPage("10.0.0.7", "0a1b2c3d")));
    scene.portal.setDefault(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    PortalEndpoints endpoints = scene.endpoints();
    endpoints.probeUrl = probeSite.baseUrl();

    NetAccess(scene.settings.store(), endpoints).login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(probeSite.requests().size(), 1);
    QCOMPARE(scene.probeRequests().size(), 2);
    QCOMPARE(scene.stored(Keys::cookie).toByteArray(), storedCookie);

    // The next start files the stored cookies for the portal too.
    scene.settings.reopen();
    NetAccess(scene.settings.store(), endpoints).login(QStringLiteral("student"), QStringLiteral("secret"));

    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Login);
    QCOMPARE(posts.size(), 2);
    QCOMPARE(sentCookies(posts.at(0)), postCookies);
    QCOMPARE(sentCookies(posts.at(1)), postCookies);
    QCOMPARE(probeSite.requests().size(), 1);
    QVERIFY(scene.errorBoxes.boxes().isEmpty());
}

void TestPortalProbe::cookiesOfLaterAnswersStayWithinTheBound_data()
{
    QTest::addColumn<QByteArray>("path"); // of the probe answer that sets them, after the first
    QTest::addColumn<QByteArrayList>("setCookies");
    QTest::addColumn<QByteArrayList>("postCookies");

    const QByteArray session = sentForm(PortalScene::SessionCookie);
    QByteArrayList large;
    for (int i = 0; i < 40; ++i)
        large.append(cookieOf(i, 3 * 1024));
    QTest::newRow("40 cookies of 3 KiB on the second redirect")
        << QByteArray(PortalPaths::Redirect) << large << QByteArrayList{session, sentForm(large.at(0))};
    // 4,054 bytes as sent, beside the session cookie's 21: the new session
    // value fits only in the place of the old one.
    const QByteArray filling = cookieOf(0, 4060);
    QTest::newRow("a new value of a kept cookie takes its place in a full jar")
        << QByteArray(PortalPaths::Page) << QByteArrayList{filling, "JSESSIONID=4567EF0123456789; Path=/"}
        << QByteArrayList{"JSESSIONID=4567EF0123456789", sentForm(filling)};
    // The session cookie takes 21 bytes of the 4,096 as sent ("name=value; "),
    // each of these 58: 70 of them fit. Ten more show the bound; a larger
    // flood would only slow the toolkit, which files Set-Cookie lines in
    // quadratic time.
    QByteArrayList small;
    QByteArrayList keptSmall{session};
    for (int i = 0; i < 80; ++i) {
        small.append(cookieOf(i, 64));
        if (i < 70)
            keptSmall.append(sentForm(small.last()));
    }
    std::sort(keptSmall.begin(), keptSmall.end());
    QTest::newRow("80 cookies of 64 bytes on the page keep the first 70")
        << QByteArray(PortalPaths::Page) << small << keptSmall;
    // Real portals set cookies on their page too.
    QTest::newRow("one small cookie on the page") << QByteArray(PortalPaths::Page)
                                                  << QByteArrayList{"later=1; Path=/"}
                                                  << QByteArrayList{session, "later=1"};
}

void TestPortalProbe::cookiesOfLaterAnswersStayWithinTheBound()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArrayList, setCookies);
    QFETCH(QByteArrayList, postCookies);

    PortalScene scene;
    ScriptedAnswer redirect = ScriptedAnswer::redirect(scene.portal.url(PortalPaths::Page).toEncoded());
    ScriptedAnswer page = ScriptedAnswer::page(PortalScene::portalPage("10.0.0.7", "0a1b2c3d"));
    ScriptedAnswer &later = path == PortalPaths::Redirect ? redirect : page;
    for (const QByteArray &cookie : setCookies)
        later.withHeader("Set-Cookie", cookie);
    scene.portal.enqueue(PortalPaths::Probe,
                         ScriptedAnswer::redirect(scene.portal.url(PortalPaths::Redirect).toEncoded())
                             .withHeader("Set-Cookie", PortalScene::SessionCookie));
    scene.portal.enqueue(PortalPaths::Redirect, redirect);
    scene.portal.enqueue(PortalPaths::Page, page);
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));

    scene.startClient()->login(QStringLiteral("student"), QStringLiteral("secret"));

    QVERIFY2(scene.errorBoxes.boxes().isEmpty(), qPrintable(scene.errorBoxes.texts().join('|')));
    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Login);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(sentCookies(posts.at(0)), postCookies);
    for (const RecordedRequest &request : scene.portal.requests())
        QVERIFY2(request.header("Cookie").size() <= BoundedCookieJar::MaxBytes, request.path.constData());
}

void TestPortalProbe::cookiesOfAFailedAnswerStayWithinTheBound()
{
    // The first answer fails and sets a flood of cookies; the login after it
    // finds the portal as usual.
    PortalScene scene;
    ScriptedAnswer failed = ScriptedAnswer::error(500, "Internal Server Error");
    for (int i = 0; i < 40; ++i)
        failed.withHeader("Set-Cookie", cookieOf(i, 3 * 1024));
    scene.portal.enqueue(PortalPaths::Probe, failed);
    scene.scriptProbe();
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    for (const RecordedRequest &request : scene.portal.requests())
        QVERIFY2(request.header("Cookie").size() <= BoundedCookieJar::MaxBytes, request.path.constData());
    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Login);
    QCOMPARE(posts.size(), 1);
    QVERIFY(sentCookies(posts.at(0)).contains(sentForm(PortalScene::SessionCookie)));
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QCOMPARE(scene.loginReplies.size(), 1);
    QVERIFY(client->isLoggedIn());
}

void TestPortalProbe::onlyACompleteStoreIsLoaded()
{
    // Addresses left behind by an accepted logout are not trusted.
    PortalScene scene({{Keys::hascookie, false},
                       {Keys::braAddress, "0a1b2c3d"},
                       {Keys::userIntranetAddress, "10.0.0.7"},
                       {Keys::cookie, QByteArray("JSESSIONID=stale")}});
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::json(R"({"resultCode":0})"));
    NetAccess *client = scene.startClient();
    QVERIFY(!client->isLoggedIn());

    client->logout();

    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Logout);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.at(0).body, QByteArray("brasAddress=&userIntranetAddress="));
    QCOMPARE(posts.at(0).header("Cookie"), QByteArray());
    // In this state the answer is taken for a probe reply: no signal.
    QVERIFY(scene.logoutReplies.isEmpty());
}

void TestPortalProbe::scrapesTheLastTwoInputElements_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("accessServer");
    QTest::addColumn<QString>("intranetAddress");
    QTest::addColumn<bool>("hascookie");

    QTest::newRow("usual page") << PortalScene::portalPage("10.0.0.7", "0a1b2c3d") << "0a1b2c3d" << "10.0.0.7"
                                << true;
    QTest::newRow("upper-case access server does not match")
        << PortalScene::portalPage("10.0.0.7", "0A1B2C3D") << "" << "10.0.0.7" << true;
    QTest::newRow("long hex run gives its first eight digits")
        << PortalScene::portalPage("10.0.0.7", "0123456789ab") << "01234567" << "10.0.0.7" << true;
    QTest::newRow("unquoted value loses the byte before the slash")
        << QByteArray("<html><input value=10.0.0.17/><input value=\"0a1b2c3d\"/></html>") << "0a1b2c3d"
        << "10.0.0.1" << true;
    // The word in the script is the last occurrence, the access server's
    // element the one before it.
    QTest::newRow("word input in a script after the elements")
        << QByteArray("<html><input value=\"10.0.0.7\"/><input value=\"0a1b2c3d\"/>"
                      "<script>var input = 'cafebabe';</script></html>")
        << "cafebabe" << "" << true;
    QTest::newRow("elements without a match still count")
        << PortalScene::portalPage("none", "none") << "" << "" << true;
    QTest::newRow("upper-case html tag is no page")
        << QByteArray("<HTML><input value=\"10.0.0.7\"/><input value=\"0a1b2c3d\"/></HTML>") << "" << "" << false;
    QTest::newRow("html tag with attributes is no page")
        << QByteArray("<html lang=\"zh\"><input value=\"10.0.0.7\"/><input value=\"0a1b2c3d\"/></html>") << ""
        << "" << false;
    QTest::newRow("one element gives only the access server")
        << QByteArray("<html><input value=\"0a1b2c3d\"/></html>") << "0a1b2c3d" << "" << false;
}

void TestPortalProbe::scrapesTheLastTwoInputElements()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, accessServer);
    QFETCH(QString, intranetAddress);
    QFETCH(bool, hascookie);

    // The page arrives at once; once it has given the addresses no further
    // GET goes out, and the login posts with what was scraped.
    PortalScene scene;
    scene.portal.setDefault(PortalPaths::Probe, ScriptedAnswer::page(page));
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    scene.startClient()->login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(scene.stored(Keys::braAddress).toString(), accessServer);
    QCOMPARE(scene.stored(Keys::userIntranetAddress).toString(), intranetAddress);
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), hascookie);
    QCOMPARE(scene.portal.requestsTo(PortalPaths::Login).size(), hascookie ? 1 : 0);
    if (hascookie) {
        QCOMPARE(scene.probeRequests().size(), 1);
        const QByteArray form = scene.portal.requestsTo(PortalPaths::Login).at(0).body;
        QVERIFY(form.endsWith("&brasAddress=" + accessServer.toLatin1()
                              + "&userIntranetAddress=" + intranetAddress.toLatin1()));
    }
}

void TestPortalProbe::failedGetEndsTheProbe_data()
{
    QTest::addColumn<QList<ScriptedAnswer>>("answers"); // to the probe site, in order
    QTest::addColumn<bool>("refusedConnection");
    QTest::addColumn<int>("getsSent");
    QTest::addColumn<QString>("errorText");

    const ScriptedAnswer withCookie = ScriptedAnswer::redirect("{base}/").withHeader("Set-Cookie", "a=1");
    QTest::newRow("connection refused") << QList<ScriptedAnswer>{} << true << 0 << "Connection refused";
    QTest::newRow("404 on the first GET")
        << QList<ScriptedAnswer>{ScriptedAnswer::error(404, "Not Found")} << false << 1 << "Not Found";
    QTest::newRow("404 on the second GET")
        << QList<ScriptedAnswer>{ScriptedAnswer::redirect("{base}/missing").withHeader("Set-Cookie", "a=1")}
        << false << 2 << "Not Found";
    QTest::newRow("404 on the third GET") << QList<ScriptedAnswer>{withCookie, ScriptedAnswer::redirect("{base}/")}
                                          << false << 3 << "Not Found";
}

void TestPortalProbe::failedGetEndsTheProbe()
{
    QFETCH(QList<ScriptedAnswer>, answers);
    QFETCH(bool, refusedConnection);
    QFETCH(int, getsSent);
    QFETCH(QString, errorText);

    PortalScene scene;
    enqueueProbeAnswers(scene, answers);
    PortalEndpoints endpoints = scene.endpoints();
    if (refusedConnection)
        endpoints.probeUrl.setPort(PortalSimulator::closedPort());
    NetAccess client(scene.settings.store(), endpoints);
    bool replied = false;
    connect(&client, &NetAccess::replyLogin, this, [&replied] { replied = true; });

    client.login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(scene.probeRequests().size(), getsSent);
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QCOMPARE(scene.errorBoxes.boxes().at(0).title, QStringLiteral("Error"));
    QVERIFY2(scene.errorBoxes.boxes().at(0).text.contains(errorText), qPrintable(scene.errorBoxes.texts().join('|')));
    QVERIFY(scene.portal.requestsTo(PortalPaths::Login).isEmpty());
    QVERIFY(!replied);
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), false);
    // What a reply before the failure stored stays stored.
    if (!answers.isEmpty() && answers.at(0).status == 302)
        QCOMPARE(scene.stored(Keys::cookie).toByteArray(), QByteArray("a=1"));
}

// The three GETs go to the outside page and then where its answers lead; when
// that is not the portal's page, the login says so and posts nothing.
void TestPortalProbe::probeWithoutThePortalsPageSaysSo_data()
{
    QTest::addColumn<QList<ScriptedAnswer>>("answers"); // to the probe site, in order; {base} is its address
    QTest::addColumn<int>("getsSent");

    const ScriptedAnswer redirect = ScriptedAnswer::redirect("{base}/");
    ScriptedAnswer withCookie = redirect;
    withCookie.withHeader("Set-Cookie", "a=1");
    QTest::newRow("four redirects") << QList<ScriptedAnswer>{withCookie, redirect, redirect, redirect} << 3;
    // Online already, or at home: the outside site answers for itself.
    const ScriptedAnswer outsidePage =
        ScriptedAnswer::page("<html><head><title>Velmora University</title></head><body>Welcome</body></html>")
            .withHeader("Set-Cookie", "a=1");
    QTest::newRow("the outside page, without Location") << QList<ScriptedAnswer>{outsidePage} << 1;
    QTest::newRow("the outside page after a redirect") << QList<ScriptedAnswer>{withCookie, outsidePage} << 2;
    // One "input" is not the portal's page.
    QTest::newRow("the outside page with a search box")
        << QList<ScriptedAnswer>{ScriptedAnswer::page("<html><body><form><input name=\"q\"/></form></body></html>")
                                     .withHeader("Set-Cookie", "a=1")}
        << 1;
    QTest::newRow("redirect without Location")
        << QList<ScriptedAnswer>{ScriptedAnswer::redirect(QByteArray()).withHeader("Set-Cookie", "a=1")} << 1;
    QTest::newRow("redirect with an empty Location")
        << QList<ScriptedAnswer>{ScriptedAnswer::redirect("").withHeader("Set-Cookie", "a=1")} << 1;
    QTest::newRow("relative Location")
        << QList<ScriptedAnswer>{ScriptedAnswer::redirect("/redirect").withHeader("Set-Cookie", "a=1")} << 1;
}

void TestPortalProbe::probeWithoutThePortalsPageSaysSo()
{
    QFETCH(QList<ScriptedAnswer>, answers);
    QFETCH(int, getsSent);

    PortalScene scene;
    enqueueProbeAnswers(scene, answers);
    scene.portal.setDefault(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(scene.probeRequests().size(), getsSent);
    QCOMPARE(scene.errorBoxes.texts(), QStringList{PortalPageNotFound});
    const ErrorBoxWatcher::Box box = scene.errorBoxes.boxes().at(0);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(scene.portal.requestsTo(PortalPaths::Login).isEmpty());
    QVERIFY(scene.loginReplies.isEmpty());
    QVERIFY(!client->isLoggedIn());
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), false);
    // What the replies set stays, as after a failure.
    QCOMPARE(scene.stored(Keys::cookie).toByteArray(), QByteArray("a=1"));
}

// The portal may give its page before the third GET, with a Location or
// without: the probe ends there and the login posts what the page gave.
void TestPortalProbe::earlyPageLogsIn_data()
{
    QTest::addColumn<QList<ScriptedAnswer>>("answers"); // to the probe site, in order; {base} is its address
    QTest::addColumn<int>("getsSent");

    const ScriptedAnswer page = ScriptedAnswer::page(PortalScene::portalPage("10.0.0.7", "0a1b2c3d"));
    ScriptedAnswer pageWithLocation = page;
    pageWithLocation.withHeader("Location", "{base}/");
    const ScriptedAnswer redirect = ScriptedAnswer::redirect("{base}/");
    QTest::newRow("with the first reply, without Location") << QList<ScriptedAnswer>{page} << 1;
    QTest::newRow("with the first reply, with a Location") << QList<ScriptedAnswer>{pageWithLocation} << 1;
    QTest::newRow("with the second reply, without Location") << QList<ScriptedAnswer>{redirect, page} << 2;
    QTest::newRow("with the second reply, with a Location")
        << QList<ScriptedAnswer>{redirect, pageWithLocation} << 2;
}

void TestPortalProbe::earlyPageLogsIn()
{
    QFETCH(QList<ScriptedAnswer>, answers);
    QFETCH(int, getsSent);

    PortalScene scene;
    enqueueProbeAnswers(scene, answers);
    // Whatever GET might follow gets a page that a login would not take.
    scene.portal.setDefault(PortalPaths::Probe, ScriptedAnswer::json(R"({"resultCode":1,"resultDescribe":"x"})"));
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    QVERIFY2(scene.errorBoxes.boxes().isEmpty(), qPrintable(scene.errorBoxes.texts().join('|')));
    QCOMPARE(scene.probeRequests().size(), getsSent);
    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Login);
    QCOMPARE(posts.size(), 1);
    QVERIFY(posts.at(0).body.endsWith("&brasAddress=0a1b2c3d&userIntranetAddress=10.0.0.7"));
    QCOMPARE(scene.loginReplies.size(), 1);
    QCOMPARE(scene.loginReplies.at(0).resultCode, 0);
    QVERIFY(client->isLoggedIn());
}

void TestPortalProbe::probeThatCannotWaitLeavesThePageToItsReplies()
{
    // A logout waits for its answer when a login starts: the login's probe
    // cannot wait, so its GETs all go out at once and their replies come
    // after it has returned. Until then nothing says the page is missing.
    PortalScene scene;
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::held(ScriptedAnswer::json(Accepted)));
    scene.portal.setDefault(PortalPaths::Probe,
                            ScriptedAnswer::page(PortalScene::portalPage("10.0.0.7", "0a1b2c3d")));
    NetAccess *client = scene.startClient();
    QStringList boxesOnReturn{QStringLiteral("login not started")};
    connect(&scene.portal, &PortalSimulator::requestReceived, this, [&](const RecordedRequest &request) {
        if (request.path != PortalPaths::Logout)
            return;
        client->login(QStringLiteral("student"), QStringLiteral("secret"));
        boxesOnReturn = scene.errorBoxes.texts();
    });

    client->logout();

    QCOMPARE(boxesOnReturn, QStringList());
    // The replies find the page all the same.
    QTRY_COMPARE(scene.stored(Keys::hascookie).toBool(), true);
    QCOMPARE(scene.stored(Keys::braAddress).toString(), QStringLiteral("0a1b2c3d"));
    QTRY_COMPARE(scene.probeRequests().size(), 3);
    QVERIFY2(!scene.errorBoxes.texts().contains(PortalPageNotFound), qPrintable(scene.errorBoxes.texts().join('|')));
}

void TestPortalProbe::errorBoxShowsTheFailureAsPlainText_data()
{
    QTest::addColumn<QByteArray>("reason"); // of the probe site's 404; {fifo} and {picture} stand for local files
    QTest::addColumn<QString>("path");      // of the probe address
    QTest::addColumn<bool>("cut");

    QTest::newRow("image of a FIFO") << QByteArray("<img src=\"{fifo}\">") << "/" << false;
    QTest::newRow("image of a local picture") << QByteArray("<img src=\"{picture}\">") << "/" << false;
    QTest::newRow("link to a local file") << QByteArray("<a href=\"file:///etc/passwd\">details</a>") << "/"
                                          << false;
    QTest::newRow("markup") << QByteArray("<h1>Not <b>Found</b></h1><br><table><tr><td>x</td></tr></table>") << "/"
                            << false;
    QTest::newRow("reason phrase of 1 MiB") << "<p>" + QByteArray(1024 * 1024, 'x') << "/" << true;
    // The address is part of the text: characters beyond the first plane,
    // two places each, fall on the cut at one parity or the other.
    QString astral;
    for (int i = 0; i < 200; ++i)
        astral += QString::fromUcs4(U"\U0001F600");
    QTest::newRow("address beyond the first plane") << QByteArray("Not Found") << "/" + astral << true;
    QTest::newRow("address beyond the first plane, shifted") << QByteArray("Not Found") << "/x" + astral << true;
}

void TestPortalProbe::errorBoxShowsTheFailureAsPlainText()
{
    QFETCH(QByteArray, reason);
    QFETCH(QString, path);
    QFETCH(bool, cut);

    WatchedFifo fifo;
    QVERIFY(fifo.isValid());
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("picture.png"));
    QVERIFY(QImage(16, 16, QImage::Format_RGB32).save(picture));
    reason.replace("{fifo}", fifo.url().toUtf8());
    reason.replace("{picture}", QUrl::fromLocalFile(picture).toEncoded());

    PortalScene scene;
    ScriptedAnswer notFound = ScriptedAnswer::error(404, reason);
    notFound.body = "Not Found";
    scene.portal.setDefault(PortalPaths::Probe, notFound);
    PortalEndpoints endpoints = scene.endpoints();
    endpoints.probeUrl = scene.portal.url(path);
    NetAccess client(scene.settings.store(), endpoints);

    client.login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    const ErrorBoxWatcher::Box box = scene.errorBoxes.boxes().at(0);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!box.hasParent);
    QVERIFY(!fifo.wasOpened());
    QCOMPARE(box.textFormat, Qt::PlainText);
    QVERIFY2(box.text.size() <= 300, qPrintable(QString::number(box.text.size())));
    QVERIFY(box.text.isValidUtf16());
    if (cut) {
        // One place less where the cut would split a character.
        QVERIFY(box.text.size() >= 299);
        QVERIFY(box.text.endsWith(QChar(0x2026)));
    } else {
        QVERIFY2(box.text.contains(QString::fromLatin1(reason)), qPrintable(box.text));
    }
}

void TestPortalProbe::followsOnlyWebAddresses_data()
{
    QTest::addColumn<QByteArray>("location"); // "{page}" stands for a portal page on this computer

    QTest::newRow("local file") << QByteArray("file://{page}");
    QTest::newRow("local file, upper-case scheme") << QByteArray("FILE://{page}");
    QTest::newRow("page inline") << QByteArray("data:text/html,<html><input value=\"10.0.0.7\"/>"
                                               "<input value=\"0a1b2c3d\"/></html>");
    QTest::newRow("program resource") << QByteArray("qrc:/hostile/portal.html");
    QTest::newRow("another protocol") << QByteArray("ftp://127.0.0.1/page.html");
    QTest::newRow("web scheme without host") << QByteArray("http:{page}");
}

void TestPortalProbe::followsOnlyWebAddresses()
{
    QFETCH(QByteArray, location);

    // A page that, read, would give addresses to store and post.
    QTemporaryDir folder;
    QFile page(folder.filePath(QStringLiteral("portal.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write(PortalScene::portalPage("10.0.0.66", "deadbeef"));
    page.close();
    location.replace("{page}", QFile::encodeName(page.fileName()));

    PortalScene scene;
    scene.portal.enqueue(PortalPaths::Probe, ScriptedAnswer::redirect(location).withHeader("Set-Cookie", "a=1"));
    scene.portal.setDefault(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    // The redirect is taken for one without an address: the probe has
    // nothing to follow, reads nothing more and says that the portal's page
    // was not found.
    QCOMPARE(scene.probeRequests().size(), 1);
    QCOMPARE(scene.errorBoxes.texts(), QStringList{PortalPageNotFound});
    QVERIFY(scene.stored(Keys::braAddress).isNull());
    QVERIFY(scene.stored(Keys::userIntranetAddress).isNull());
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), false);
    QVERIFY(scene.portal.requestsTo(PortalPaths::Login).isEmpty());
    QVERIFY(scene.loginReplies.isEmpty());
}

void TestPortalProbe::silentAnswerEndsTheProbe()
{
    // The probe site takes the request and never answers.
    PortalScene scene;
    scene.portal.enqueue(PortalPaths::Probe, ScriptedAnswer::held(ScriptedAnswer::page("<html></html>")));
    PortalEndpoints endpoints = scene.endpoints();
    endpoints.transferTimeoutMs = 200;
    NetAccess client(scene.settings.store(), endpoints);
    // Should the wait not end by itself, the answer comes late, and the
    // checks below fail instead of the test hanging.
    QTimer::singleShot(5000, &scene.portal, &PortalSimulator::releaseHeld);

    client.login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(scene.probeRequests().size(), 1);
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QCOMPARE(scene.errorBoxes.boxes().at(0).title, QStringLiteral("Error"));
    QCOMPARE(scene.errorBoxes.texts().at(0), QStringLiteral("No complete answer within 0.2 seconds."));
    QVERIFY(scene.portal.requestsTo(PortalPaths::Login).isEmpty());
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), false);
}

void TestPortalProbe::oversizedOrBrokenAnswerEndsTheProbe_data()
{
    QTest::addColumn<ScriptedAnswer>("answer"); // of the probe site
    QTest::addColumn<QString>("errorText");     // none: the page is read

    // The addresses come first: read whole, the page would be scraped.
    const QByteArray page = PortalScene::portalPage("10.0.0.7", "0a1b2c3d");
    const QString tooLarge = QStringLiteral("larger than 256 KiB");
    QTest::newRow("gzip bomb") << GzipBody::labelled(ScriptedAnswer::page(GzipBody::bomb(page, qint64(256) << 20)))
                               << tooLarge;
    QTest::newRow("page just past the bound") << ScriptedAnswer::page(page.leftJustified(AnswerBody::MaxBytes + 1))
                                              << tooLarge;
    // Its rest would never come: only abandoning it ends the wait.
    QTest::newRow("unending page past the bound")
        << ScriptedAnswer::unending(ScriptedAnswer::page(page.leftJustified(AnswerBody::MaxBytes + 64 * 1024)))
        << tooLarge;
    QTest::newRow("page just within the bound") << ScriptedAnswer::page(page.leftJustified(AnswerBody::MaxBytes))
                                                << QString();
    QTest::newRow("compressed page within the bound")
        << GzipBody::gzipped(ScriptedAnswer::page(page.leftJustified(AnswerBody::MaxBytes))) << QString();
    // What came of a cut stream holds the addresses all the same.
    const QString unreadable = QStringLiteral("compressed data could not be read");
    const QByteArray gzipPage = GzipBody::of(page.leftJustified(4096));
    QTest::newRow("gzip page cut before its length")
        << GzipBody::labelled(ScriptedAnswer::page(gzipPage.chopped(GzipBody::LengthTrailerBytes))) << unreadable;
    QTest::newRow("gzip page cut at 90%")
        << GzipBody::labelled(ScriptedAnswer::page(gzipPage.left(gzipPage.size() * 9 / 10))) << unreadable;
}

void TestPortalProbe::oversizedOrBrokenAnswerEndsTheProbe()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, errorText);

    PortalScene scene;
    scene.portal.enqueue(PortalPaths::Probe, answer);
    scene.portal.setDefault(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();
    const qint64 peakBefore = peakMemoryKiB();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    // Never more than a few MiB held for it, whatever it inflates to, and
    // abandoned at once, not left to stall until the deadline.
    QCOMPARE(scene.probeRequests().size(), 1);
    const qint64 sinceArrival = scene.probeRequests().at(0).sinceArrival.elapsed();
    QVERIFY2(peakMemoryKiB() - peakBefore < 32 * 1024, qPrintable(QString::number(peakMemoryKiB() - peakBefore)));
    QVERIFY2(sinceArrival < PortalScene::UnreachedDeadlineMs / 4, qPrintable(QString::number(sinceArrival)));
    if (errorText.isNull()) {
        QVERIFY(scene.errorBoxes.boxes().isEmpty());
        QCOMPARE(scene.stored(Keys::braAddress).toString(), QStringLiteral("0a1b2c3d"));
        QCOMPARE(scene.portal.requestsTo(PortalPaths::Login).size(), 1);
        return;
    }
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QCOMPARE(scene.errorBoxes.boxes().at(0).title, QStringLiteral("Error"));
    QVERIFY2(scene.errorBoxes.texts().at(0).contains(errorText), qPrintable(scene.errorBoxes.texts().at(0)));
    QVERIFY(scene.portal.requestsTo(PortalPaths::Login).isEmpty());
    QVERIFY(scene.loginReplies.isEmpty());
    QCOMPARE(scene.settings.store()->allKeys(), QStringList());
}

void TestPortalProbe::dribblingAnswerEndsTheProbeAtItsDeadline_data()
{
    QTest::addColumn<QByteArray>("path"); // whose answer dribbles; the ones before it come at once
    QTest::addColumn<int>("getsSent");

    QTest::newRow("first GET") << QByteArray(PortalPaths::Probe) << 1;
    QTest::newRow("the page after two redirects") << QByteArray(PortalPaths::Page) << 3;
}

void TestPortalProbe::dribblingAnswerEndsTheProbeAtItsDeadline()
{
    QFETCH(QByteArray, path);
    QFETCH(int, getsSent);

    // A byte every 200 ms, never silent for as long as the deadline: the
    // whole page would take a minute.
    constexpr int DeadlineMs = 1000;
    const ScriptedAnswer page =
        ScriptedAnswer::page(PortalScene::portalPage("10.0.0.7", "0a1b2c3d").leftJustified(100));
    PortalScene scene;
    if (path != PortalPaths::Probe) {
        scene.portal.enqueue(PortalPaths::Probe,
                             ScriptedAnswer::redirect(scene.portal.url(PortalPaths::Redirect).toEncoded()));
        scene.portal.enqueue(PortalPaths::Redirect,
                             ScriptedAnswer::redirect(scene.portal.url(PortalPaths::Page).toEncoded()));
    }
    scene.portal.enqueue(path, ScriptedAnswer::dribbled(page, 200));
    PortalEndpoints endpoints = scene.endpoints();
    endpoints.transferTimeoutMs = DeadlineMs;
    NetAccess client(scene.settings.store(), endpoints);

    client.login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(scene.probeRequests().size(), getsSent);
    const qint64 sinceArrival = scene.probeRequests().last().sinceArrival.elapsed();
    QVERIFY2(sinceArrival < DeadlineMs + PortalScene::DeadlineMarginMs, qPrintable(QString::number(sinceArrival)));
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QCOMPARE(scene.errorBoxes.texts().at(0), QStringLiteral("No complete answer within 1 second."));
    QVERIFY(scene.portal.requestsTo(PortalPaths::Login).isEmpty());
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), false);
    QVERIFY(scene.stored(Keys::braAddress).isNull());
}

void TestPortalProbe::repliesAreDroppedInStateD()
{
    // Logged in without known addresses: no transition leads here, but a
    // store can say so. Every reply is dropped, and the login gives up
    // without the portal's page.
    PortalScene scene({{Keys::hascookie, false}, {Keys::logstate, true}});
    scene.portal.setDefault(PortalPaths::Probe,
                            ScriptedAnswer::page(PortalScene::portalPage("10.0.0.7", "0a1b2c3d")));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    const QList<RecordedRequest> gets = scene.probeRequests();
    QCOMPARE(gets.size(), 3);
    for (const RecordedRequest &get : gets)
        QCOMPARE(get.path, QByteArray(PortalPaths::Probe));
    QVERIFY(scene.portal.requestsTo(PortalPaths::Login).isEmpty());
    QVERIFY(scene.loginReplies.isEmpty() && scene.logoutReplies.isEmpty());
    QCOMPARE(scene.errorBoxes.texts(), QStringList{PortalPageNotFound});
    QVERIFY(scene.stored(Keys::braAddress).isNull());
}

QTEST_MAIN(TestPortalProbe)
#include "tst_portalprobe.moc"
