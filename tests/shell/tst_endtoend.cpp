#include "OstrelConfig.h"
#include "PortalPaths.h"
#include "PortalSimulator.h"
#include "TestPortalKey.h"
#include "WatchedFifo.h"
#include "WellBehavedPortal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// The most that a start of a program (the client under the sanitizer, a tool,
// the X server) may take: a loaded machine takes many seconds. Only a failing
// test waits this long; a wait ends as soon as its condition holds.
constexpr int StartUpMs = 120000;
// How long a look for a running instance waits for its answer.
constexpr int GuardAnswerMs = 500;

// Buttons of the title row (50 × 22 px each): their centres from the
// window's top-right corner.
const QPoint HideButtonFromTopRight(-92, 29);
const QPoint RefreshButtonFromTopRight(-142, 29);
// A point of the status line, under the title row, where a cut text reaches.
const QPoint StatusLineFromTopRight(-100, 62);

// One user's home for the program: its settings store, its runtime folder
// (where the single-instance guard lives) and its temporary folder (where the
// guard goes without a runtime folder).
class UserHome
{
public:
    UserHome()
    {
        for (const char *folder : {"config", "run", "tmp"})
            QDir(home.path()).mkpath(QLatin1String(folder));
        QFile::setPermissions(path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path(const QString &inside) const { return home.filePath(inside); }
    QString settingsFile() const { return path(QStringLiteral("config/Velmora University/Ostrel.conf")); }
    // The guard's server, in a folder of the home.
    QString guardSocket(const QString &folder = QStringLiteral("run")) const
    {
        return path(folder + QStringLiteral("/Ostrel"));
    }

    void remember(const QVariantHash &values) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            settings.setValue(value.key(), value.value());
    }

    QVariant stored(const QString &key) const { return QSettings(settingsFile(), QSettings::IniFormat).value(key); }

    // From here on the home, and every start of the project's programs from
    // it, belong to that user. The programs are copied in: the build may lie
    // where only its owner can reach it.
    bool handOverTo(const char *userName)
    {
        const passwd *user = ::getpwnam(userName);
        if (!user)
            return false;
        for (const QString &program : {QStringLiteral(OSTREL_EXECUTABLE), QStringLiteral(FORGET_SESSION_EXECUTABLE)}) {
            if (!QFile::copy(program, ownCopy(program)))
                return false;
        }
        QStringList paths = {home.path()};
        QDirIterator files(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            paths.append(files.next());
        for (const QString &owned : paths) {
            if (::lchown(QFile::encodeName(owned).constData(), user->pw_uid, user->pw_gid) != 0)
                return false;
        }
        owner = {QString::number(user->pw_uid), QString::number(user->pw_gid)};
        return true;
    }

    // A start of the program as this user: on the given X display, or on
    // no screen at all; with the user's configuration home or another one.
    std::unique_ptr<QProcess> start(const QString &display = QString(), const QString &configHome = QString()) const
    {
        return run(QStringLiteral(OSTREL_EXECUTABLE), display, configHome);
    }

    // Another program of the project, as this user.
    std::unique_ptr<QProcess> run(const QString &executable, const QString &display = QString(),
                                  const QString &configHome = QString()) const
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           configHome.isEmpty() ? path(QStringLiteral("config")) : configHome);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        if (display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        program->setProcessEnvironment(environment);
        // What the client complains of goes to the test's log; what a tool
        // says is the test's to read.
        program->setProcessChannelMode(executable == QLatin1String(OSTREL_EXECUTABLE)
                                           ? QProcess::ForwardedErrorChannel
                                           : QProcess::ForwardedOutputChannel);
        if (owner.uid.isEmpty()) {
            program->start(executable, QStringList());
        } else {
            program->start(QStringLiteral("setpriv"),
                           {QStringLiteral("--reuid=") + owner.uid, QStringLiteral("--regid=") + owner.gid,
                            QStringLiteral("--clear-groups"), QStringLiteral("--"), ownCopy(executable)});
        }
        return program;
    }

private:
    QString ownCopy(const QString &program) const { return path(QFileInfo(program).fileName()); }

    QTemporaryDir home;
    // The user that the home was handed over to, if any.
    struct Owner
    {
        QString uid;
        QString gid;
    } owner;
};

// An X server of the test's own, on which the program's window can be seen
// or not; a window manager and a panel with a notification area can be
// started on it, as a desktop has them.
class VirtualScreen
{
public:
    VirtualScreen()
    {
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                              QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("800x700x24"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"),
                                              // Without it, each time the last client leaves (every
                                              // look with xwininfo) the server resets and drops a
                                              // program that is connecting at that moment.
                                              QStringLiteral("-noreset")});
        if (server.waitForReadyRead(StartUpMs))
            display = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());
    }

    ~VirtualScreen()
    {
        // The desktop's programs end before their display.
        for (auto &program : desktop) {
            program->terminate();
            program->waitForFinished();
        }
        server.terminate();
        server.waitForFinished();
    }

    QString name() const { return display; }

    // The window manager, once it manages the windows that are mapped from
    // now on: it announces itself on the root window only then.
    bool startWindowManager()
    {
        startOnDesktop(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        return QTest::qWaitFor(
            [this] {
                return output(QStringLiteral("xprop"), {QStringLiteral("-root"),
                                                        QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains("window id #");
            },
            StartUpMs);
    }

    // A panel at the bottom with a notification area; a program's icon docks
    // in it whenever it comes (see dockedIcon).
    void startNotificationArea()
    {
        startOnDesktop(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                        QStringLiteral("--height"), QStringLiteral("24")});
    }

    // Whether a window of exactly that title is mapped.
    bool showsWindow(const QString &title) const { return !mappedWindow(title).isEmpty(); }

    // The first mapped window of exactly that title, or none. The toolkit
    // keeps unmapped helper windows of the program's name too.
    QString mappedWindow(const QString &title) const
    {
        const QByteArray windows = output(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
        return QString::fromLatin1(windows.split('\n').constFirst().trimmed());
    }

    // The window of that title that the window manager manages, mapped or
    // minimized, or none: the only one that has a state of the window
    // manager's.
    QString managedWindow(const QString &title) const
    {
        const QByteArray windows = output(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--name"),
                                           QLatin1Char('^') + title + QLatin1Char('$')});
        for (const QByteArray &window : windows.split('\n')) {
            if (!managedState(QString::fromLatin1(window.trimmed())).isEmpty())
                return QString::fromLatin1(window.trimmed());
        }
        return QString();
    }

    // What the window manager made of the window: "Normal" or "Iconic"
    // (minimized); empty where no window manager took it.
    QString managedState(const QString &window) const
    {
        if (window.isEmpty())
            return QString();
        const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
        return state.match(QString::fromLatin1(output(QStringLiteral("xprop"),
                                                      {QStringLiteral("-id"), window,
                                                       QStringLiteral("WM_STATE")})))
            .captured(1);
    }

    // On the screen, as the user sees it: mapped, and so is every window
    // that holds it.
    bool isViewable(const QString &window) const
    {
        return output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains("Map State: IsViewable");
    }

    // Minimized, as the title bar's or the task list's button asks it of
    // the window manager.
    bool minimize(const QString &window) const
    {
        bool asked = false;
        output(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window}, &asked);
        return asked;
    }

    // The program's icon (a window of that class) docked in a notification
    // area and shown there, or none.
    QString dockedIcon(const QString &windowClass) const
    {
        const QRegularExpression icon(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\(\"[^\"]*\" \"%1\"\\)")
                                          .arg(QRegularExpression::escape(windowClass)),
                                      QRegularExpression::MultilineOption);
        const QByteArray panels = output(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--class"), QStringLiteral("^trayer$")});
        for (const QByteArray &panel : panels.split('\n')) {
            if (panel.trimmed().isEmpty())
                continue;
            const QString tree = QString::fromLatin1(output(
                QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"),
                                             QString::fromLatin1(panel.trimmed())}));
            const QString found = icon.match(tree).captured(1);
            if (!found.isEmpty() && isViewable(found))
                return found;
        }
        return QString();
    }

    // Whether a tooltip of a program of that class is on the screen: a
    // window that no window manager would take.
    bool showsToolTip(const QString &windowClass) const
    {
        const QByteArray windows = output(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--class"), QLatin1Char('^') + windowClass
                                               + QLatin1Char('$')});
        for (const QByteArray &window : windows.split('\n')) {
            if (!window.trimmed().isEmpty()
                && output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(window.trimmed())})
                       .contains("Override Redirect State: yes"))
                return true;
        }
        return false;
    }

    // Minimized: the window asks to start iconic. With no window manager to
    // obey, it stays on the screen all the same.
    bool asksToBeIconic(const QString &title) const
    {
        const QString window = mappedWindow(title);
        return !window.isEmpty()
            && output(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_HINTS")})
                   .contains("Initial state is Iconic State");
    }

    // Presses a key in the window of that title, as the user would. The
    // press may close the window before its release arrives, which xdotool
    // reports as an error: what the key did is for the caller to check. The
    // key is then released on the server, or it would repeat into whatever
    // window comes next.
    void pressKey(const QString &title, const QString &key) const
    {
        const QString window = mappedWindow(title);
        if (window.isEmpty())
            return;
        output(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), window, key});
        output(QStringLiteral("xdotool"), {QStringLiteral("keyup"), key});
    }

    // Presses a key on the keyboard: it goes to whichever window has the
    // keyboard's focus, or lies under the pointer where none has it.
    void pressKeyOnTheKeyboard(const QString &key) const
    {
        output(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
    }

    // The window's place on the screen, or an empty rectangle.
    QRect placeOf(const QString &window) const
    {
        const QByteArray info = output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const auto field = [&info](const char *name) {
            const QRegularExpression line(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)"));
            return line.match(QString::fromLatin1(info)).captured(1);
        };
        const QString left = field("Absolute upper-left X");
        const QString top = field("Absolute upper-left Y");
        const QString width = field("Width");
        const QString height = field("Height");
        if (left.isEmpty() || top.isEmpty() || width.isEmpty() || height.isEmpty())
            return QRect();
        return QRect(left.toInt(), top.toInt(), width.toInt(), height.toInt());
    }

    // A point given from the top-right corner of the mapped window of that
    // title, or none.
    std::optional<QPoint> fromTopRight(const QString &title, const QPoint &offset) const
    {
        const QString window = mappedWindow(title);
        const QRect place = window.isEmpty() ? QRect() : placeOf(window);
        if (place.isEmpty())
            return std::nullopt;
        return QPoint(place.left() + place.width() + offset.x(), place.top() + offset.y());
    }

    bool movePointer(const QPoint &to) const
    {
        bool moved = false;
        output(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())}, &moved);
        return moved;
    }

    // A left click at that point.
    bool click(const QPoint &at) const
    {
        bool clicked = false;
        output(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")},
               &clicked);
        return clicked;
    }

    // A left click at a point given from the window's top-right corner.
    bool clickFromTopRight(const QString &title, const QPoint &offset) const
    {
        const std::optional<QPoint> at = fromTopRight(title, offset);
        return at && click(*at);
    }

private:
    // A program of the desktop, in a home of its own.
    void startOnDesktop(const QString &program, const QStringList &arguments)
    {
        auto started = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("HOME"), desktopHome.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), desktopHome.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), desktopHome.filePath(QStringLiteral("cache")));
        started->setProcessEnvironment(environment);
        started->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        started->setStandardOutputFile(QProcess::nullDevice());
        started->start(program, arguments);
        desktop.push_back(std::move(started));
    }

    // What a tool run on this screen printed; `succeeded` tells whether it
    // ended well.
    QByteArray output(const QString &tool, const QStringList &arguments, bool *succeeded = nullptr) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        const bool ended = process.waitForFinished(StartUpMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (succeeded)
            *succeeded = ended;
        return process.readAllStandardOutput();
    }

    QProcess server;
    QString display;
    QTemporaryDir desktopHome;
    std::vector<std::unique_ptr<QProcess>> desktop;
};

// What a user who logs in as "student" has remembered.
QVariantHash rememberedLogin(const QString &password, bool autoLogin = true)
{
    return {{"checked", true}, {"account", "student"}, {"passwd", password}, {"auto", autoLogin}};
}

// What a run that ended logged in leaves of its session.
QVariantHash loggedInSession()
{
    return {{"logstate", true},
            {"hascookie", true},
            {"cookie", QByteArray("JSESSIONID=0123ABCD; Path=/")},
            {"userIntranetAddress", "10.0.0.7"},
            {"braAddress", "0a1b2c3d"}};
}

bool isRunning(const QProcess &program)
{
    return program.state() == QProcess::Running;
}

// Whether an instance listens there: a later start would find it.
bool isGuarded(const QString &guardSocket)
{
    QLocalSocket probe;
    probe.connectToServer(guardSocket);
    return probe.waitForConnected(GuardAnswerMs);
}

// Whether a request that the test sends now reaches the portal. The portal
// takes connections in the order they were made: once it has this one, it
// has taken every connection that a program made before.
bool requestOfTheTestArrives(const PortalSimulator &portal)
{
    constexpr char path[] = "/sent-by-the-test";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, portal.port());
    if (!socket.waitForConnected(StartUpMs))
        return false;
    socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return QTest::qWaitFor([&portal, path] { return !portal.requestsTo(path).isEmpty(); }, StartUpMs);
}

QByteArray contents(const QString &file)
{
    QFile bytes(file);
    bytes.open(QIODevice::ReadOnly);
    return bytes.readAll();
}

} // namespace

// The built program, started as a user starts it, against the simulated
// portal at the address that the build knows.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void logsInAtStartFromRememberedSettings();
    void windowAfterTheStartUpLoginWithoutATray_data();
    void windowAfterTheStartUpLoginWithoutATray();
    void hideButtonWithoutATrayMinimizes_data();
    void hideButtonWithoutATrayMinimizes();
    void trayClickBringsBackAMinimizedWindow_data();
    void trayClickBringsBackAMinimizedWindow();
    void withoutAWindowManagerTheWindowHasTheKeyboard();
    void silentPortalAtStartShowsTheFailureThenTheWindow();
    void failureNamingAFileNeverOpensIt();
    void secondStartEndsAtOnce_data();
    void secondStartEndsAtOnce();
    void startAfterAKilledInstanceRuns();
    void ofSimultaneousStartsExactlyOneRuns();
    void forgetSessionSparesTheRestAndARunningClient_data();
    void forgetSessionSparesTheRestAndARunningClient();
    void unusableLockStillStarts_data();
    void unusableLockStillStarts();
    void strangersServerInTheTemporaryFolderStopsNoStart_data();
    void strangersServerInTheTemporaryFolderStopsNoStart();
    void withoutARuntimeFolderTheLockStaysTheUsers_data();
    void withoutARuntimeFolderTheLockStaysTheUsers();

private:
    // A start of the program as that user, on an X server of the test's own.
    bool startOnScreen(const UserHome &home)
    {
        screen = std::make_unique<VirtualScreen>();
        if (screen->name().isEmpty())
            return false;
        programs.push_back(home.start(screen->name()));
        return true;
    }

    std::vector<std::unique_ptr<QProcess>> programs;
    // Outlives the programs on it: they end first, not with a broken display.
    std::unique_ptr<VirtualScreen> screen;
};

void TestEndToEnd::initTestCase()
{
    // Never start a build that would talk to a real portal.
    QCOMPARE(QString::fromLatin1(OstrelConfig::portalHost), QStringLiteral("127.0.0.1"));
    QVERIFY(QByteArray(OstrelConfig::probeUrl).startsWith("http://127.0.0.1"));
}

void TestEndToEnd::cleanup()
{
    for (auto &program : programs) {
        program->kill();
        program->waitForFinished();
    }
    programs.clear();
    screen.reset();
}

void TestEndToEnd::logsInAtStartFromRememberedSettings()
{
    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("s3cret 密码"));
    UserHome home;
    home.remember(rememberedLogin(QStringLiteral("s3cret 密码")));

    programs.push_back(home.start());

    QTRY_VERIFY_WITH_TIMEOUT(behaviour.isLoggedIn(), StartUpMs);
    const QList<RecordedRequest> requests = portal.requests();
    QCOMPARE(requests.size(), 4); // three probe GETs, then the login
    const RecordedRequest &login = requests.last();
    QCOMPARE(login.path, QByteArray(PortalPaths::Login));
    QVERIFY2(login.body.startsWith("accountID=student%40quor.inter&password="), login.body.constData());
    QVERIFY(login.body.endsWith("&brasAddress=0a1b2c3d&userIntranetAddress=10.0.0.7"));

    // The state is kept for the next start, in a store only its owner reads,
    // and the remembered password is no longer there in plain text.
    QTRY_COMPARE_WITH_TIMEOUT(home.stored(QStringLiteral("logstate")).toBool(), true, StartUpMs);
    QCOMPARE(QFile::permissions(home.settingsFile()) & 0x0077, QFileDevice::Permissions());
    QFile store(home.settingsFile());
    QVERIFY(store.open(QIODevice::ReadOnly));
    QVERIFY(!store.readAll().contains("s3cret"));
    QVERIFY(isRunning(*programs.front()));
}

// A bare X server has no notification area: where the tray would keep the
// window after an accepted login, the task list keeps it minimized. With no
// window manager to obey, it stays mapped.
void TestEndToEnd::windowAfterTheStartUpLoginWithoutATray_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("minimized");

    QTest::newRow("logged in at start") << true << "secret" << true;
    QTest::newRow("refused at start") << true << "wrong" << false;
    QTest::newRow("no automatic login") << false << "secret" << false;
}

void TestEndToEnd::windowAfterTheStartUpLoginWithoutATray()
{
    QFETCH(bool, autoLogin);
    QFETCH(QString, password);
    QFETCH(bool, minimized);

    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("secret"));
    UserHome home;
    home.remember(rememberedLogin(password, autoLogin));

    QVERIFY(startOnScreen(home));

    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Ostrel")), StartUpMs);
    QCOMPARE(screen->asksToBeIconic(QStringLiteral("Ostrel")), minimized);
    QCOMPARE(behaviour.isLoggedIn(), minimized);
    QCOMPARE(portal.requestsTo(PortalPaths::Login).size(), autoLogin ? 1 : 0);
    QVERIFY(isRunning(*programs.front()));
}

// Logged in either way, so that the refresh button logs out.
void TestEndToEnd::hideButtonWithoutATrayMinimizes_data()
{
    QTest::addColumn<bool>("loggedInLastRun");

    QTest::newRow("shown at start") << true;
    QTest::newRow("minimized after the login at start") << false;
}

void TestEndToEnd::hideButtonWithoutATrayMinimizes()
{
    QFETCH(bool, loggedInLastRun);

    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("secret"));
    UserHome home;
    home.remember(rememberedLogin(QStringLiteral("secret")));
    if (loggedInLastRun)
        home.remember(loggedInSession());
    QVERIFY(startOnScreen(home));
    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Ostrel")), StartUpMs);
    QCOMPARE(screen->asksToBeIconic(QStringLiteral("Ostrel")), !loggedInLastRun);

    QVERIFY(screen->clickFromTopRight(QStringLiteral("Ostrel"), HideButtonFromTopRight));
    // The program takes its input in order: once the logout of the refresh
    // button, clicked after it, reaches the portal, the hide button's click
    // has been handled, and a hidden window would have been unmapped.
    QVERIFY(screen->clickFromTopRight(QStringLiteral("Ostrel"), RefreshButtonFromTopRight));
    QTRY_COMPARE_WITH_TIMEOUT(portal.requestsTo(PortalPaths::Logout).size(), 1, StartUpMs);

    // From a shown window, asking to be iconic tells that the click reached
    // the button.
    QVERIFY(screen->asksToBeIconic(QStringLiteral("Ostrel")));
    QVERIFY(screen->showsWindow(QStringLiteral("Ostrel")));
    QVERIFY(isRunning(*programs.front()));
}

namespace {

// The window manager and the panel of a desktop, which CI always has
// (scripts/install-deps installs them): only elsewhere may a test go without.
QString missingDesktopTools()
{
    QStringList missing;
    for (const char *tool : {"openbox", "trayer"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing.append(QLatin1String(tool));
    }
    return missing.join(QStringLiteral(", "));
}

// Looks again as events come in, until the condition holds or StartUpMs
// have passed in all; `looks` counts the looks, for the failure's message.
template<typename Condition>
bool comesToHold(Condition condition, int &looks)
{
    looks = 0;
    return QTest::qWaitFor(
        [&] {
            ++looks;
            return condition();
        },
        StartUpMs);
}

} // namespace

void TestEndToEnd::trayClickBringsBackAMinimizedWindow_data()
{
    QTest::addColumn<bool>("panelAtStart");

    // The user minimized it from the title bar or the task list.
    QTest::newRow("minimized by hand") << true;
    // Started with the session, before the panel: with no notification area,
    // the login at start leaves the window minimized, and the icon docks a
    // moment later.
    QTest::newRow("started before the panel") << false;
}

void TestEndToEnd::trayClickBringsBackAMinimizedWindow()
{
    QFETCH(bool, panelAtStart);
    const QString missing = missingDesktopTools();
    if (!missing.isEmpty()) {
        const QString why = QStringLiteral("missing: %1 (scripts/install-deps installs them)").arg(missing);
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("secret"));
    UserHome home;
    // Shown at start with the panel there, minimized at start without it.
    home.remember(rememberedLogin(QStringLiteral("secret"), !panelAtStart));
    screen = std::make_unique<VirtualScreen>();
    QVERIFY(!screen->name().isEmpty());
    QVERIFY(screen->startWindowManager());
    if (panelAtStart)
        screen->startNotificationArea();

    programs.push_back(home.start(screen->name()));

    QString window;
    if (panelAtStart) {
        QTRY_COMPARE_WITH_TIMEOUT(screen->managedState(window = screen->managedWindow(QStringLiteral("Ostrel"))),
                                  QStringLiteral("Normal"), StartUpMs);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->dockedIcon(QStringLiteral("Ostrel")).isEmpty(), StartUpMs);
        QVERIFY(screen->minimize(window));
    }
    QTRY_COMPARE_WITH_TIMEOUT(screen->managedState(window = screen->managedWindow(QStringLiteral("Ostrel"))),
                              QStringLiteral("Iconic"), StartUpMs);
    QVERIFY(!screen->isViewable(window));
    QCOMPARE(behaviour.isLoggedIn(), !panelAtStart);
    if (!panelAtStart)
        screen->startNotificationArea();
    QString icon;
    QTRY_VERIFY_WITH_TIMEOUT(!(icon = screen->dockedIcon(QStringLiteral("Ostrel"))).isEmpty(), StartUpMs);

    QVERIFY(screen->click(screen->placeOf(icon).center()));

    int looks = 0;
    QVERIFY2(comesToHold([&] { return screen->isViewable(window); }, looks),
             qPrintable(QStringLiteral("still minimized after %1 looks").arg(looks)));
    QCOMPARE(screen->managedState(window), QStringLiteral("Normal"));
    QVERIFY(isRunning(*programs.front()));
}

// The window has the keyboard's focus, and with it the tooltips that the
// toolkit shows for the active window only, also where no window manager
// hands the focus out.
void TestEndToEnd::withoutAWindowManagerTheWindowHasTheKeyboard()
{
    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("secret"));
    // Far wider than the status line.
    portal.setDefault(PortalPaths::Login,
                      ScriptedAnswer::json(R"({"resultCode":1,"resultDescribe":")"
                                           "账号已欠费停机，请先到自助服务系统缴费，缴费成功后再重新登录，如有疑问请联系网络中心"
                                           R"("})"));
    UserHome home;
    home.remember(rememberedLogin(QStringLiteral("secret")));
    QVERIFY(startOnScreen(home));
    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Ostrel")), StartUpMs);
    QCOMPARE(portal.requestsTo(PortalPaths::Login).size(), 1);

    // The pointer rests on the cut status line.
    const std::optional<QPoint> statusLine = screen->fromTopRight(QStringLiteral("Ostrel"), StatusLineFromTopRight);
    QVERIFY(statusLine);
    QVERIFY(screen->movePointer(*statusLine));
    int looks = 0;
    QVERIFY2(comesToHold([&] { return screen->showsToolTip(QStringLiteral("Ostrel")); }, looks),
             qPrintable(QStringLiteral("no tooltip after %1 looks").arg(looks)));

    // Away from the window, Escape still reaches it and ends the program.
    const QRect place = screen->placeOf(screen->mappedWindow(QStringLiteral("Ostrel")));
    QVERIFY(screen->movePointer(place.left() > 10 ? QPoint(5, 5) : QPoint(place.right() + 10, 5)));
    screen->pressKeyOnTheKeyboard(QStringLiteral("Escape"));
    QVERIFY(programs.front()->waitForFinished(StartUpMs));
    QCOMPARE(programs.front()->exitStatus(), QProcess::NormalExit);
    QCOMPARE(programs.front()->exitCode(), 0);
    QVERIFY(portal.requestsTo(PortalPaths::Logout).isEmpty());
}

void TestEndToEnd::silentPortalAtStartShowsTheFailureThenTheWindow()
{
    // The probe is taken and never answered, as by a portal that hangs.
    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    portal.setDefault(PortalPaths::Probe, ScriptedAnswer::held(ScriptedAnswer::page("<html></html>")));
    UserHome home;
    home.remember(rememberedLogin(QStringLiteral("secret")));

    QVERIFY(startOnScreen(home));

    // The build gives up on a silent portal after its transfer timeout.
    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Error")),
                             OstrelConfig::transferTimeoutMs + StartUpMs);
    QVERIFY(!screen->showsWindow(QStringLiteral("Ostrel")));
    screen->pressKey(QStringLiteral("Error"), QStringLiteral("Return"));

    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Ostrel")), StartUpMs);
    QCOMPARE(portal.requests().size(), 1);
    QVERIFY(portal.requestsTo(PortalPaths::Login).isEmpty());
    QCOMPARE(home.stored(QStringLiteral("logstate")).toBool(), false);
    QVERIFY(isRunning(*programs.front()));
}

void TestEndToEnd::failureNamingAFileNeverOpensIt()
{
    // The probe site's reason phrase is an image of a FIFO: read as rich
    // text, it would make the program open the FIFO and hang there for good.
    WatchedFifo fifo;
    QVERIFY(fifo.isValid());
    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    portal.setDefault(PortalPaths::Probe, ScriptedAnswer::error(404, "<img src=\"" + fifo.url().toUtf8() + "\">"));
    UserHome home;
    home.remember(rememberedLogin(QStringLiteral("secret")));

    QVERIFY(startOnScreen(home));

    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Error")), StartUpMs);
    QVERIFY(!fifo.wasOpened());
    screen->pressKey(QStringLiteral("Error"), QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Ostrel")), StartUpMs);
    QVERIFY(!fifo.wasOpened());
    QCOMPARE(portal.requests().size(), 1);
    QVERIFY(isRunning(*programs.front()));
}

void TestEndToEnd::secondStartEndsAtOnce_data()
{
    QTest::addColumn<bool>("secondRemembersLogin");

    // Untouched, the folder that the store would go in never appears.
    QTest::newRow("fresh configuration home") << false;
    // Would log in at once, and seal the plain password in the store.
    QTest::newRow("automatic login remembered") << true;
}

// The first instance has logged in by itself; a second start, with a
// configuration home of its own but the same user's guard, touches neither
// its store nor the portal.
void TestEndToEnd::secondStartEndsAtOnce()
{
    QFETCH(bool, secondRemembersLogin);

    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("secret"));
    const QVariantHash automaticLogin = rememberedLogin(QStringLiteral("secret"));
    UserHome home;
    home.remember(automaticLogin);
    programs.push_back(home.start());
    QTRY_VERIFY_WITH_TIMEOUT(behaviour.isLoggedIn(), StartUpMs);
    const int requestsBefore = portal.requests().size();
    const int connectionsBefore = portal.connectionCount();

    QTemporaryDir configHome;
    QFile store(configHome.filePath(QStringLiteral("Velmora University/Ostrel.conf")));
    if (secondRemembersLogin) {
        QSettings settings(store.fileName(), QSettings::IniFormat);
        for (auto value = automaticLogin.cbegin(); value != automaticLogin.cend(); ++value)
            settings.setValue(value.key(), value.value());
    }
    const auto contents = [&store] {
        store.open(QIODevice::ReadOnly);
        const QByteArray bytes = store.readAll();
        store.close();
        return bytes;
    };
    const QByteArray storedBefore = contents();
    const QFileDevice::Permissions permissionsBefore = store.permissions();
    QCOMPARE(storedBefore.isEmpty(), !secondRemembersLogin);

    auto second = home.start(QString(), configHome.path());
    QVERIFY(second->waitForFinished(StartUpMs));

    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(requestOfTheTestArrives(portal));
    QCOMPARE(portal.connectionCount(), connectionsBefore + 1);
    QCOMPARE(portal.requests().size(), requestsBefore + 1);
    if (secondRemembersLogin) {
        QCOMPARE(contents(), storedBefore);
        QCOMPARE(store.permissions(), permissionsBefore);
    } else {
        QCOMPARE(QDir(configHome.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }
    QVERIFY(isRunning(*programs.front()));
}

void TestEndToEnd::startAfterAKilledInstanceRuns()
{
    UserHome home;
    auto killed = home.start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.guardSocket()), StartUpMs);
    killed->kill();
    QVERIFY(killed->waitForFinished());
    QVERIFY(QFile::exists(home.guardSocket())); // left behind

    programs.push_back(home.start());

    QTRY_VERIFY_WITH_TIMEOUT(isGuarded(home.guardSocket()), StartUpMs);
    QVERIFY(isRunning(*programs.front()));
    // And it guards in turn.
    auto later = home.start();
    QVERIFY(later->waitForFinished(StartUpMs));
    QCOMPARE(later->exitCode(), 0);
}

void TestEndToEnd::ofSimultaneousStartsExactlyOneRuns()
{
    UserHome home;
    for (int i = 0; i < 4; ++i)
        programs.push_back(home.start());
    for (const auto &program : programs)
        QVERIFY(program->waitForStarted(StartUpMs));

    const auto ended = [this] {
        return int(std::count_if(programs.begin(), programs.end(),
                                 [](const auto &program) { return !isRunning(*program); }));
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 3, StartUpMs);
    // Listening, the one left is past the guard: it no longer ends by it.
    QTRY_VERIFY_WITH_TIMEOUT(isGuarded(home.guardSocket()), StartUpMs);

    int running = 0;
    for (const auto &program : programs) {
        if (isRunning(*program)) {
            ++running;
        } else {
            QCOMPARE(program->exitStatus(), QProcess::NormalExit);
            QCOMPARE(program->exitCode(), 0);
        }
    }
    QCOMPARE(running, 1);
}

void TestEndToEnd::forgetSessionSparesTheRestAndARunningClient_data()
{
    QTest::addColumn<bool>("storeExists");
    QTest::addColumn<bool>("storeWritable");
    QTest::addColumn<bool>("clientRuns");

    QTest::newRow("no client runs") << true << true << false;
    QTest::newRow("a client runs") << true << true << true;
    QTest::newRow("no store yet") << false << true << false;
    QTest::newRow("a store it cannot write") << true << false << false;
}

// What the demo does before it starts its client: the session that the last
// run left logged in goes, the rest stays, and a store that a running client
// uses is never written. A store that cannot be written stays as it was, and
// the demo hears of it.
void TestEndToEnd::forgetSessionSparesTheRestAndARunningClient()
{
    QFETCH(bool, storeExists);
    QFETCH(bool, storeWritable);
    QFETCH(bool, clientRuns);
    const QVariantHash session = loggedInSession();
    QVariantHash rest = rememberedLogin(QStringLiteral("secret"), false);
    rest.insert({{"totalflow", "20480"}, {"usedflow", "1536"}, {"surplusmoney", "30.00"}});
    UserHome home;
    QByteArray storedBefore;
    if (storeExists) {
        home.remember(session);
        home.remember(rest);
        // File permissions do not bind root: a suite run as root runs the
        // read-only case as a user whom they bind.
        if (!storeWritable && ::geteuid() == 0)
            QVERIFY(home.handOverTo("nobody"));
        QVERIFY(QFile::setPermissions(home.settingsFile(), storeWritable
                                          ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          : QFileDevice::ReadOwner));
        storedBefore = contents(home.settingsFile());
    }
    if (clientRuns) {
        programs.push_back(home.start());
        QTRY_VERIFY_WITH_TIMEOUT(isGuarded(home.guardSocket()), StartUpMs);
    }

    auto forget = home.run(QStringLiteral(FORGET_SESSION_EXECUTABLE));
    QVERIFY(forget->waitForFinished(StartUpMs));

    QCOMPARE(forget->exitStatus(), QProcess::NormalExit);
    const QByteArray said = forget->readAllStandardError();
    QCOMPARE(forget->exitCode() != 0, !storeWritable);
    QCOMPARE(said.contains("could not write " + QFile::encodeName(home.settingsFile())), !storeWritable);
    if (!storeExists) {
        QCOMPARE(QDir(home.path(QStringLiteral("config"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        return;
    }
    if (!storeWritable) {
        QCOMPARE(contents(home.settingsFile()), storedBefore);
        return;
    }
    for (auto value = session.cbegin(); value != session.cend(); ++value)
        QCOMPARE(home.stored(value.key()), clientRuns ? value.value() : QVariant());
    if (clientRuns) { // what else it finds there is the client's own business
        QVERIFY(isRunning(*programs.front()));
        return;
    }
    for (auto value = rest.cbegin(); value != rest.cend(); ++value)
        QCOMPARE(home.stored(value.key()), value.value());
    QCOMPARE(QFile::permissions(home.settingsFile()) & 0x0077, QFileDevice::Permissions());
}

namespace {

enum class LockTrouble { FolderInItsPlace, NoRuntimeFolder, ReadOnlyRuntimeFolder, NowhereToLock };

// A runtime folder that is missing is made at start by Qt itself: a file in
// its place leaves the program without one. The same for the temporary folder.
void replaceByFile(const QString &folder)
{
    QDir(folder).removeRecursively();
    QFile file(folder);
    file.open(QIODevice::WriteOnly);
}

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions GroupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

void spoilLock(const UserHome &home, LockTrouble trouble)
{
    switch (trouble) {
    case LockTrouble::FolderInItsPlace:
        QDir().mkpath(home.path(QStringLiteral("run/Ostrel.lock")));
        break;
    case LockTrouble::NoRuntimeFolder:
        replaceByFile(home.path(QStringLiteral("run")));
        break;
    case LockTrouble::ReadOnlyRuntimeFolder:
        QFile::setPermissions(home.path(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        break;
    case LockTrouble::NowhereToLock: // nor any server
        replaceByFile(home.path(QStringLiteral("run")));
        replaceByFile(home.path(QStringLiteral("tmp")));
        break;
    }
}

// Every instance lock file in the user's home, wherever it is.
QStringList instanceLocks(const UserHome &home)
{
    QStringList locks;
    QDirIterator files(home.path(QString()), {QStringLiteral("Ostrel.lock")}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        locks.append(files.next());
    return locks;
}

} // namespace

Q_DECLARE_METATYPE(LockTrouble)

void TestEndToEnd::unusableLockStillStarts_data()
{
    QTest::addColumn<LockTrouble>("trouble");

    QTest::newRow("a folder in the lock's place") << LockTrouble::FolderInItsPlace;
    QTest::newRow("a read-only runtime folder") << LockTrouble::ReadOnlyRuntimeFolder;
    QTest::newRow("no runtime folder and no temporary folder") << LockTrouble::NowhereToLock;
}

void TestEndToEnd::unusableLockStillStarts()
{
    QFETCH(LockTrouble, trouble);
    UserHome home;
    // Folder permissions do not bind root: a suite run as root runs this
    // case as a user whom they bind.
    if (trouble == LockTrouble::ReadOnlyRuntimeFolder && ::geteuid() == 0)
        QVERIFY(home.handOverTo("nobody"));
    spoilLock(home, trouble);

    programs.push_back(home.start());

    // Past the guard, the program makes its settings store.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.settingsFile()), StartUpMs);
    QVERIFY(isRunning(*programs.front()));
}

void TestEndToEnd::strangersServerInTheTemporaryFolderStopsNoStart_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::addColumn<QString>("guardFolder");

    QTest::newRow("runtime folder") << true << "run";
    QTest::newRow("no runtime folder") << false << QStringLiteral("tmp/Ostrel-%1").arg(::geteuid());
}

// Another user listens, open to all, where a bare server name would be
// placed: in the temporary folder that all users share. Starts never meet
// that server, and still meet their own first instance.
void TestEndToEnd::strangersServerInTheTemporaryFolderStopsNoStart()
{
    QFETCH(bool, runtimeFolder);
    QFETCH(QString, guardFolder);
    UserHome home;
    if (!runtimeFolder)
        spoilLock(home, LockTrouble::NoRuntimeFolder);
    QLocalServer stranger;
    stranger.setSocketOptions(QLocalServer::WorldAccessOption);
    QVERIFY(stranger.listen(home.guardSocket(QStringLiteral("tmp"))));

    programs.push_back(home.start());

    QTRY_VERIFY_WITH_TIMEOUT(isGuarded(home.guardSocket(guardFolder)), StartUpMs);
    QVERIFY(isRunning(*programs.front()));
    auto second = home.start();
    QVERIFY(second->waitForFinished(StartUpMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(isRunning(*programs.front()));
    // Both starts have made whatever connection they made by now: a look
    // finds it waiting, without events.
    QVERIFY(!stranger.waitForNewConnection(0));
}

void TestEndToEnd::withoutARuntimeFolderTheLockStaysTheUsers_data()
{
    QTest::addColumn<QString>("madeBefore"); // what the folder's place in the temporary folder holds
    QTest::addColumn<bool>("locked");

    // Where no folder is the user's alone, the server goes by its bare name.
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("a folder open to all") << "folder" << false;
    QTest::newRow("another user's private folder") << "stranger's folder" << false;
    QTest::newRow("a link to a private folder") << "link" << false;
}

// The temporary folder is every user's: a lock there would let one user's
// instance, or a file that another user leaves, stop everyone else's.
void TestEndToEnd::withoutARuntimeFolderTheLockStaysTheUsers()
{
    QFETCH(QString, madeBefore);
    QFETCH(bool, locked);
    UserHome home;
    spoilLock(home, LockTrouble::NoRuntimeFolder);
    const QString ownFolderInHome = QStringLiteral("tmp/Ostrel-%1").arg(::geteuid());
    const QString ownFolder = home.path(ownFolderInHome);
    if (madeBefore == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(ownFolder));
        QVERIFY(QFile::setPermissions(ownFolder, OwnerOnly | GroupAndOthers));
    } else if (madeBefore == QLatin1String("stranger's folder")) {
        // Folder permissions do not bind root: only the owner tells this
        // folder from the user's own.
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        const passwd *stranger = ::getpwnam("nobody");
        QVERIFY(stranger);
        QVERIFY(QDir().mkdir(ownFolder));
        QVERIFY(QFile::setPermissions(ownFolder, OwnerOnly));
        QCOMPARE(::chown(QFile::encodeName(ownFolder).constData(), stranger->pw_uid, stranger->pw_gid), 0);
    } else if (madeBefore == QLatin1String("link")) {
        const QString elsewhere = home.path(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(QFile::setPermissions(elsewhere, OwnerOnly));
        QVERIFY(QFile::link(elsewhere, ownFolder));
    }

    programs.push_back(home.start());

    // The lock is decided before the server listens.
    QTRY_VERIFY_WITH_TIMEOUT(isGuarded(home.guardSocket(locked ? ownFolderInHome : QStringLiteral("tmp"))),
                             StartUpMs);
    QVERIFY(isRunning(*programs.front()));
    const QStringList locks = instanceLocks(home);
    QCOMPARE(locks.size(), locked ? 1 : 0);
    if (locked) {
        const QFileInfo folder(QFileInfo(locks.at(0)).absolutePath());
        QCOMPARE(folder.absoluteFilePath(), QFileInfo(ownFolder).absoluteFilePath());
        QVERIFY(!folder.isSymLink());
        QCOMPARE(folder.ownerId(), uint(::geteuid()));
        QCOMPARE(folder.permissions() & (OwnerOnly | GroupAndOthers), OwnerOnly);
    }
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
