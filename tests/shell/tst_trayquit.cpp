#include "NotificationArea.h"
#include "SettingsKeys.h"
#include "TrayScene.h"

#include <QtTest>

#include <functional>

namespace {

// What the program's event loop returns when the test ends it: the program
// itself ends with 0.
constexpr int StillRunning = 1;

// The stored state of a run that ended logged in, with the account and
// password remembered and the automatic login on.
QVariantHash loggedIn(bool logstate)
{
    return {{PortalSettingsKeys::hascookie, true},
            {PortalSettingsKeys::logstate, logstate},
            {PortalSettingsKeys::braAddress, "0a1b2c3d"},
            {PortalSettingsKeys::userIntranetAddress, "10.0.0.7"},
            {"checked", true},
            {"account", "student"},
            {"passwd", "secret"},
            {"auto", true}};
}

} // namespace

// Ending the program: the window's close button, Escape and the platform's
// close request end it, and nothing else does. Once the application has
// been told to quit, no event loop of this process runs again, so ctest runs
// each case in a process of its own.
class TestTrayQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitWhileLoggedInLogsOutFirst_data();
    void quitWhileLoggedInLogsOutFirst();
    void quitWhileLoggedOutSendsNothing();
    void escapeAndCloseRequestEndWithoutLogout_data();
    void escapeAndCloseRequestEndWithoutLogout();
    void errorBoxWithTheWindowInTheTrayKeepsTheProgram();

private:
    // Runs the application's event loop, as the program does once it has
    // started, does what the user does in it, and returns the loop's exit
    // code: 0 when the program ended, StillRunning when it still ran once
    // everything that the user's act set going had been handled.
    static int runProgram(const std::function<void()> &userDoes);
    static int pressCloseButton(const TrayScene &scene);
};

// Posted events are handled in the order they were posted, and those posted
// meanwhile in a later round: two rounds after the act, a quit that it asked
// for, at once or by a posted event, has ended the loop. No clock decides.
int TestTrayQuit::runProgram(const std::function<void()> &userDoes)
{
    QTimer::singleShot(0, qApp, [userDoes] {
        userDoes();
        QMetaObject::invokeMethod(
            qApp,
            [] {
                QMetaObject::invokeMethod(
                    qApp, [] { QCoreApplication::exit(StillRunning); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    });
    return QApplication::exec();
}

int TestTrayQuit::pressCloseButton(const TrayScene &scene)
{
    return runProgram([&scene] { QTest::mouseClick(scene.widget<QPushButton>("b_quit"), Qt::LeftButton); });
}

void TestTrayQuit::quitWhileLoggedInLogsOutFirst_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<int>("errorBoxes");
    QTest::addColumn<bool>("storedLogstate");

    QTest::newRow("accepted") << ScriptedAnswer::json(R"({"resultCode":0})") << "注销成功" << 0 << false;
    QTest::newRow("refused") << ScriptedAnswer::json(R"({"resultCode":1,"resultDescribe":"下线失败"})")
                             << "下线失败" << 0 << true;
    QTest::newRow("failed") << ScriptedAnswer::error(502, "Bad Gateway") << "" << 1 << true;
}

void TestTrayQuit::quitWhileLoggedInLogsOutFirst()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, statusLine);
    QFETCH(int, errorBoxes);
    QFETCH(bool, storedLogstate);

    TrayScene scene({{PortalSettingsKeys::hascookie, true},
                     {PortalSettingsKeys::logstate, true},
                     {PortalSettingsKeys::braAddress, "0a1b2c3d"},
                     {PortalSettingsKeys::userIntranetAddress, "10.0.0.7"}});
    scene.portal.setDefault(PortalPaths::Logout, answer);
    scene.start();

    QCOMPARE(pressCloseButton(scene), 0);

    const QList<RecordedRequest> logouts = scene.portal.requestsTo(PortalPaths::Logout);
    QCOMPARE(logouts.size(), 1);
    QCOMPARE(logouts.at(0).body, QByteArray("brasAddress=0a1b2c3d&userIntranetAddress=10.0.0.7"));
    // The answer was shown before the program ended.
    QCOMPARE(scene.statusLine(), statusLine);
    QCOMPARE(scene.errorBoxes.boxes().size(), errorBoxes);
    QCOMPARE(scene.store()->value(PortalSettingsKeys::logstate).toBool(), storedLogstate);
}

void TestTrayQuit::quitWhileLoggedOutSendsNothing()
{
    TrayScene scene({{PortalSettingsKeys::hascookie, true}, {PortalSettingsKeys::logstate, false}});
    scene.start();

    QCOMPARE(pressCloseButton(scene), 0);

    QVERIFY(scene.portal.requests().isEmpty());
}

void TestTrayQuit::escapeAndCloseRequestEndWithoutLogout_data()
{
    QTest::addColumn<bool>("escape");

    QTest::newRow("Escape") << true;
    QTest::newRow("close request") << false;
}

// Logged in as the last run ended: the window shows at start.
void TestTrayQuit::escapeAndCloseRequestEndWithoutLogout()
{
    QFETCH(bool, escape);
    TrayScene scene(loggedIn(true));
    scene.start();
    QVERIFY(scene.window()->isVisible());

    const int exitCode = runProgram([&scene, escape] {
        if (escape)
            QTest::keyClick(scene.window(), Qt::Key_Escape);
        else
            scene.window()->close();
    });

    QCOMPARE(exitCode, 0);
    QVERIFY(scene.portal.requests().isEmpty());
    QCOMPARE(scene.store()->value(PortalSettingsKeys::logstate).toBool(), true);
}

// Logged in at start, the window in the tray; 11 hours later the portal
// fails the re-login's logout, and the user dismisses the "Error" box, the
// only window on the screen.
void TestTrayQuit::errorBoxWithTheWindowInTheTrayKeepsTheProgram()
{
    NotificationArea::assumeForTesting(true);
    TrayScene scene(loggedIn(false));
    scene.portal.setDefault(PortalPaths::Login, ScriptedAnswer::json(R"({"resultCode":0})"));
    scene.portal.setDefault(PortalPaths::Logout, ScriptedAnswer::error(502, "Bad Gateway"));
    scene.start();
    QVERIFY(!scene.window()->isVisible());
    QVERIFY(scene.reloginTimer()->isActive());

    const int exitCode = runProgram([&scene] { QMetaObject::invokeMethod(scene.reloginTimer(), "timeout"); });

    QCOMPARE(exitCode, StillRunning);
    QCOMPARE(scene.errorBoxes.boxes().size(), 1);
    QCOMPARE(scene.errorBoxes.boxes().at(0).title, QStringLiteral("Error"));
    QVERIFY(!scene.window()->isVisible());
    QVERIFY(scene.reloginTimer()->isActive());
}

QTEST_MAIN(TestTrayQuit)
#include "tst_trayquit.moc"
