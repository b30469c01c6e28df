/*
 * Drives the client's login and logout against a simulated portal and checks what is posted, how
 * each answer is reported, and what login state the client and its settings store keep. Each test
 * builds a PortalScene, scripts the portal's answers per path with enqueue or setDefault, starts
 * the client, and calls login or logout. The checks expect that call to have finished by the time
 * it returns, unless it was started during another operation's wait. The scene records the
 * requests, the reply signals, the error boxes and the stored values that the checks read. Several
 * tests hook the portal's requestReceived signal to start a logout during a login's wait, to show
 * which answer ends which wait. The data-driven tests share one body for login and logout; a
 * logout flag picks the path and a stored starting state that makes the answer read as that
 * operation's.
 */
#include "AnswerBody.h"
#include "GzipBody.h"
#include "PeakMemory.h"
#include "PortalScene.h"
#include "SettingsKeys.h"
#include "TestPortalKey.h"
#include "WellBehavedPortal.h"

#include <QUrlQuery>
#include <QtTest>

namespace Keys = PortalSettingsKeys;

namespace {

// Stored starting states of a portal known from an earlier run, logged out and logged in. With
// these, a login posts the stored addresses without probing, as loginFormCarriesValuesAsTyped and
// the first row of refusedLoginProbesAgain show.
const QVariantHash LoggedOut = PortalScene::knownPortal(false);
const QVariantHash LoggedIn = PortalScene::knownPortal(true);

// An accepting answer, resultCode 0, whose flow and money figures the first test expects back in
// the reply unchanged, as strings.
const QByteArray Accepted = R"({"resultCode":0,"totalflow":"20480","usedflow":"1536","surplusmoney":"30.00"})";

// A deadline scaled down for the tests.
constexpr int DeadlineMs = 1000;
// Allowance on top of a deadline for the timing checks, so that a loaded machine does not fail
// them.
constexpr int DeadlineMarginMs = PortalScene::DeadlineMarginMs;

// An accepted answer that comes a byte every 200 ms: never silent for as long
// as the deadline, done only after 20 seconds.
ScriptedAnswer dribbledAcceptance()
{
    // The object is padded with blanks to 100 bytes. At one byte every 200 ms that takes 100 × 200
    // ms = 20 s, while no gap comes near the 1000 ms deadline. So only a deadline on the whole
    // transfer, not one on silence, can end it.
    return ScriptedAnswer::dribbled(ScriptedAnswer::json(QByteArray(R"({"resultCode":0})").leftJustified(100)), 200);
}

// Everything in the store, to tell that nothing changed.
QVariantHash storedValues(const PortalScene &scene)
{
    // Snapshot of every key and value in the scene's settings store; comparing one taken before a
    // call with one taken after shows that the call stored nothing.
    QVariantHash values;
    for (const QString &key : scene.settings.store()->allKeys())
        values.insert(key, scene.settings.store()->value(key));
    return values;
}

// The form's fields in order, split without decoding: the client sends its
// values unescaped, so only the field names are known separators.
QStringList formFields(const QByteArray &body, const QStringList &names)
{
    QStringList values;
    const QString form = QString::fromUtf8(body);
    for (int i = 0; i < names.size(); ++i) {
        // The first name is searched without a leading '&' because it opens the body. For
        // "accountID=a&password=b…", start is "accountID=", from is 0 + 10 = 10, and the value
        // runs to the '&password=' found at 11, giving "a".
        const QString start = (i == 0 ? QString() : QStringLiteral("&")) + names.at(i) + '=';
        const int from = form.indexOf(start) + start.size();
        // Each value ends where the next field's '&name=' begins, searched from this value's
        // start, and the last runs to the end of the body. A lone '&' inside an unescaped value
        // therefore stays part of that value.
        const int to = i + 1 < names.size() ? form.indexOf('&' + names.at(i + 1) + '=', from) : form.size();
        values.append(form.mid(from, to - from));
    }
    return values;
}

} // namespace

// Logging in and out against the simulated portal: what is posted, how the
// answer is reported, and the login state that the client keeps.
class TestLoginLogout : public QObject
{
    Q_OBJECT

private slots:
    void firstLoginProbesThenPosts();
    // Each _data slot fills the table that the slot of the same name then runs once per row,
    // reading its columns with QFETCH.
    void loginFormCarriesValuesAsTyped_data();
    void loginFormCarriesValuesAsTyped();
    void repliesAreReadAndRecorded_data();
    void repliesAreReadAndRecorded();
    void acceptedLogoutForgetsTheLoginState();
    void loginWhileLoggedInIsAnsweredAsLogout();
    void logoutStartedDuringLoginDoesNotWait();
    void failureOfTheOperationThatDidNotWaitIsItsOwn();
    void networkFailureOnThePost_data();
    void networkFailureOnThePost();
    void oversizedOrBrokenAnswerFailsThePost_data();
    void oversizedOrBrokenAnswerFailsThePost();
    void dribblingAnswerFailsAtItsDeadline_data();
    void dribblingAnswerFailsAtItsDeadline();
    void operationThatDidNotWaitHasItsDeadlineToo();
    void refusedLoginProbesAgain_data();
    void refusedLoginProbesAgain();
};

// With nothing stored, the login makes three probe requests, then one POST that carries the cookie
// and the addresses those probes gave.
void TestLoginLogout::firstLoginProbesThenPosts()
{
    PortalScene scene;
    // The probe answers script the intranet and bras addresses that are expected later in the
    // form's last two fields.
    scene.scriptProbe("10.0.0.7", "0a1b2c3d");
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();
    bool loggedInDuringEmission = true;
    QVariant storedDuringEmission;
    // Captures the client's flag and the stored logstate while replyLogin is being emitted, to
    // show that both change only after the receivers have run.
    connect(client, &NetAccess::replyLogin, this, [&] {
        loggedInDuringEmission = client->isLoggedIn();
        storedDuringEmission = scene.stored(Keys::logstate);
    });

    // The password holds an '@', a blank, a '%' and a non-ASCII character, so that each escape can
    // be traced in the decrypted field.
    client->login(QStringLiteral("student"), QStringLiteral("p@ss word%中"));

    QCOMPARE(scene.probeRequests().size(), 3);
    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Login);
    QCOMPARE(posts.size(), 1);
    const RecordedRequest &post = posts.at(0);
    QCOMPARE(post.method, QByteArray("POST"));
    // The session cookie is sent as name=value only; the stored form checked in
    // acceptedLogoutForgetsTheLoginState also carries "; Path=/".
    QCOMPARE(post.header("Cookie"), QByteArray("JSESSIONID=0123ABCD"));
    QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded;charset=utf-8"));
    QCOMPARE(post.header("Referer"), scene.portal.url("/portalNat444/index.jsp").toEncoded());

    const QStringList fields =
        formFields(post.body, {"accountID", "password", "brasAddress", "userIntranetAddress"});
    // The account goes out as typed with the suffix "%40quor.inter" appended, the suffix's '@'
    // already percent-encoded.
    QCOMPARE(fields.at(0), QStringLiteral("student%40quor.inter"));
    // Decrypted with the test key, the password is percent-encoded UTF-8: '@' becomes %40, the
    // blank %20, '%' %25, and the last character its three UTF-8 bytes.
    QCOMPARE(TestPortalKey::decrypt(fields.at(1)), QByteArray("p%40ss%20word%25%E4%B8%AD"));
    QCOMPARE(fields.at(2), QStringLiteral("0a1b2c3d"));
    QCOMPARE(fields.at(3), QStringLiteral("10.0.0.7"));

    QCOMPARE(scene.loginReplies.size(), 1);
    const Data &info = scene.loginReplies.at(0);
    QCOMPARE(info.replyType, LoginReplyType);
    QCOMPARE(info.resultCode, 0);
    // The figures arrive as the JSON's strings, with no numeric conversion.
    QCOMPARE(QStringList({info.totalflow, info.usedflow, info.surplusmoney}),
             QStringList({"20480", "1536", "30.00"}));

    // Receivers see the client still logged out; by the return it is in.
    QCOMPARE(loggedInDuringEmission, false);
    QCOMPARE(storedDuringEmission.toBool(), false);
    QVERIFY(client->isLoggedIn());
    QCOMPARE(scene.stored(Keys::logstate).toBool(), true);
    // An accepted login shows no error box.
    QVERIFY(scene.errorBoxes.boxes().isEmpty());
}

void TestLoginLogout::loginFormCarriesValuesAsTyped_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("sentAccount");

    // Values that would change if escaped, substituted or trimmed. '%1%2' reaches the body exactly
    // as typed, followed by the suffix.
    QTest::newRow("placeholders in the account stay") << "%1%2" << "pw" << QByteArray("%1%2%40quor.inter");
    QTest::newRow("non-ASCII account goes out as UTF-8")
        << "学生" << "pw" << QByteArray("\xe5\xad\xa6\xe7\x94\x9f%40quor.inter");
    QTest::newRow("blanks are not trimmed") << "  " << "pw" << QByteArray("  %40quor.inter");
    // An empty password still sends the password field, with an empty cipher.
    QTest::newRow("empty password") << "student" << "" << QByteArray("student%40quor.inter");
}

// Checks the raw body's prefix byte for byte, since formFields cannot show escaping, then that the
// password survives encryption and encoding unchanged.
void TestLoginLogout::loginFormCarriesValuesAsTyped()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QByteArray, sentAccount);

    PortalScene scene(LoggedOut);
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    scene.startClient()->login(account, password);

    const QByteArray body = scene.portal.requestsTo(PortalPaths::Login).value(0).body;
    const QByteArray prefix = "accountID=" + sentAccount + "&password=";
    QVERIFY2(body.startsWith(prefix), body.constData());
    // The addresses come from LoggedOut's stored values, since this scene scripts no probe.
    QVERIFY(body.endsWith("&brasAddress=0a1b2c3d&userIntranetAddress=10.0.0.7"));
    const QString cipher =
        formFields(body, {"accountID", "password", "brasAddress", "userIntranetAddress"}).at(1);
    // An empty password must give an empty cipher, and any other password a non-empty one.
    QCOMPARE(cipher.isEmpty(), password.isEmpty());
    // Decrypt, undo the percent-encoding, then read the result as UTF-8: what comes out must equal
    // the typed password.
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(TestPortalKey::decrypt(cipher))), password);
}

// Rows cover the codes that change the state and the bodies that cannot be read. Login codes 0 and
// 11 both log in, and logout codes 0 and 3 both log out. Code 1 refuses and keeps the description.
// A body that is not JSON, lacks resultCode or is empty reads as code -1 and leaves the state as
// it was.
void TestLoginLogout::repliesAreReadAndRecorded_data()
{
    QTest::addColumn<bool>("logout");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QString>("resultDescribe");
    QTest::addColumn<bool>("loggedInAfter");

    QTest::newRow("login 0") << false << QByteArray(R"({"resultCode":0})") << 0 << "" << true;
    QTest::newRow("login 11") << false << QByteArray(R"({"resultCode":11})") << 11 << "" << true;
    QTest::newRow("login refused") << false << QByteArray(R"({"resultCode":1,"resultDescribe":"密码错误"})") << 1
                                   << "密码错误" << false;
    QTest::newRow("login html page") << false << QByteArray("<html>Service Unavailable</html>") << -1 << ""
                                     << false;
    QTest::newRow("login without code") << false << QByteArray(R"({"totalflow":"1"})") << -1 << "" << false;
    QTest::newRow("logout 0") << true << QByteArray(R"({"resultCode":0})") << 0 << "" << false;
    QTest::newRow("logout 3") << true << QByteArray(R"({"resultCode":3})") << 3 << "" << false;
    QTest::newRow("logout refused") << true << QByteArray(R"({"resultCode":1,"resultDescribe":"下线失败"})") << 1
                                    << "下线失败" << true;
    QTest::newRow("logout empty body") << true << QByteArray() << -1 << "" << true;
}

void TestLoginLogout::repliesAreReadAndRecorded()
{
    QFETCH(bool, logout);
    QFETCH(QByteArray, body);
    QFETCH(int, resultCode);
    QFETCH(QString, resultDescribe);
    QFETCH(bool, loggedInAfter);

    // A logout starts from LoggedIn and a login from LoggedOut, since the stored state decides
    // which kind of answer the reply is read as.
    PortalScene scene(logout ? LoggedIn : LoggedOut);
    scene.portal.enqueue(logout ? PortalPaths::Logout : PortalPaths::Login, ScriptedAnswer::json(body));
    NetAccess *client = scene.startClient();

    if (logout)
        client->logout();
    else
        client->login(QStringLiteral("student"), QStringLiteral("secret"));

    const QList<Data> &replies = logout ? scene.logoutReplies : scene.loginReplies;
    QCOMPARE(replies.size(), 1);
    // Exactly one reply signal in all, so no answer is reported as both a login and a logout.
    QCOMPARE(scene.loginReplies.size() + scene.logoutReplies.size(), 1);
    QCOMPARE(replies.at(0).replyType, logout ? LogoutReplyType : LoginReplyType);
    QCOMPARE(replies.at(0).resultCode, resultCode);
    QCOMPARE(replies.at(0).resultDescribe, resultDescribe);
    QCOMPARE(client->isLoggedIn(), loggedInAfter);
    // The stored logstate follows the flag in every row, including the rows that change nothing.
    QCOMPARE(scene.stored(Keys::logstate).toBool(), loggedInAfter);
    // Only a login keeps the addresses: a refusal may mean that the portal
    // forgot the session, so the next login probes again.
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), loggedInAfter);
}

void TestLoginLogout::acceptedLogoutForgetsTheLoginState()
{
    PortalScene scene(LoggedIn);
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::json(R"({"resultCode":0})"));
    NetAccess *client = scene.startClient();
    QVariantList seenDuringEmission;
    // Unlike after a login, a logout's state is already cleared when replyLogout is emitted: the
    // flag, logstate and hascookie are all expected to be false inside the receiver.
    connect(client, &NetAccess::replyLogout, this, [&] {
        seenDuringEmission = {client->isLoggedIn(), scene.stored(Keys::logstate), scene.stored(Keys::hascookie)};
    });

    client->logout();

    const RecordedRequest post = scene.portal.requestsTo(PortalPaths::Logout).value(0);
    // The logout URL carries a query that is present but empty.
    QVERIFY(post.hasQuery && post.query.isEmpty());
    // The logout form has no account or password, only the two addresses from the stored state.
    QCOMPARE(post.body, QByteArray("brasAddress=0a1b2c3d&userIntranetAddress=10.0.0.7"));
    // The Referer differs from a login's: main2.jsp instead of index.jsp.
    QCOMPARE(post.header("Referer"), scene.portal.url("/portalNat444/main2.jsp").toEncoded());
    QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded;charset=utf-8"));
    QCOMPARE(post.header("Cookie"), QByteArray("JSESSIONID=0123ABCD"));
    QCOMPARE(seenDuringEmission, QVariantList({false, false, false}));
    const Data info = scene.logoutReplies.value(0);
    // A logout reply leaves flow, money and description empty even though its answer was read.
    QCOMPARE(QStringList({info.totalflow, info.usedflow, info.surplusmoney, info.resultDescribe}),
             QStringList({"", "", "", ""}));
    // What the last probe learnt stays stored, but is not trusted again.
    QCOMPARE(scene.stored(Keys::cookie).toByteArray(), QByteArray("JSESSIONID=0123ABCD; Path=/"));
    QCOMPARE(scene.stored(Keys::braAddress).toString(), QStringLiteral("0a1b2c3d"));
    QCOMPARE(scene.stored(Keys::userIntranetAddress).toString(), QStringLiteral("10.0.0.7"));

    // The client keeps the addresses and the cookie too: a second logout
    // posts them again. Its answer is taken for a probe reply: no signal.
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::json(R"({"resultCode":3})"));
    client->logout();
    const QList<RecordedRequest> logouts = scene.portal.requestsTo(PortalPaths::Logout);
    QCOMPARE(logouts.size(), 2);
    QCOMPARE(logouts.at(1).body, QByteArray("brasAddress=0a1b2c3d&userIntranetAddress=10.0.0.7"));
    QCOMPARE(logouts.at(1).header("Cookie"), QByteArray("JSESSIONID=0123ABCD"));
    // The second answer produced no logoutReplies entry and no loginReplies entry.
    QCOMPARE(scene.logoutReplies.size(), 1);
    QVERIFY(scene.loginReplies.isEmpty());

    // New probe values show that the next login probes again and posts what it learns, not the
    // stored addresses.
    scene.scriptProbe("10.0.0.9", "99aabbcc");
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    client->login(QStringLiteral("student"), QStringLiteral("secret"));
    // No probe was made earlier in this test, so all three come from this login.
    QCOMPARE(scene.probeRequests().size(), 3);
    QVERIFY(scene.portal.requestsTo(PortalPaths::Login).value(0).body.endsWith(
        "&brasAddress=99aabbcc&userIntranetAddress=10.0.0.9"));
    QVERIFY(client->isLoggedIn());
}

void TestLoginLogout::loginWhileLoggedInIsAnsweredAsLogout()
{
    // The program ended while logged in: the store says so, and the answer to
    // the next login is taken for a logout answer.
    PortalScene scene(LoggedIn);
    // The portal's acceptance, resultCode 0, is the answer that the client, believing itself
    // logged in, reads as a logout.
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    // The stored logged-in state also means that the client does not probe first.
    QVERIFY(scene.probeRequests().isEmpty());
    QVERIFY(scene.loginReplies.isEmpty());
    QCOMPARE(scene.logoutReplies.size(), 1);
    QCOMPARE(scene.logoutReplies.at(0).replyType, LogoutReplyType);
    QCOMPARE(scene.logoutReplies.at(0).resultCode, 0);
    QVERIFY(!client->isLoggedIn());
    // Reading the answer as an accepted logout clears hascookie, so the next login will probe.
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), false);
}

void TestLoginLogout::logoutStartedDuringLoginDoesNotWait()
{
    PortalScene scene(LoggedOut);
    // A held answer is sent only on releaseHeld, so the login's wait is still open when the logout
    // is sent; the logout's answer comes at once.
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::held(ScriptedAnswer::json(Accepted)));
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::json(R"({"resultCode":0})"));
    NetAccess *client = scene.startClient();
    bool logoutReturnedWhileLoginWaited = false;
    // Runs when the portal receives the login's POST, that is, while login() is waiting.
    connect(&scene.portal, &PortalSimulator::requestReceived, this, [&](const RecordedRequest &request) {
        if (request.path == PortalPaths::Login) {
            client->logout(); // as the refresh button would, during the login's wait
            // True only if logout() returned before either answer had been reported, so it did not
            // wait for its own answer.
            logoutReturnedWhileLoginWaited = scene.logoutReplies.isEmpty() && scene.loginReplies.isEmpty();
        }
    });

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    QVERIFY(logoutReturnedWhileLoginWaited);
    // The logout's answer came first and ended the login's wait; the flags
    // said "logged out", so it was read as a login answer.
    QCOMPARE(scene.loginReplies.size(), 1);
    QVERIFY(scene.logoutReplies.isEmpty());
    // Reading the logout's answer as an accepted login set the flag.
    QVERIFY(client->isLoggedIn());

    // The login's own answer, when it comes, finds the client logged in.
    scene.portal.releaseHeld();
    // Nothing waits for this late answer, so QTRY_COMPARE spins the event loop until it arrives;
    // being read while logged in, it counts as a logout.
    QTRY_COMPARE(scene.logoutReplies.size(), 1);
    QVERIFY(!client->isLoggedIn());
    QCOMPARE(scene.stored(Keys::logstate).toBool(), false);
}

void TestLoginLogout::failureOfTheOperationThatDidNotWaitIsItsOwn()
{
    PortalScene scene(LoggedOut);
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::held(ScriptedAnswer::json(Accepted)));
    // The logout's 500 answer is the only failure scripted; the login's held answer accepts.
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::error(500, "Internal Server Error"));
    NetAccess *client = scene.startClient();
    connect(&scene.portal, &PortalSimulator::requestReceived, this, [&](const RecordedRequest &request) {
        if (request.path == PortalPaths::Login)
            client->logout();
    });
    // The login is answered only once the logout's failure has been shown:
    // had the login taken that failure, it would have returned before.
    bool boxShownWhileLoginWaited = false;
    // Polls every 10 ms from inside login's wait; it releases the login's answer only once the
    // logout's box exists, then stops.
    QTimer releaseAfterTheBox;
    connect(&releaseAfterTheBox, &QTimer::timeout, this, [&] {
        if (scene.errorBoxes.boxes().size() == 1) {
            boxShownWhileLoginWaited = true;
            releaseAfterTheBox.stop();
            scene.portal.releaseHeld();
        }
    });
    releaseAfterTheBox.start(10);

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    QVERIFY(boxShownWhileLoginWaited);
    // Exactly one box, so the login did not take the logout's failure as its own.
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QVERIFY(scene.errorBoxes.boxes().at(0).text.contains(QStringLiteral("Internal Server Error")));
    QCOMPARE(scene.loginReplies.size(), 1);
    // The login still received its own acceptance and logged in.
    QVERIFY(client->isLoggedIn());
}

void TestLoginLogout::networkFailureOnThePost_data()
{
    QTest::addColumn<bool>("logout");
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<int>("deadlineMs"); // of the client's requests
    QTest::addColumn<QString>("errorText");

    // An answer that the network layer fails must come whole, a closed
    // connection's second try included, however loaded the machine: only a
    // silent portal is given a deadline that it meets.
    constexpr int Unreached = PortalScene::UnreachedDeadlineMs;
    // A silent portal gets 200 ms, which the error text reports as 0.2 seconds.
    constexpr int Short = 200;
    QTest::newRow("login, server error") << false << ScriptedAnswer::error(500, "Internal Server Error")
                                         << Unreached << "Internal Server Error";
    QTest::newRow("login, connection closed") << false << ScriptedAnswer::closeConnection() << Unreached
                                              << "closed";
    QTest::newRow("logout, not found") << true << ScriptedAnswer::error(404, "Not Found") << Unreached
                                       << "Not Found";
    // The body of a failed answer is no answer: cut short or not, the
    // failure is the network layer's.
    const QByteArray gzipAccepted = GzipBody::of(Accepted);
    // A 500 whose body is half of a compressed acceptance: the status still decides, and the
    // expected text is the status line's.
    ScriptedAnswer cutServerError = ScriptedAnswer::error(500, "Internal Server Error");
    cutServerError.body = gzipAccepted.left(gzipAccepted.size() / 2);
    QTest::newRow("login, server error with a cut compressed body")
        << false << GzipBody::labelled(cutServerError) << Unreached << "Internal Server Error";
    // The deadline is the client's: the box says so, in place of the
    // network layer's word for an abort.
    QTest::newRow("login, no answer") << false << ScriptedAnswer::held(ScriptedAnswer::json(Accepted)) << Short
                                      << "No complete answer within 0.2 seconds.";
    QTest::newRow("logout, no answer") << true << ScriptedAnswer::held(ScriptedAnswer::json(R"({"resultCode":0})"))
                                       << Short << "No complete answer within 0.2 seconds.";
}

void TestLoginLogout::networkFailureOnThePost()
{
    QFETCH(bool, logout);
    QFETCH(ScriptedAnswer, answer);
    QFETCH(int, deadlineMs);
    QFETCH(QString, errorText);

    PortalScene scene(logout ? LoggedIn : LoggedOut);
    // setDefault serves this answer to every request on the path, so a retry after a closed
    // connection meets the same answer again.
    scene.portal.setDefault(logout ? PortalPaths::Logout : PortalPaths::Login, answer);
    PortalEndpoints endpoints = scene.endpoints();
    // Only the rows with a silent portal expect this deadline to fire; the others get one that
    // they should not reach.
    endpoints.transferTimeoutMs = deadlineMs;
    NetAccess *client = scene.startClient(endpoints);
    // Should a silent portal's wait not end by itself, the answer comes late
    // and the checks below fail instead of the test hanging.
    QTimer::singleShot(5000, &scene.portal, &PortalSimulator::releaseHeld);

    if (logout)
        client->logout();
    else
        client->login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QCOMPARE(scene.errorBoxes.boxes().at(0).title, QStringLiteral("Error"));
    // The match ignores case, since the network layer's wording of a failure, such as "closed",
    // may be capitalised differently.
    QVERIFY2(scene.errorBoxes.boxes().at(0).text.contains(errorText, Qt::CaseInsensitive),
             qPrintable(scene.errorBoxes.boxes().at(0).text));
    // No reply signal on failure: the flag and logstate keep their starting values, logged in for
    // a logout, and hascookie stays true, unlike after a refused answer.
    QVERIFY(scene.loginReplies.isEmpty() && scene.logoutReplies.isEmpty());
    QCOMPARE(client->isLoggedIn(), logout);
    QCOMPARE(scene.stored(Keys::logstate).toBool(), logout);
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), true);
}

void TestLoginLogout::oversizedOrBrokenAnswerFailsThePost_data()
{
    QTest::addColumn<bool>("logout");
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<QString>("errorText"); // none: the answer is read, and accepts

    const QString tooLarge = QStringLiteral("larger than 256 KiB");
    // An acceptance comes first: read whole, the bomb would log in or out.
    const QByteArray acceptance = R"({"resultCode":0})";
    // A compressed stream that begins with the acceptance and inflates to 256 << 20 = 268435456
    // bytes, 256 MiB; reading only up to the bound would still fail it.
    const ScriptedAnswer bomb =
        GzipBody::labelled(ScriptedAnswer::json(GzipBody::bomb(acceptance, qint64(256) << 20)));
    QTest::newRow("login, gzip bomb") << false << bomb << tooLarge;
    QTest::newRow("logout, gzip bomb") << true << bomb << tooLarge;
    // White space after the object is still an acceptance.
    QTest::newRow("login, just past the bound")
        << false << ScriptedAnswer::json(Accepted.leftJustified(AnswerBody::MaxBytes + 1)) << tooLarge;
    // Its rest would never come: only abandoning it ends the wait.
    QTest::newRow("login, unending answer past the bound")
        << false << ScriptedAnswer::unending(ScriptedAnswer::json(Accepted.leftJustified(AnswerBody::MaxBytes + 64 * 1024)))
        << tooLarge;
    // Padded to exactly AnswerBody::MaxBytes, the answer is still read, so the bound lets through
    // a body of exactly that size.
    QTest::newRow("login, just within the bound")
        << false << ScriptedAnswer::json(Accepted.leftJustified(AnswerBody::MaxBytes)) << QString();
    // The same MaxBytes of padded JSON, compressed, is accepted too.
    QTest::newRow("login, compressed, within the bound")
        << false << GzipBody::gzipped(ScriptedAnswer::json(Accepted.leftJustified(AnswerBody::MaxBytes))) << QString();
    const QString unreadable = QStringLiteral("compressed data could not be read");
    // A plain acceptance given to GzipBody::labelled, unlike the row built with GzipBody::gzipped,
    // must fail as unreadable compressed data.
    QTest::newRow("login, compressed data broken")
        << false << GzipBody::labelled(ScriptedAnswer::json(acceptance)) << unreadable;
    // Read as far as it goes, a cut stream would give an acceptance.
    const QByteArray gzipAccepted = GzipBody::of(Accepted);
    // A compressed stream without its trailing length bytes, which would otherwise inflate to a
    // whole acceptance.
    QTest::newRow("login, gzip cut before its length")
        << false << GzipBody::labelled(ScriptedAnswer::json(gzipAccepted.chopped(GzipBody::LengthTrailerBytes)))
        << unreadable;
    const ScriptedAnswer cutInItsMiddle =
        GzipBody::labelled(ScriptedAnswer::json(gzipAccepted.left(gzipAccepted.size() / 2)));
    QTest::newRow("login, gzip cut in its middle") << false << cutInItsMiddle << unreadable;
    QTest::newRow("logout, gzip cut in its middle") << true << cutInItsMiddle << unreadable;
}

void TestLoginLogout::oversizedOrBrokenAnswerFailsThePost()
{
    QFETCH(bool, logout);
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, errorText);

    const QByteArray path = logout ? PortalPaths::Logout : PortalPaths::Login;
    PortalScene scene(logout ? LoggedIn : LoggedOut);
    scene.portal.enqueue(path, answer);
    NetAccess *client = scene.startClient();
    // Snapshot of the store before the call, compared at the end to show that a failed answer
    // stored nothing.
    const QVariantHash storedBefore = storedValues(scene);
    // Peak memory before the call; the check below allows 32 × 1024 KiB, 32 MiB, of growth against
    // the 256 MiB that the bomb inflates to.
    const qint64 peakBefore = peakMemoryKiB();

    if (logout)
        client->logout();
    else
        client->login(QStringLiteral("student"), QStringLiteral("secret"));

    // Never more than a few MiB held for it, whatever it inflates to, and
    // abandoned at once, not left to stall until the deadline.
    QCOMPARE(scene.portal.requestsTo(path).size(), 1);
    const qint64 sinceArrival = scene.portal.requestsTo(path).at(0).sinceArrival.elapsed();
    QVERIFY2(peakMemoryKiB() - peakBefore < 32 * 1024, qPrintable(QString::number(peakMemoryKiB() - peakBefore)));
    // A quarter of a deadline that is never reached: the answer must be abandoned well before any
    // deadline could end the wait.
    QVERIFY2(sinceArrival < PortalScene::UnreachedDeadlineMs / 4, qPrintable(QString::number(sinceArrival)));
    // Only the rows that expect acceptance pass a null text; every failing row names the text its
    // box must contain.
    if (errorText.isNull()) {
        QVERIFY(scene.errorBoxes.boxes().isEmpty());
        QCOMPARE(scene.loginReplies.size(), 1);
        QCOMPARE(scene.loginReplies.at(0).totalflow, QStringLiteral("20480"));
        QVERIFY(client->isLoggedIn());
        return;
    }
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QCOMPARE(scene.errorBoxes.boxes().at(0).title, QStringLiteral("Error"));
    QVERIFY2(scene.errorBoxes.texts().at(0).contains(errorText), qPrintable(scene.errorBoxes.texts().at(0)));
    QVERIFY(scene.loginReplies.isEmpty() && scene.logoutReplies.isEmpty());
    QCOMPARE(client->isLoggedIn(), logout);
    // Besides the state flags, no stored value may change on a failed answer.
    QCOMPARE(storedValues(scene), storedBefore);
}

void TestLoginLogout::dribblingAnswerFailsAtItsDeadline_data()
{
    QTest::addColumn<bool>("logout");

    QTest::newRow("login") << false;
    QTest::newRow("logout") << true;
}

void TestLoginLogout::dribblingAnswerFailsAtItsDeadline()
{
    QFETCH(bool, logout);

    const QByteArray path = logout ? PortalPaths::Logout : PortalPaths::Login;
    PortalScene scene(logout ? LoggedIn : LoggedOut);
    scene.portal.enqueue(path, dribbledAcceptance());
    PortalEndpoints endpoints = scene.endpoints();
    // A 1000 ms deadline against an answer that takes 20 s to finish.
    endpoints.transferTimeoutMs = DeadlineMs;
    NetAccess *client = scene.startClient(endpoints);

    if (logout)
        client->logout();
    else
        client->login(QStringLiteral("student"), QStringLiteral("secret"));

    QCOMPARE(scene.portal.requestsTo(path).size(), 1);
    const qint64 sinceArrival = scene.portal.requestsTo(path).at(0).sinceArrival.elapsed();
    // The failure comes within 1000 ms plus the margin of the request's arrival, although the
    // answer never paused that long: the deadline covers the whole transfer.
    QVERIFY2(sinceArrival < DeadlineMs + DeadlineMarginMs, qPrintable(QString::number(sinceArrival)));
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    // 1000 ms is reported as "1 second", singular, where 200 ms reads "0.2 seconds".
    QCOMPARE(scene.errorBoxes.texts().at(0), QStringLiteral("No complete answer within 1 second."));
    QVERIFY(scene.loginReplies.isEmpty() && scene.logoutReplies.isEmpty());
    // As on any failure, the flag and the stored state keep their starting values.
    QCOMPARE(client->isLoggedIn(), logout);
    QCOMPARE(scene.stored(Keys::logstate).toBool(), logout);
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), true);
}

void TestLoginLogout::operationThatDidNotWaitHasItsDeadlineToo()
{
    // The login waits for an answer that never comes; a logout, sent during
    // that wait, does not wait, and its answer dribbles.
    PortalScene scene(LoggedOut);
    // The login's answer stays held and is never released in this test, so only its deadline ends
    // the login's wait.
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::held(ScriptedAnswer::json(Accepted)));
    scene.portal.enqueue(PortalPaths::Logout, dribbledAcceptance());
    PortalEndpoints endpoints = scene.endpoints();
    endpoints.transferTimeoutMs = DeadlineMs;
    NetAccess *client = scene.startClient(endpoints);
    connect(&scene.portal, &PortalSimulator::requestReceived, this, [&](const RecordedRequest &request) {
        if (request.path == PortalPaths::Login)
            client->logout();
    });

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    // Each fails at its own deadline, the one that waited and the other: both
    // within a deadline of the later send, the logout's.
    QTRY_COMPARE_WITH_TIMEOUT(scene.errorBoxes.boxes().size(), 2, DeadlineMs + DeadlineMarginMs);
    QCOMPARE(scene.portal.requestsTo(PortalPaths::Logout).size(), 1);
    // Measured from the logout's arrival, the later send, it too must fail within its own
    // deadline.
    const qint64 sinceLogoutSent = scene.portal.requestsTo(PortalPaths::Logout).at(0).sinceArrival.elapsed();
    QVERIFY2(sinceLogoutSent < DeadlineMs + DeadlineMarginMs, qPrintable(QString::number(sinceLogoutSent)));
    for (const QString &text : scene.errorBoxes.texts())
        QCOMPARE(text, QStringLiteral("No complete answer within 1 second."));
    QVERIFY(scene.loginReplies.isEmpty() && scene.logoutReplies.isEmpty());
    // No answer was read, so the client never logged in.
    QVERIFY(!client->isLoggedIn());
}

void TestLoginLogout::refusedLoginProbesAgain_data()
{
    QTest::addColumn<QVariantHash>("stored");
    QTest::addColumn<QString>("firstPassword");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("probesBeforeRefusal");

    // The last run knew the portal's session; the portal has since restarted.
    QTest::newRow("portal forgot the stored session") << LoggedOut << "secret" << "会话已失效，请重新登录" << 0;
    // With nothing stored, the client probes three times before its first login, which is refused.
    QTest::newRow("wrong password, then the right one") << QVariantHash() << "wrong" << "账号或密码错误" << 3;
}

void TestLoginLogout::refusedLoginProbesAgain()
{
    QFETCH(QVariantHash, stored);
    QFETCH(QString, firstPassword);
    QFETCH(QString, refusal);
    QFETCH(int, probesBeforeRefusal);

    PortalScene scene(stored);
    // WellBehavedPortal is given the account and password that the rows' second login uses; the
    // checks below expect it to refuse each row's first login and accept the second.
    WellBehavedPortal portal(scene.portal, QStringLiteral("student"), QStringLiteral("secret"));
    NetAccess *client = scene.startClient();

    client->login(QStringLiteral("student"), firstPassword);

    QCOMPARE(scene.loginReplies.size(), 1);
    QCOMPARE(scene.loginReplies.at(0).resultDescribe, refusal);
    QCOMPARE(scene.probeRequests().size(), probesBeforeRefusal);
    // The refusal clears hascookie and logstate, so the next login must probe again.
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), false);
    QCOMPARE(scene.stored(Keys::logstate).toBool(), false);
    // What the last probe learnt stays stored until the next one.
    QVERIFY(!scene.stored(Keys::cookie).toByteArray().isEmpty());
    QCOMPARE(scene.stored(Keys::braAddress).toString(), QStringLiteral("0a1b2c3d"));

    client->login(QStringLiteral("student"), QStringLiteral("secret"));

    // Three new probes on top of any before the refusal, before the second, accepted login.
    QCOMPARE(scene.probeRequests().size(), probesBeforeRefusal + 3);
    QCOMPARE(scene.loginReplies.size(), 2);
    QCOMPARE(scene.loginReplies.at(1).resultCode, 0);
    QVERIFY(portal.isLoggedIn());
    QVERIFY(client->isLoggedIn());
    QCOMPARE(scene.stored(Keys::hascookie).toBool(), true);
    QCOMPARE(scene.stored(Keys::logstate).toBool(), true);
    QVERIFY(scene.errorBoxes.boxes().isEmpty());
}

// QTEST_MAIN builds the application object and runs every private slot; the moc include supplies
// the Q_OBJECT code for this class, which is declared in the .cpp file.
QTEST_MAIN(TestLoginLogout)
#include "tst_loginlogout.moc"
