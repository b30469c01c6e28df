#include "SettingsKeys.h"
#include "TrayScene.h"

#include <QtTest>

// Quitting with the window's close button. Once the application has been
// told to quit, no event loop of this process runs again, so ctest runs each
// case in a process of its own.
class TestTrayQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitWhileLoggedInLogsOutFirst_data();
    void quitWhileLoggedInLogsOutFirst();
    void quitWhileLoggedOutSendsNothing();

private:
    // Presses the close button inside an event loop and returns that loop's
    // exit code: 0 when the application quit, 1 when it kept running.
    static int pressCloseButton(const TrayScene &scene);
};

int TestTrayQuit::pressCloseButton(const TrayScene &scene)
{
    QEventLoop running;
    QTimer::singleShot(0, &running, [&scene] {
        QTest::mouseClick(scene.widget<QPushButton>("b_quit"), Qt::LeftButton);
    });
    QTimer::singleShot(10000, &running, [&running] { running.exit(1); });
    return running.exec();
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

QTEST_MAIN(TestTrayQuit)
#include "tst_trayquit.moc"
