// The window's login and logout actions against the simulated portal: what
// the user sees on the status line, the page and the two buttons, and what
// the window remembers of the usage.
#include "SettingsKeys.h"
#include "WindowScene.h"
#include "WindowSettingsKeys.h"

#include <QtTest>
#include <QtWidgets>

namespace PortalKeys = PortalSettingsKeys;
namespace Keys = WindowSettingsKeys;

namespace {

const QVariantHash LoggedOut = PortalScene::knownPortal(false);

// A button as the user sees it: whether it can be pressed, and its label.
QString state(const QPushButton *button)
{
    return (button->isEnabled() ? QStringLiteral("enabled ") : QStringLiteral("disabled ")) + button->text();
}

QString enabled(const char *label) { return QStringLiteral("enabled ") + QString::fromUtf8(label); }
QString busy(const char *label) { return QStringLiteral("disabled ") + QString::fromUtf8(label); }

const char LoginBusy[] = "登录ing...";
const char LogoutBusy[] = "注销ing...";

// A label's tooltip as the user reads it: the toolkit shows what looks like
// markup as markup.
QString shownToolTip(const QLabel *label)
{
    const QString toolTip = label->toolTip();
    QTextDocument document;
    if (Qt::mightBeRichText(toolTip))
        document.setHtml(toolTip);
    else
        document.setPlainText(toolTip);
    return document.toPlainText();
}

// The tooltip on the screen, if one shows.
QLabel *visibleToolTip()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    }
    return nullptr;
}

// The text of the tooltip on the screen as the user reads it: the places
// where a line may break are invisible.
QString readToolTip()
{
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    return shown.toPlainText().remove(QChar(0x200b));
}

// The pointer comes to rest on the label. The toolkit asks a widget for its
// tooltip only while the widget's window is the active one: false, and no
// tooltip, for a label of any other window.
bool hover(QLabel *label)
{
    if (!label->isActiveWindow())
        return false;
    const QPoint middle = label->rect().center();
    QHelpEvent hover(QEvent::ToolTip, middle, label->mapToGlobal(middle));
    QApplication::sendEvent(label, &hover);
    return true;
}

// The pointer moves off the label.
void leave(QLabel *label)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
}

// A tooltip asked to go stays a moment (300 ms in Qt 5.15) before it does.
// Timers fire in the order they are due, so once a longer one started now
// has fired, a tooltip asked to go before it has gone. One that stays shows
// 10 s from the hover, far longer than this wait.
bool waitPastToolTipHideDelay()
{
    QTimer later;
    later.setSingleShot(true);
    QSignalSpy fired(&later, &QTimer::timeout);
    later.start(1000);
    return fired.wait(60 * 1000);
}

QString hundredLines()
{
    return QStringLiteral("错\n").repeated(100);
}

void typeInto(QLineEdit *field, const QString &text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

} // namespace

class TestAppUIActions : public QObject
{
    Q_OBJECT

private slots:
    void showReplyInfo_data();
    void showReplyInfo();
    void loginThroughPortal_data();
    void loginThroughPortal();
    void logoutThroughPortal();
    void emptyFieldsAreRefused_data();
    void emptyFieldsAreRefused();
    void failureLeavesLoginBusyUntilRefresh_data();
    void failureLeavesLoginBusyUntilRefresh();
    void refresh_data();
    void refresh();
    void refreshWhileLoginWaits_data();
    void refreshWhileLoginWaits();
    void typingClearsStatusLine_data();
    void typingClearsStatusLine();
    void longAnswersKeepTheWindowAndStoreSmall();
    void cutTextShowsWholeInAReadableToolTip();
    void toolTipFitsTheScreen_data();
    void toolTipFitsTheScreen();
    void toolTipFollowsTheText_data();
    void toolTipFollowsTheText();
    void anotherLabelsToolTipIsLeftAlone_data();
    void anotherLabelsToolTipIsLeftAlone();
    void breaksShowAsSpaces_data();
    void breaksShowAsSpaces();
};

// Every branch of the reply display, from a window with both buttons busy,
// the fields filled, the last usage loaded and an old text on the status line.
void TestAppUIActions::showReplyInfo_data()
{
    QTest::addColumn<int>("replyType");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QString>("describe");
    QTest::addColumn<QStringList>("usage");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("logout");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("shownUsage");

    const QStringList figures{"20480", "1536", "30.00"};
    const QStringList lastUsage{"1", "2", "3"};
    const QString old = QStringLiteral("old status");

    QTest::newRow("login refused")
        << 0 << 1 << "密码错误" << figures << false << 0
        << "密码错误" << 0 << enabled("登录") << busy(LogoutBusy) << "student" << lastUsage;
    QTest::newRow("login refused, no description")
        << 0 << 1 << "" << figures << false << 0
        << "其他原因拒绝认证" << 0 << enabled("登录") << busy(LogoutBusy) << "student" << lastUsage;
    QTest::newRow("login refused, code -1")
        << 0 << -1 << "" << QStringList() << false << 0
        << "其他原因拒绝认证" << 0 << enabled("登录") << busy(LogoutBusy) << "student" << lastUsage;
    QTest::newRow("login accepted, 0")
        << 0 << 0 << "" << figures << false << 0
        << "" << 1 << enabled("登录") << busy(LogoutBusy) << "student" << figures;
    QTest::newRow("login accepted, 11, empty used traffic")
        << 0 << 11 << "" << QStringList{"20480", "", "30.00"} << false << 0
        << "" << 1 << enabled("登录") << busy(LogoutBusy) << "student" << QStringList{"20480", "null", "30.00"};
    QTest::newRow("login accepted, all empty")
        << 0 << 0 << "" << QStringList{"", "", ""} << false << 0
        << "" << 1 << enabled("登录") << busy(LogoutBusy) << "student" << QStringList{"null", "null", "null"};
    QTest::newRow("logout refused")
        << 1 << 1 << "下线失败" << figures << false << 1
        << "下线失败" << 1 << busy(LoginBusy) << enabled("注销") << "student" << lastUsage;
    QTest::newRow("logout refused, no description")
        << 1 << 2 << "" << figures << false << 1
        << "" << 1 << busy(LoginBusy) << enabled("注销") << "student" << lastUsage;
    QTest::newRow("logout accepted, 0, not remembered")
        << 1 << 0 << "" << figures << false << 1
        << "注销成功" << 0 << busy(LoginBusy) << enabled("注销") << "" << lastUsage;
    QTest::newRow("logout accepted, 3, remembered")
        << 1 << 3 << "" << figures << true << 1
        << "注销成功" << 0 << busy(LoginBusy) << enabled("注销") << "student" << lastUsage;
    QTest::newRow("logout code 11 is a refusal")
        << 1 << 11 << "" << figures << false << 1
        << "" << 1 << busy(LoginBusy) << enabled("注销") << "student" << lastUsage;
    QTest::newRow("unknown kind of reply")
        << 2 << 0 << "" << figures << false << 1
        << old << 1 << busy(LoginBusy) << busy(LogoutBusy) << "student" << lastUsage;
}

void TestAppUIActions::showReplyInfo()
{
    QFETCH(int, replyType);
    QFETCH(int, resultCode);
    QFETCH(QString, describe);
    QFETCH(QStringList, usage);
    QFETCH(bool, remember);
    QFETCH(int, startPage);

    WindowScene scene({{Keys::totalflow, "1"}, {Keys::usedflow, "2"}, {Keys::surplusmoney, "3"}});
    scene.child<QLineEdit>("lineEdit_a")->setText(QStringLiteral("student"));
    scene.child<QLineEdit>("lineEdit_p")->setText(QStringLiteral("secret"));
    scene.child<QPushButton>("remeberPasswd")->setChecked(remember);
    scene.child<QStackedWidget>("stackedWidget")->setCurrentIndex(startPage);
    scene.child<QLabel>("errorshow")->setText(QStringLiteral("old status"));
    for (auto [name, label] : {std::pair{"b_login", LoginBusy}, std::pair{"b_logout", LogoutBusy}}) {
        scene.child<QPushButton>(name)->setEnabled(false);
        scene.child<QPushButton>(name)->setText(QString::fromUtf8(label));
    }

    Data info;
    info.replyType = replyType;
    info.resultCode = resultCode;
    info.resultDescribe = describe;
    info.totalflow = usage.value(0);
    info.usedflow = usage.value(1);
    info.surplusmoney = usage.value(2);
    scene.window->showReplyInfo(info);

    QTEST(scene.status(), "status");
    QTEST(scene.page(), "page");
    QTEST(state(scene.child<QPushButton>("b_login")), "login");
    QTEST(state(scene.child<QPushButton>("b_logout")), "logout");
    QTEST(scene.child<QLineEdit>("lineEdit_a")->text(), "account");
    QCOMPARE(scene.child<QLineEdit>("lineEdit_p")->text().isEmpty(),
             scene.child<QLineEdit>("lineEdit_a")->text().isEmpty());

    // What the account page shows is what the next start shows.
    QFETCH(QStringList, shownUsage);
    const QStringList labels{scene.child<QLabel>("totalflow")->text(), scene.child<QLabel>("usedflow")->text(),
                             scene.child<QLabel>("surplusmoney")->text()};
    QCOMPARE(labels, shownUsage);
    const QStringList stored{scene.stored(Keys::totalflow).toString(), scene.stored(Keys::usedflow).toString(),
                             scene.stored(Keys::surplusmoney).toString()};
    QCOMPARE(stored, shownUsage);
}

void TestAppUIActions::loginThroughPortal_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("usedflow");

    QTest::newRow("accepted")
        << QByteArray(R"({"resultCode":0,"totalflow":"20480","usedflow":"1536","surplusmoney":"30.00"})") << ""
        << 1 << "1536";
    QTest::newRow("refused") << QByteArray(R"({"resultCode":1,"resultDescribe":"密码错误"})")
                             << "密码错误" << 0 << "";
    QTest::newRow("refused, empty description") << QByteArray(R"({"resultCode":1,"resultDescribe":""})")
                                                << "其他原因拒绝认证" << 0 << "";
}

void TestAppUIActions::loginThroughPortal()
{
    QFETCH(QByteArray, answer);

    WindowScene scene(LoggedOut);
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(answer));
    QString labelWhileWaiting;
    QObject::connect(&scene.portal, &PortalSimulator::requestReceived, this,
                     [&] { labelWhileWaiting = state(scene.child<QPushButton>("b_login")); });
    typeInto(scene.child<QLineEdit>("lineEdit_a"), QStringLiteral("student"));
    typeInto(scene.child<QLineEdit>("lineEdit_p"), QStringLiteral("secret"));

    QTest::mouseClick(scene.child<QPushButton>("b_login"), Qt::LeftButton);

    QCOMPARE(labelWhileWaiting, busy(LoginBusy));
    QCOMPARE(scene.portal.requestsTo(PortalPaths::Login).size(), 1);
    QTEST(scene.status(), "status");
    QTEST(scene.page(), "page");
    QTEST(scene.child<QLabel>("usedflow")->text(), "usedflow");
    QTEST(scene.stored(Keys::usedflow).toString(), "usedflow");
    QCOMPARE(state(scene.child<QPushButton>("b_login")), enabled("登录"));
    QVERIFY(scene.errorBoxes.boxes().isEmpty());
}

void TestAppUIActions::logoutThroughPortal()
{
    WindowScene scene(PortalScene::knownPortal(true, true));
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::json(R"({"resultCode":0})"));
    scene.child<QStackedWidget>("stackedWidget")->setCurrentIndex(1);
    QString labelWhileWaiting;
    QObject::connect(&scene.portal, &PortalSimulator::requestReceived, this,
                     [&] { labelWhileWaiting = state(scene.child<QPushButton>("b_logout")); });

    QTest::mouseClick(scene.child<QPushButton>("b_logout"), Qt::LeftButton);

    QCOMPARE(labelWhileWaiting, busy(LogoutBusy));
    QCOMPARE(scene.status(), QStringLiteral("注销成功"));
    QCOMPARE(scene.page(), 0);
    QCOMPARE(state(scene.child<QPushButton>("b_logout")), enabled("注销"));
    QCOMPARE(scene.stored(PortalKeys::logstate).toBool(), false);
}

void TestAppUIActions::emptyFieldsAreRefused_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sent");

    QTest::newRow("both empty") << "" << "" << false;
    QTest::newRow("account empty") << "" << "secret" << false;
    QTest::newRow("password empty") << "student" << "" << false;
    QTest::newRow("blank account counts as filled") << "  " << "secret" << true;
    QTest::newRow("blank password counts as filled") << "student" << " " << true;
}

void TestAppUIActions::emptyFieldsAreRefused()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, sent);

    WindowScene scene(LoggedOut);
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(R"({"resultCode":1,"resultDescribe":"x"})"));
    QSignalSpy asked(scene.window.get(), &AppUI::loginClicked);
    typeInto(scene.child<QLineEdit>("lineEdit_a"), account);
    typeInto(scene.child<QLineEdit>("lineEdit_p"), password);

    QTest::mouseClick(scene.child<QPushButton>("b_login"), Qt::LeftButton);

    if (sent) {
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0), QVariantList({account, password}));
        QCOMPARE(scene.portal.requestsTo(PortalPaths::Login).size(), 1);
        return;
    }
    QCOMPARE(scene.status(), QStringLiteral("账号或者密码不能为空！"));
    QCOMPARE(asked.size(), 0);
    QVERIFY(scene.portal.requests().isEmpty());
    QCOMPARE(state(scene.child<QPushButton>("b_login")), enabled("登陆"));
}

// No reply comes, so nothing makes the button usable but the refresh.
void TestAppUIActions::failureLeavesLoginBusyUntilRefresh_data()
{
    QTest::addColumn<QVariantHash>("stored");
    QTest::addColumn<bool>("probeFindsNothing");
    QTest::addColumn<ScriptedAnswer>("loginAnswer");
    QTest::addColumn<int>("errorBoxes");

    QTest::newRow("server error") << LoggedOut << false
                                  << ScriptedAnswer::error(500, "Internal Server Error") << 1;
    QTest::newRow("connection closed") << LoggedOut << false << ScriptedAnswer::closeConnection() << 1;
    QTest::newRow("probe finds no addresses") << QVariantHash() << true << ScriptedAnswer() << 1;
}

void TestAppUIActions::failureLeavesLoginBusyUntilRefresh()
{
    QFETCH(QVariantHash, stored);
    QFETCH(bool, probeFindsNothing);
    QFETCH(ScriptedAnswer, loginAnswer);
    QFETCH(int, errorBoxes);

    WindowScene scene(stored);
    if (probeFindsNothing) {
        // Three redirects and never the page: the probe gives up and says so.
        const auto redirect = [&scene](const char *from, const char *to) {
            scene.portal.enqueue(from, ScriptedAnswer::redirect(scene.portal.url(to).toEncoded()));
        };
        redirect(PortalPaths::Probe, PortalPaths::Redirect);
        redirect(PortalPaths::Redirect, PortalPaths::Page);
        redirect(PortalPaths::Page, PortalPaths::Probe);
    } else {
        scene.portal.enqueue(PortalPaths::Login, loginAnswer);
    }
    typeInto(scene.child<QLineEdit>("lineEdit_a"), QStringLiteral("student"));
    typeInto(scene.child<QLineEdit>("lineEdit_p"), QStringLiteral("secret"));

    QTest::mouseClick(scene.child<QPushButton>("b_login"), Qt::LeftButton);

    QCOMPARE(scene.errorBoxes.boxes().size(), errorBoxes);
    QCOMPARE(scene.portal.requestsTo(PortalPaths::Login).isEmpty(), probeFindsNothing);
    QCOMPARE(state(scene.child<QPushButton>("b_login")), busy(LoginBusy));
    QCOMPARE(scene.status(), QString());
    QVERIFY(scene.loginReplies.isEmpty());

    QTest::mouseClick(scene.child<QPushButton>("b_refresh"), Qt::LeftButton);

    QCOMPARE(state(scene.child<QPushButton>("b_login")), enabled("登陆"));
    QCOMPARE(scene.status(), QStringLiteral("刷新成功"));
    QCOMPARE(scene.page(), 0);
}

// The refresh logs out only when the store says both flags; either way it
// ends with its own text and the busy button of the page in view usable.
void TestAppUIActions::refresh_data()
{
    QTest::addColumn<bool>("logstate");
    QTest::addColumn<bool>("hascookie");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<int>("logouts");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("logout");
    QTest::addColumn<QString>("account");

    QTest::newRow("neither flag") << false << false << 0 << 0 << 0 << enabled("登陆") << busy(LogoutBusy)
                                  << "student";
    QTest::newRow("logstate only") << true << false << 0 << 0 << 0 << enabled("登陆") << busy(LogoutBusy)
                                   << "student";
    QTest::newRow("hascookie only, account page") << false << true << 1 << 0 << 1 << busy(LoginBusy)
                                                  << enabled("注销") << "student";
    QTest::newRow("both, login page") << true << true << 0 << 1 << 0 << enabled("登陆") << enabled("注销") << "";
    QTest::newRow("both, account page") << true << true << 1 << 1 << 0 << enabled("登陆") << enabled("注销")
                                        << "";
}

void TestAppUIActions::refresh()
{
    QFETCH(bool, logstate);
    QFETCH(bool, hascookie);
    QFETCH(int, startPage);
    QFETCH(int, logouts);

    WindowScene scene(PortalScene::knownPortal(logstate, hascookie));
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::json(R"({"resultCode":0})"));
    scene.child<QLineEdit>("lineEdit_a")->setText(QStringLiteral("student"));
    scene.child<QLineEdit>("lineEdit_p")->setText(QStringLiteral("secret"));
    scene.child<QStackedWidget>("stackedWidget")->setCurrentIndex(startPage);
    for (auto [name, label] : {std::pair{"b_login", LoginBusy}, std::pair{"b_logout", LogoutBusy}}) {
        scene.child<QPushButton>(name)->setEnabled(false);
        scene.child<QPushButton>(name)->setText(QString::fromUtf8(label));
    }
    QStringList statusAfterReply;
    QObject::connect(scene.client.get(), &NetAccess::replyLogout, this,
                     [&] { statusAfterReply.append(scene.status()); });

    QTest::mouseClick(scene.child<QPushButton>("b_refresh"), Qt::LeftButton);

    QCOMPARE(scene.portal.requestsTo(PortalPaths::Logout).size(), logouts);
    QCOMPARE(statusAfterReply, logouts ? QStringList{QStringLiteral("注销成功")} : QStringList());
    QCOMPARE(scene.status(), QStringLiteral("刷新成功"));
    QTEST(scene.page(), "page");
    QTEST(state(scene.child<QPushButton>("b_login")), "login");
    QTEST(state(scene.child<QPushButton>("b_logout")), "logout");
    QTEST(scene.child<QLineEdit>("lineEdit_a")->text(), "account");
    QCOMPARE(scene.stored(PortalKeys::logstate).toBool(), logstate && !logouts);
    QVERIFY(scene.errorBoxes.boxes().isEmpty());
}

// The refresh pressed while the login waits for its answer. A logout that it
// starts does not wait: the refresh shows its text and makes the login button
// usable at once, and the first answer to come ends the login's wait.
void TestAppUIActions::refreshWhileLoginWaits_data()
{
    QTest::addColumn<bool>("loggedIn"); // both stored flags
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("account");

    // The login's own answer, let through after the refresh, is shown.
    QTest::newRow("stored logged out") << false << "" << 1 << enabled("登录") << "student";
    // The refresh's logout is answered first and read as a logout answer;
    // the login's own answer never comes, so its button stays as the refresh
    // left it.
    QTest::newRow("stored logged in") << true << "注销成功" << 0 << enabled("登陆") << "";
}

void TestAppUIActions::refreshWhileLoginWaits()
{
    QFETCH(bool, loggedIn);

    WindowScene scene(PortalScene::knownPortal(loggedIn, true));
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::held(ScriptedAnswer::json(
        R"({"resultCode":0,"totalflow":"20480","usedflow":"1536","surplusmoney":"30.00"})")));
    scene.portal.enqueue(PortalPaths::Logout, ScriptedAnswer::json(R"({"resultCode":0})"));
    typeInto(scene.child<QLineEdit>("lineEdit_a"), QStringLiteral("student"));
    typeInto(scene.child<QLineEdit>("lineEdit_p"), QStringLiteral("secret"));
    QString statusAtRefresh;
    QString loginAtRefresh;
    int repliesAtRefresh = -1;
    QObject::connect(&scene.portal, &PortalSimulator::requestReceived, this, [&](const RecordedRequest &request) {
        if (request.path != PortalPaths::Login)
            return;
        QTest::mouseClick(scene.child<QPushButton>("b_refresh"), Qt::LeftButton);
        statusAtRefresh = scene.status();
        loginAtRefresh = state(scene.child<QPushButton>("b_login"));
        repliesAtRefresh = scene.loginReplies.size() + scene.logoutReplies.size();
        // Without a logout, only the login's own answer can end its wait.
        if (!loggedIn)
            QTimer::singleShot(0, &scene.portal, &PortalSimulator::releaseHeld);
    });

    // Should no answer end the wait, the login's own comes in the end, and
    // the checks below tell what went wrong instead of a hung test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &scene.portal, &PortalSimulator::releaseHeld);
    watchdog.start(20000);

    QTest::mouseClick(scene.child<QPushButton>("b_login"), Qt::LeftButton);

    QCOMPARE(statusAtRefresh, QStringLiteral("刷新成功"));
    QCOMPARE(loginAtRefresh, enabled("登陆"));
    QCOMPARE(repliesAtRefresh, 0);
    QCOMPARE(scene.portal.requestsTo(PortalPaths::Logout).size(), loggedIn ? 1 : 0);
    QCOMPARE(scene.portal.heldCount(), loggedIn ? 1 : 0);
    QTEST(scene.status(), "status");
    QTEST(scene.page(), "page");
    QTEST(state(scene.child<QPushButton>("b_login")), "login");
    QCOMPARE(state(scene.child<QPushButton>("b_logout")), enabled("注销"));
    QTEST(scene.child<QLineEdit>("lineEdit_a")->text(), "account");
    QCOMPARE(scene.stored(PortalKeys::logstate).toBool(), !loggedIn);
    QVERIFY(scene.errorBoxes.boxes().isEmpty());
}

void TestAppUIActions::typingClearsStatusLine_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("status");

    QTest::newRow("typing in the account") << "lineEdit_a" << true << "";
    QTest::newRow("typing in the password") << "lineEdit_p" << true << "";
    QTest::newRow("text set by the program") << "lineEdit_p" << false << "密码错误";
}

void TestAppUIActions::typingClearsStatusLine()
{
    QFETCH(QString, field);
    QFETCH(bool, typed);

    WindowScene scene;
    Data refusal;
    refusal.resultCode = 1;
    refusal.resultDescribe = QStringLiteral("密码错误");
    scene.window->showReplyInfo(refusal);
    QCOMPARE(scene.status(), QStringLiteral("密码错误"));

    auto *edit = scene.window->findChild<QLineEdit *>(field);
    if (typed)
        QTest::keyClick(edit, Qt::Key_X);
    else
        edit->setText(QStringLiteral("x"));

    QTEST(scene.status(), "status");
}

// A portal that answers with texts far beyond any real figure or message.
void TestAppUIActions::longAnswersKeepTheWindowAndStoreSmall()
{
    WindowScene scene;
    // Far beyond any figure's bound and the window's width, well within what
    // the client reads of one answer.
    const QByteArray hugeFigure(16 * 1024, '9');
    // A short figure in many lines, with every kind of break.
    const QString brokenFigure = QStringLiteral("1\n2\r3\r\n4\t5\u00856\u20287\u20298\n9\n0");
    ScriptedAnswer intercepted = ScriptedAnswer::redirect(scene.portal.url(PortalPaths::Page).toEncoded());
    for (int i = 0; i < 40; ++i)
        intercepted.withHeader("Set-Cookie", "c" + QByteArray::number(i) + "=" + QByteArray(3 * 1024, 'v'));
    scene.portal.enqueue(PortalPaths::Probe, intercepted);
    scene.portal.enqueue(PortalPaths::Page, ScriptedAnswer::page(PortalScene::portalPage("10.0.0.7", "0a1b2c3d")));
    QJsonObject answer{{"resultCode", 0}, {"totalflow", QString::fromLatin1(hugeFigure)},
                       {"usedflow", "1536.25"}, {"surplusmoney", brokenFigure}};
    scene.portal.enqueue(PortalPaths::Login, ScriptedAnswer::json(QJsonDocument(answer).toJson()));
    scene.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(scene.window.get()));
    const QSize size = scene.window->size();
    typeInto(scene.child<QLineEdit>("lineEdit_a"), QStringLiteral("student"));
    typeInto(scene.child<QLineEdit>("lineEdit_p"), QStringLiteral("secret"));

    QTest::mouseClick(scene.child<QPushButton>("b_login"), Qt::LeftButton);

    // The huge figure is cut within its label; a real one shows in full, and
    // one in many lines shows on one.
    QCOMPARE(scene.page(), 1);
    const QString shownTotal = scene.child<QLabel>("totalflow")->text();
    QVERIFY2(shownTotal.endsWith(QChar(0x2026)) && shownTotal.startsWith(QStringLiteral("999")),
             qPrintable(shownTotal));
    QCOMPARE(scene.child<QLabel>("usedflow")->text(), QStringLiteral("1536.25"));
    QCOMPARE(scene.child<QLabel>("surplusmoney")->text(), QStringLiteral("1 2 3  4 5 6 7 8 9 0"));
    QCOMPARE(scene.window->size(), size);
    // The whole of a cut figure, as far as it is kept, shows in its tooltip;
    // a figure that fits has none.
    QCOMPARE(shownToolTip(scene.child<QLabel>("totalflow")), QString(MaxUsageLength, '9'));
    QCOMPARE(scene.child<QLabel>("usedflow")->toolTip(), QString());
    QCOMPARE(scene.child<QLabel>("surplusmoney")->toolTip(), QString());

    // The store keeps bounded texts, a few KiB whatever the portal sent, and
    // each figure as the portal gave it.
    QCOMPARE(scene.stored(Keys::totalflow).toString(), QString(MaxUsageLength, '9'));
    QCOMPARE(scene.stored(Keys::surplusmoney).toString(), brokenFigure);
    QCOMPARE(scene.stored(PortalKeys::cookie).toByteArray(), "c0=" + QByteArray(3 * 1024, 'v'));
    scene.settings.store()->sync();
    QVERIFY2(QFileInfo(scene.settings.fileName()).size() < 8 * 1024,
             qPrintable(QString::number(QFileInfo(scene.settings.fileName()).size())));

    // A refusal in many words, and one in a hundred lines, stay on one line
    // of the status line, cut there.
    const QString manyWords(5000, QChar(0x9519));
    const QString manyLines = hundredLines();
    const QString markup = QStringLiteral("<b>密码错误</b><img src=\"/etc/passwd\"> ") + QString(300, QChar(0x9519));
    const QList<QPair<QString, QString>> refusals{
        // what the portal says, and what the tooltip shows of it
        {manyWords, QString(MaxDescribeLength, QChar(0x9519))},
        {manyLines, QStringLiteral("错 ").repeated(MaxDescribeLength / 2)},
        {markup, markup.left(MaxDescribeLength)},
    };
    for (const auto &[refusal, toolTip] : refusals) {
        scene.portal.enqueue(PortalPaths::Logout,
                             ScriptedAnswer::json(QJsonDocument(QJsonObject{{"resultCode", 1},
                                                                            {"resultDescribe", refusal}})
                                                      .toJson()));
        QTest::mouseClick(scene.child<QPushButton>("b_logout"), Qt::LeftButton);

        QVERIFY2(scene.status().endsWith(QChar(0x2026)), qPrintable(scene.status()));
        QVERIFY2(!scene.status().contains(u'\n'), qPrintable(scene.status()));
        QCOMPARE(scene.window->size(), size);
        QCOMPARE(shownToolTip(scene.child<QLabel>("errorshow")), toolTip);
    }
    // A text that fits takes the tooltip of the cut one away.
    scene.window->showErrorInfo(QStringLiteral("注销成功"));
    QCOMPARE(scene.child<QLabel>("errorshow")->toolTip(), QString());
}

void TestAppUIActions::cutTextShowsWholeInAReadableToolTip()
{
    WindowScene scene;
    scene.window->show();
    QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
    const QString refusal = QStringLiteral("<b>密码错误</b> ") + QString(150, QChar(0x9519));
    scene.window->showErrorInfo(refusal);
    auto *status = scene.child<QLabel>("errorshow");

    QVERIFY(hover(status));

    // The whole text, as written, in the desktop's tooltip colours: the
    // status line's own style would make it red on a clear ground.
    QLabel *tip = nullptr;
    QTRY_VERIFY((tip = visibleToolTip()) != nullptr);
    QTextDocument shown;
    shown.setHtml(tip->text());
    QCOMPARE(shown.toPlainText(), refusal);
    const QImage painted = tip->grab().toImage();
    QCOMPARE(painted.pixelColor(painted.width() - 3, painted.height() - 3),
             QToolTip::palette().color(QPalette::ToolTipBase));
}

void TestAppUIActions::toolTipFitsTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    const QString english = QStringLiteral(
        "Authentication refused: the password that was entered does not match the one on record for this "
        "account, or the account has run out of credit; please try again or ask the help desk.");
    QTest::newRow("an English refusal") << english << english;
    QTest::newRow("a refusal in a hundred lines") << hundredLines() << QStringLiteral("错 ").repeated(100);
    QTest::newRow("no space at all") << QString(200, u'W') << QString(200, u'W');
    const QString markup = QStringLiteral("<b>bold</b>   &amp; ") + QString(150, u'x');
    QTest::newRow("markup and spaces as written") << markup << markup;
    // The toolkit's rich text takes U+FDD0 and U+FDD1 for the start and end
    // of a frame.
    QTest::newRow("frame marks") << QString(200, QChar(0xfdd0)) << QString(200, QChar(0xfffd));
    QTest::newRow("frame marks among words")
        << QStringLiteral("ab\ufdd0cd \ufdd1").repeated(25) << QStringLiteral("ab\ufffdcd \ufffd").repeated(25);
    QTest::newRow("noncharacters of every plane")
        << QString::fromUcs4(U"x\ufdefx\ufffex\uffff \U0001fffex\U0001ffffx\U0010fffe \U0010ffff").repeated(20)
        << QString::fromUcs4(U"x\ufffdx\ufffdx\ufffd \ufffdx\ufffdx\ufffd \ufffd").repeated(20);
    const QString besideThem = QString::fromUcs4(U"x\ufdcfx\ufdf0x\ufffdx\U0001fffd \U0010fffd").repeated(20);
    QTest::newRow("characters beside the noncharacters") << besideThem << besideThem;
}

// The whole text wraps, at spaces where it has them and anywhere where it
// has none, so that the tooltip stays within the screen it shows on, a few
// lines tall. The label shows the text as it came.
void TestAppUIActions::toolTipFitsTheScreen()
{
    QFETCH(QString, text);
    WindowScene scene;
    scene.window->show();
    QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
    auto *status = scene.child<QLabel>("errorshow");
    scene.window->showErrorInfo(text);
    QVERIFY(!status->toolTip().isEmpty());
    // Only the tooltip is mended: the label shows the text as it came, on one
    // line, cut.
    const QString cut = status->text();
    QVERIFY2(cut.endsWith(QChar(0x2026)) && QString(text).replace(u'\n', u' ').startsWith(cut.chopped(1)),
             qPrintable(cut));

    QVERIFY(hover(status));

    QLabel *tip = nullptr;
    QTRY_VERIFY((tip = visibleToolTip()) != nullptr);
    QTEST(readToolTip(), "shown");
    const QRect screen = tip->screen()->availableGeometry();
    const QString size = QStringLiteral("a tooltip of %1 x %2 px at %3, %4 on a screen of %5 x %6 px")
                             .arg(tip->width())
                             .arg(tip->height())
                             .arg(tip->x())
                             .arg(tip->y())
                             .arg(screen.width())
                             .arg(screen.height());
    QVERIFY2(screen.contains(tip->frameGeometry()), qPrintable(size));
    QVERIFY2(tip->height() <= screen.height() / 2, qPrintable(size));
}

void TestAppUIActions::toolTipFollowsTheText_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("left"); // the pointer left the status line first
    QTest::addColumn<bool>("shown");

    QTest::newRow("another cut text") << QString(300, u'y') << false << true;
    QTest::newRow("a text that fits") << QStringLiteral("注销成功") << false << false;
    QTest::newRow("no text") << QString() << false << false;
    // The toolkit lets a tooltip linger a moment once the pointer has left.
    QTest::newRow("another cut text, the pointer gone") << QString(300, u'y') << true << false;
}

// A result that arrives while the pointer rests on the status line: the
// tooltip on the screen shows the new whole text where it stands, or goes
// once the text fits. A tooltip that the pointer has left goes as it was.
void TestAppUIActions::toolTipFollowsTheText()
{
    QFETCH(QString, next);
    QFETCH(bool, left);
    QFETCH(bool, shown);
    WindowScene scene;
    scene.window->show();
    QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
    const QString first(300, u'x');
    auto *status = scene.child<QLabel>("errorshow");
    scene.window->showErrorInfo(first);
    QVERIFY(hover(status));
    QLabel *tip = nullptr;
    QTRY_VERIFY((tip = visibleToolTip()) != nullptr);
    QCOMPARE(readToolTip(), first);
    const QPoint place = tip->pos();
    if (left)
        leave(status);

    scene.window->showErrorInfo(next);

    if (shown) {
        QVERIFY((tip = visibleToolTip()) != nullptr);
        QCOMPARE(readToolTip(), next);
        QCOMPARE(tip->pos(), place);
    } else {
        if (visibleToolTip())
            QCOMPARE(readToolTip(), first);
        QTRY_VERIFY(!visibleToolTip());
    }
}

void TestAppUIActions::anotherLabelsToolTipIsLeftAlone_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("left"); // the status line was told that the pointer left it

    QTest::newRow("another cut text") << QString(300, u'y') << false;
    QTest::newRow("another cut text, the pointer gone") << QString(300, u'y') << true;
    QTest::newRow("a text that fits") << QStringLiteral("注销成功") << false;
    QTest::newRow("a text that fits, the pointer gone") << QStringLiteral("注销成功") << true;
}

// The pointer rested on the status line, then on a cut usage figure, whose
// tooltip shows. A new status text, cut or not, leaves that tooltip be.
void TestAppUIActions::anotherLabelsToolTipIsLeftAlone()
{
    QFETCH(QString, next);
    QFETCH(bool, left);
    WindowScene scene;
    scene.window->show();
    QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
    Data accepted;
    accepted.resultCode = 0;
    accepted.totalflow = QString(MaxUsageLength, u'9');
    scene.window->showReplyInfo(accepted);
    auto *status = scene.child<QLabel>("errorshow");
    auto *total = scene.child<QLabel>("totalflow");
    QVERIFY(!total->toolTip().isEmpty());
    scene.window->showErrorInfo(QString(300, u'x'));
    QVERIFY(hover(status));
    QTRY_VERIFY(visibleToolTip());
    if (left)
        leave(status);
    QVERIFY(hover(total));
    QLabel *tip = nullptr;
    QTRY_VERIFY((tip = visibleToolTip()) != nullptr);
    QCOMPARE(readToolTip(), QString(MaxUsageLength, u'9'));
    const QPoint place = tip->pos();

    scene.window->showErrorInfo(next);

    QVERIFY(waitPastToolTipHideDelay());
    QCOMPARE(visibleToolTip(), tip);
    QCOMPARE(readToolTip(), QString(MaxUsageLength, u'9'));
    QCOMPARE(tip->pos(), place);
}

// Whatever would break the status line into lines, or jump to a tab stop,
// shows as a space.
void TestAppUIActions::breaksShowAsSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("line feed") << "a\nb" << "a b";
    QTest::newRow("carriage return") << "a\rb" << "a b";
    QTest::newRow("CR LF") << "a\r\nb" << "a  b";
    QTest::newRow("tab") << "a\tb" << "a b";
    QTest::newRow("vertical tab") << "a\vb" << "a b";
    QTest::newRow("form feed") << "a\fb" << "a b";
    QTest::newRow("next line") << "a\u0085b" << "a b";
    QTest::newRow("line separator") << "a\u2028b" << "a b";
    QTest::newRow("paragraph separator") << "a\u2029b" << "a b";
    QTest::newRow("no break") << "a\u00a0b" << "a\u00a0b";
}

void TestAppUIActions::breaksShowAsSpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    WindowScene scene;
    scene.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(scene.window.get()));
    const QSize size = scene.window->size();

    scene.window->showErrorInfo(text);

    QCOMPARE(scene.status(), shown);
    QCOMPARE(scene.window->size(), size);
}

QTEST_MAIN(TestAppUIActions)
#include "tst_appuiactions.moc"
