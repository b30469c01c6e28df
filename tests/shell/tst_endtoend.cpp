#include "OstrelConfig.h"
#include "PortalPaths.h"
#include "PortalSimulator.h"
#include "TestPortalKey.h"
#include "WellBehavedPortal.h"

#include <QDir>
#include <QLocalSocket>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Generous: a loaded machine can take seconds to start a Qt program, and a
// wait ends as soon as its condition holds.
constexpr int StartUpMs = 30000;
// A second start meets the guard at once; even a loaded machine starts a Qt
// program in this time.
constexpr int SecondStartMs = 5000;

// The hide button, second from the right in the title row (50 × 22 px): its
// centre from the window's top-right corner.
const QPoint HideButtonFromTopRight(-92, 29);

// One user's home for the program: its settings store, its runtime folder
// and its temporary folder, where the single-instance guard lives.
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
    QString guardSocket() const { return path(QStringLiteral("tmp/Ostrel")); }

    void remember(const QVariantHash &values) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            settings.setValue(value.key(), value.value());
    }

    QVariant stored(const QString &key) const { return QSettings(settingsFile(), QSettings::IniFormat).value(key); }

    // A start of the program as this user: on the given X display, or on
    // no screen at all; with the user's configuration home or another one.
    std::unique_ptr<QProcess> start(const QString &display = QString(), const QString &configHome = QString()) const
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
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QStringLiteral(OSTREL_EXECUTABLE), QStringList());
        return program;
    }

private:
    QTemporaryDir home;
};

// An X server of the test's own, on which the program's window can be seen
// or not.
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
        server.terminate();
        server.waitForFinished();
    }

    QString name() const { return display; }

    bool showsWindow(const QString &title) const
    {
        return windowInfo(title).contains("Map State: IsViewable");
    }

    // Minimized: the window asks to start iconic. With no window manager to
    // obey, it stays on the screen all the same.
    bool asksToBeIconic(const QString &title) const
    {
        return output(QStringLiteral("xprop"), {QStringLiteral("-display"), display, QStringLiteral("-name"), title,
                                                QStringLiteral("WM_HINTS")})
            .contains("Initial state is Iconic State");
    }

    // A left click at a point given from the window's top-right corner.
    bool clickFromTopRight(const QString &title, const QPoint &offset) const
    {
        const QByteArray info = windowInfo(title);
        const auto field = [&info](const char *name) {
            const QRegularExpression line(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)"));
            return line.match(QString::fromLatin1(info)).captured(1);
        };
        const QString left = field("Absolute upper-left X");
        const QString top = field("Absolute upper-left Y");
        const QString width = field("Width");
        if (left.isEmpty() || top.isEmpty() || width.isEmpty())
            return false;
        const QPoint at(left.toInt() + width.toInt() + offset.x(), top.toInt() + offset.y());

        QProcess click;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        click.setProcessEnvironment(environment);
        click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                QString::number(at.y()), QStringLiteral("click"),
                                                QStringLiteral("1")});
        return click.waitForFinished() && click.exitStatus() == QProcess::NormalExit && click.exitCode() == 0;
    }

private:
    QByteArray windowInfo(const QString &title) const
    {
        return output(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-name"), title});
    }

    static QByteArray output(const QString &tool, const QStringList &arguments)
    {
        QProcess process;
        process.start(tool, arguments);
        process.waitForFinished();
        return process.readAllStandardOutput();
    }

    QProcess server;
    QString display;
};

bool isRunning(const QProcess &program)
{
    return program.state() == QProcess::Running;
}

// Whether an instance listens at the guard: a later start would find it.
bool isGuarded(const UserHome &home)
{
    QLocalSocket probe;
    probe.connectToServer(home.guardSocket());
    return probe.waitForConnected(500);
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
    void secondStartEndsAtOnce_data();
    void secondStartEndsAtOnce();
    void startAfterAKilledInstanceRuns();
    void ofSimultaneousStartsExactlyOneRuns();

private:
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
    home.remember({{"checked", true}, {"account", "student"}, {"passwd", "s3cret 密码"}, {"auto", true}});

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

    screen = std::make_unique<VirtualScreen>();
    QVERIFY(!screen->name().isEmpty());
    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("secret"));
    UserHome home;
    home.remember({{"checked", true}, {"account", "student"}, {"passwd", password}, {"auto", autoLogin}});

    programs.push_back(home.start(screen->name()));

    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Ostrel")), StartUpMs);
    QCOMPARE(screen->asksToBeIconic(QStringLiteral("Ostrel")), minimized);
    QCOMPARE(behaviour.isLoggedIn(), minimized);
    QCOMPARE(portal.requestsTo(PortalPaths::Login).size(), autoLogin ? 1 : 0);
    QVERIFY(isRunning(*programs.front()));
}

void TestEndToEnd::hideButtonWithoutATrayMinimizes_data()
{
    QTest::addColumn<bool>("autoLogin");

    QTest::newRow("shown at start") << false;
    QTest::newRow("minimized after the login at start") << true;
}

void TestEndToEnd::hideButtonWithoutATrayMinimizes()
{
    QFETCH(bool, autoLogin);

    screen = std::make_unique<VirtualScreen>();
    QVERIFY(!screen->name().isEmpty());
    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("secret"));
    UserHome home;
    home.remember({{"checked", true}, {"account", "student"}, {"passwd", "secret"}, {"auto", autoLogin}});
    programs.push_back(home.start(screen->name()));
    QTRY_VERIFY_WITH_TIMEOUT(screen->showsWindow(QStringLiteral("Ostrel")), StartUpMs);
    QCOMPARE(screen->asksToBeIconic(QStringLiteral("Ostrel")), autoLogin);

    QVERIFY(screen->clickFromTopRight(QStringLiteral("Ostrel"), HideButtonFromTopRight));
    QTest::qWait(1000); // a hidden window is unmapped by now

    // From a shown window, asking to be iconic tells that the click reached
    // the button.
    QVERIFY(screen->asksToBeIconic(QStringLiteral("Ostrel")));
    QVERIFY(screen->showsWindow(QStringLiteral("Ostrel")));
    QVERIFY(isRunning(*programs.front()));
}

void TestEndToEnd::secondStartEndsAtOnce_data()
{
    QTest::addColumn<bool>("rememberedLogin");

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
    QFETCH(bool, rememberedLogin);

    PortalSimulator portal;
    QVERIFY(portal.listen(quint16(OstrelConfig::portalPort)));
    WellBehavedPortal behaviour(portal, QStringLiteral("student"), QStringLiteral("secret"));
    const QVariantHash automaticLogin = {{"checked", true}, {"account", "student"}, {"passwd", "secret"},
                                         {"auto", true}};
    UserHome home;
    home.remember(automaticLogin);
    programs.push_back(home.start());
    QTRY_VERIFY_WITH_TIMEOUT(behaviour.isLoggedIn(), StartUpMs);
    const int requestsBefore = portal.requests().size();

    QTemporaryDir configHome;
    QFile store(configHome.filePath(QStringLiteral("Velmora University/Ostrel.conf")));
    if (rememberedLogin) {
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
    QCOMPARE(storedBefore.isEmpty(), !rememberedLogin);

    auto second = home.start(QString(), configHome.path());
    QVERIFY(second->waitForFinished(SecondStartMs));

    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QTest::qWait(1000); // whatever it sent reaches the portal meanwhile
    QCOMPARE(portal.requests().size(), requestsBefore);
    if (rememberedLogin) {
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

    QTRY_VERIFY_WITH_TIMEOUT(isGuarded(home), StartUpMs);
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
    QTest::qWait(1000);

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

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
