#include "NotificationArea.h"
#include "PortalScene.h"
#include "SettingsKeys.h"
#include "TrayScene.h"
#include "WindowState.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QtTest>

#include <sys/stat.h>

namespace Keys = PortalSettingsKeys;

namespace {

const QByteArray Accepted = R"({"resultCode":0,"totalflow":"20480","usedflow":"1536","surplusmoney":"30.00"})";
const QByteArray LoggedOutAnswer = R"({"resultCode":0})";
constexpr int ReloginIntervalMs = 11 * 60 * 60 * 1000;
// How far the re-login timer counts down before a login restarts it: well
// past the half second by which a timer of hours may be off.
constexpr int CountDownMs = 3000;

// The portal's addresses known, the account remembered (as an earlier
// version stored it), both options as given.
QVariantHash lastRun(bool loggedIn, bool autoLogin, bool remember)
{
    QVariantHash stored = PortalScene::knownPortal(loggedIn);
    stored.insert({{"checked", remember}, {"account", "student"}, {"passwd", "secret"}, {"auto", autoLogin}});
    return stored;
}


// The portal's login and logout exchanges, in the order they reached it.
QByteArrayList loginsAndLogouts(const PortalSimulator &portal)
{
    QByteArrayList paths;
    for (const RecordedRequest &request : portal.requests()) {
        if (request.path == PortalPaths::Login || request.path == PortalPaths::Logout)
            paths.append(request.path);
    }
    return paths;
}

// The file's mode bits, as ls shows them in octal; -1 when there is none.
int fileMode(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

Data reply(qint32 replyType, qint32 resultCode)
{
    Data info;
    info.replyType = replyType;
    info.resultCode = resultCode;
    return info;
}

} // namespace

Q_DECLARE_METATYPE(Data)

// The tray controller: the login at start, the re-login every 11 hours and
// the timer that drives it.
class TestSystemTrayIcon : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void startUpLogin_data();
    void startUpLogin();
    void startUpLoginWithThePortalDown();
    void reloginLogsOutAndIn_data();
    void reloginLogsOutAndIn();
    void reloginWaitsAfterAFailedLogout_data();
    void reloginWaitsAfterAFailedLogout();
    void repliesDriveTheTimer_data();
    void repliesDriveTheTimer();
    void acceptedLoginRestartsTheFullInterval();
    void trayClickShowsTheWindow_data();
    void trayClickShowsTheWindow();
    void storeKeptFromOthers_data();
    void storeKeptFromOthers();

private:
    static bool logInByHand(TrayScene &scene);
    static bool fireReloginTimer(const TrayScene &scene);
};

// A portal that accepts, and a login made with the window's button, so the
// re-login timer runs. Returns whether it runs.
bool TestSystemTrayIcon::logInByHand(TrayScene &scene)
{
    scene.portal.setDefault(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    // After a logout the client probes again; the portal page comes at once.
    scene.portal.setDefault(PortalPaths::Probe, ScriptedAnswer::page(
                                "<html><input value=\"10.0.0.7\"/><input value=\"0a1b2c3d\"/></html>"));
    scene.start();
    scene.widget<QLineEdit>("lineEdit_a")->setText(QStringLiteral("student"));
    scene.widget<QLineEdit>("lineEdit_p")->setText(QStringLiteral("secret"));
    QTest::mouseClick(scene.widget<QPushButton>("b_login"), Qt::LeftButton);
    return scene.reloginTimer()->isActive();
}

// The 11 hours are up: the timer's own signal, so the re-login is reached
// the way the running program reaches it.
bool TestSystemTrayIcon::fireReloginTimer(const TrayScene &scene)
{
    return QMetaObject::invokeMethod(scene.reloginTimer(), "timeout");
}

void TestSystemTrayIcon::cleanup()
{
    NotificationArea::assumeForTesting(std::nullopt);
}

void TestSystemTrayIcon::startUpLogin_data()
{
    QTest::addColumn<QVariantHash>("stored");
    QTest::addColumn<bool>("notificationArea");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("loginPosts");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("timerRunning");
    QTest::addColumn<QString>("statusLine");

    const QByteArray refused = R"({"resultCode":1,"resultDescribe":"账号或密码错误"})";
    QTest::newRow("logged in when the last run ended")
        << lastRun(true, true, true) << true << Accepted << 0 << "shown" << false << "";
    QTest::newRow("auto-login off") << lastRun(false, false, true) << true << Accepted << 0 << "shown" << false << "";
    QTest::newRow("auto-login without a remembered password")
        << lastRun(false, true, false) << true << Accepted << 0 << "shown" << false << "账号或者密码不能为空！";
    QTest::newRow("accepted") << lastRun(false, true, true) << true << Accepted << 1 << "hidden" << true << "";
    QTest::newRow("refused") << lastRun(false, true, true) << true << refused << 1 << "shown" << false
                             << "账号或密码错误";
    // Hidden, the window could never be brought back: the task list keeps it.
    QTest::newRow("accepted, no notification area")
        << lastRun(false, true, true) << false << Accepted << 1 << "minimized" << true << "";
    QTest::newRow("refused, no notification area")
        << lastRun(false, true, true) << false << refused << 1 << "shown" << false << "账号或密码错误";
}

void TestSystemTrayIcon::startUpLogin()
{
    QFETCH(QVariantHash, stored);
    QFETCH(bool, notificationArea);
    QFETCH(QByteArray, answer);
    QFETCH(int, loginPosts);
    QFETCH(QString, window);
    QFETCH(bool, timerRunning);
    QFETCH(QString, statusLine);

    QVERIFY(!NotificationArea::exists()); // none offscreen
    if (notificationArea)
        NotificationArea::assumeForTesting(true);
    TrayScene scene(stored);
    scene.portal.setDefault(PortalPaths::Login, ScriptedAnswer::json(answer));

    scene.start();

    const QList<RecordedRequest> posts = scene.portal.requestsTo(PortalPaths::Login);
    QCOMPARE(posts.size(), loginPosts);
    if (loginPosts > 0)
        QVERIFY(posts.at(0).body.startsWith("accountID=student%40quor.inter&password="));
    QCOMPARE(windowState(scene.window()), window);
    QCOMPARE(scene.reloginTimer()->isActive(), timerRunning);
    QCOMPARE(scene.statusLine(), statusLine);
    QVERIFY(!scene.tray->isVisible()); // main shows the icon once all this is done
    QVERIFY(scene.errorBoxes.boxes().isEmpty());
}

void TestSystemTrayIcon::startUpLoginWithThePortalDown()
{
    QVariantHash stored = lastRun(false, true, true);
    stored.insert(Keys::hascookie, false);
    TrayScene scene(stored);
    QUrl nowhere = scene.portal.baseUrl();
    nowhere.setPort(PortalSimulator::closedPort());

    scene.start({nowhere, nowhere, QString::fromLatin1(OstrelConfig::rsaModulus)});

    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QVERIFY(scene.errorBoxes.boxes().at(0).text.contains(QStringLiteral("refused")));
    QVERIFY(scene.window()->isVisible());
    // No answer came: the button stays busy until the refresh button.
    auto *login = scene.widget<QPushButton>("b_login");
    QVERIFY(!login->isEnabled());
    QCOMPARE(login->text(), QStringLiteral("登录ing..."));
    QVERIFY(!scene.reloginTimer()->isActive());
}

void TestSystemTrayIcon::reloginLogsOutAndIn_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QByteArrayList>("exchanges"); // the login by hand, then the re-login's
    QTest::addColumn<bool>("timerRunning");
    QTest::addColumn<QString>("statusLine");

    QTest::newRow("password remembered")
        << true << QByteArrayList({PortalPaths::Login, PortalPaths::Logout, PortalPaths::Login}) << true << "";
    QTest::newRow("password not remembered") << false << QByteArrayList({PortalPaths::Login, PortalPaths::Logout})
                                             << false << "账号或者密码不能为空！";
}

void TestSystemTrayIcon::reloginLogsOutAndIn()
{
    QFETCH(bool, remember);
    QFETCH(QByteArrayList, exchanges);
    QFETCH(bool, timerRunning);
    QFETCH(QString, statusLine);

    TrayScene scene(lastRun(false, false, remember));
    scene.portal.setDefault(PortalPaths::Logout, ScriptedAnswer::json(LoggedOutAnswer));
    QVERIFY(logInByHand(scene));

    QVERIFY(fireReloginTimer(scene));

    QCOMPARE(loginsAndLogouts(scene.portal), exchanges);
    QCOMPARE(scene.reloginTimer()->isActive(), timerRunning);
    QCOMPARE(scene.statusLine(), statusLine);
}

void TestSystemTrayIcon::reloginWaitsAfterAFailedLogout_data()
{
    QTest::addColumn<ScriptedAnswer>("logoutAnswer");
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<QString>("errorBox"); // part of its text; empty for none

    QTest::newRow("refused") << ScriptedAnswer::json(R"({"resultCode":1,"resultDescribe":"下线失败"})") << "下线失败"
                             << "";
    QTest::newRow("HTTP error") << ScriptedAnswer::error(502, "Bad Gateway") << "" << "Bad Gateway";
}

// The client is still logged in after such a logout, and would read the
// answer to a login as a logout: an accepted one would show "注销成功" and
// stop the timer while the portal keeps the user online. No login goes out;
// the next timeout tries again.
void TestSystemTrayIcon::reloginWaitsAfterAFailedLogout()
{
    QFETCH(ScriptedAnswer, logoutAnswer);
    QFETCH(QString, statusLine);
    QFETCH(QString, errorBox);

    TrayScene scene(lastRun(false, false, true));
    scene.portal.setDefault(PortalPaths::Logout, logoutAnswer);
    QVERIFY(logInByHand(scene));

    QVERIFY(fireReloginTimer(scene));

    QCOMPARE(loginsAndLogouts(scene.portal), QByteArrayList({PortalPaths::Login, PortalPaths::Logout}));
    QVERIFY(scene.reloginTimer()->isActive());
    QCOMPARE(scene.store()->value(Keys::logstate).toBool(), true);
    // The window still shows the account page, its login button at rest.
    QCOMPARE(scene.widget<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    QVERIFY(scene.widget<QPushButton>("b_login")->isEnabled());
    QCOMPARE(scene.statusLine(), statusLine);
    const QStringList boxes = scene.errorBoxes.texts();
    QCOMPARE(boxes.size(), errorBox.isEmpty() ? 0 : 1);
    if (!errorBox.isEmpty())
        QVERIFY2(boxes.at(0).contains(errorBox, Qt::CaseInsensitive), qPrintable(boxes.at(0)));

    // The next timeout, and this time the portal lets the user go.
    scene.portal.setDefault(PortalPaths::Logout, ScriptedAnswer::json(LoggedOutAnswer));
    QVERIFY(fireReloginTimer(scene));

    QCOMPARE(loginsAndLogouts(scene.portal), QByteArrayList({PortalPaths::Login, PortalPaths::Logout,
                                                             PortalPaths::Logout, PortalPaths::Login}));
    QVERIFY(scene.reloginTimer()->isActive());
    QCOMPARE(scene.store()->value(Keys::logstate).toBool(), true);
    QCOMPARE(scene.widget<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    QCOMPARE(scene.statusLine(), QString());
}

void TestSystemTrayIcon::repliesDriveTheTimer_data()
{
    QTest::addColumn<bool>("runningBefore");
    QTest::addColumn<Data>("info");
    QTest::addColumn<bool>("runningAfter");

    QTest::newRow("accepted login starts it") << false << reply(LoginReplyType, 0) << true;
    QTest::newRow("login 11 starts it") << false << reply(LoginReplyType, 11) << true;
    QTest::newRow("refused login leaves it stopped") << false << reply(LoginReplyType, 1) << false;
    QTest::newRow("refused login leaves it running") << true << reply(LoginReplyType, 3) << true;
    QTest::newRow("accepted logout stops it") << true << reply(LogoutReplyType, 0) << false;
    QTest::newRow("logout 3 stops it") << true << reply(LogoutReplyType, 3) << false;
    QTest::newRow("refused logout leaves it running") << true << reply(LogoutReplyType, 11) << true;
    QTest::newRow("unknown kind changes nothing") << true << reply(2, 0) << true;
}

void TestSystemTrayIcon::repliesDriveTheTimer()
{
    QFETCH(bool, runningBefore);
    QFETCH(Data, info);
    QFETCH(bool, runningAfter);

    TrayScene scene(lastRun(false, false, false));
    scene.start();
    if (runningBefore)
        scene.reloginTimer()->start();

    QVERIFY(QMetaObject::invokeMethod(scene.tray.get(), "timerHandle", Q_ARG(Data, info)));

    QCOMPARE(scene.reloginTimer()->isActive(), runningAfter);
    QCOMPARE(scene.reloginTimer()->interval(), ReloginIntervalMs);
    QVERIFY(!scene.reloginTimer()->isSingleShot());
}

// A timer of hours counts in whole seconds: its remaining time is off by up
// to half a second either way. Before the login it has counted down well past
// that; afterwards the time it has left, plus whatever the machine took since
// the login, is the full interval again, within that half second. A timer left
// running would be short by the whole count-down, however long the machine
// paused in between.
void TestSystemTrayIcon::acceptedLoginRestartsTheFullInterval()
{
    TrayScene scene(lastRun(false, false, false));
    scene.start();
    QTimer *timer = scene.reloginTimer();
    timer->start();
    QTRY_VERIFY_WITH_TIMEOUT(timer->remainingTime() <= ReloginIntervalMs - CountDownMs, 10 * CountDownMs);

    QElapsedTimer sinceLogin;
    sinceLogin.start();
    QVERIFY(QMetaObject::invokeMethod(scene.tray.get(), "timerHandle", Q_ARG(Data, reply(LoginReplyType, 0))));

    const qint64 remaining = timer->remainingTime();
    const qint64 restartedAgo = sinceLogin.elapsed(); // at least as long as the timer has run since
    QVERIFY2(remaining + restartedAgo > ReloginIntervalMs - CountDownMs / 2,
             qPrintable(QStringLiteral("%1 ms left, %2 ms after the login").arg(remaining).arg(restartedAgo)));
}

void TestSystemTrayIcon::trayClickShowsTheWindow_data()
{
    QTest::addColumn<bool>("notificationArea");
    QTest::addColumn<QString>("window"); // after the login at start

    QTest::newRow("in the tray") << true << "hidden";
    // Started before the panel: the icon docks later, and a click on it
    // must bring the window out of the task list.
    QTest::newRow("minimized, no notification area at start") << false << "minimized";
}

void TestSystemTrayIcon::trayClickShowsTheWindow()
{
    QFETCH(bool, notificationArea);
    QFETCH(QString, window);

    NotificationArea::assumeForTesting(notificationArea);
    TrayScene scene(lastRun(false, true, true));
    scene.portal.setDefault(PortalPaths::Login, ScriptedAnswer::json(Accepted));
    scene.start();
    QCOMPARE(windowState(scene.window()), window);
    NotificationArea::assumeForTesting(true); // the panel has come

    emit scene.tray->activated(QSystemTrayIcon::Context);
    QCOMPARE(windowState(scene.window()), window);
    emit scene.tray->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(windowState(scene.window()), QStringLiteral("shown"));
    QTRY_VERIFY(scene.window()->isActiveWindow());
}

void TestSystemTrayIcon::storeKeptFromOthers_data()
{
    QTest::addColumn<int>("modeBefore"); // -1: no store yet
    QTest::addColumn<int>("modeAfter");

    QTest::newRow("a new store") << -1 << 0600;
    QTest::newRow("readable by all") << 0644 << 0600;
    QTest::newRow("writable by the group") << 0660 << 0600;
    QTest::newRow("owner only") << 0600 << 0600;
    QTest::newRow("executable by all") << 0755 << 0700;
    QTest::newRow("read-only") << 0400 << 0400;
    QTest::newRow("read-only for all") << 0444 << 0400;
}

// Only what others may do is taken away: a store that its owner made
// read-only stays read-only.
void TestSystemTrayIcon::storeKeptFromOthers()
{
    QFETCH(int, modeBefore);
    QFETCH(int, modeAfter);

    TrayScene scene(lastRun(false, false, true));
    const QString store = scene.settings.fileName();
    if (modeBefore < 0)
        QVERIFY(QFile::remove(store));
    else
        QCOMPARE(::chmod(QFile::encodeName(store).constData(), mode_t(modeBefore)), 0);

    scene.start();

    QCOMPARE(QString::number(fileMode(store), 8), QString::number(modeAfter, 8));
}

QTEST_MAIN(TestSystemTrayIcon)
#include "tst_systemtrayicon.moc"
