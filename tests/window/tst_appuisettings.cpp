// What the login window remembers between runs: the two option boxes, the
// account and the protected password, and the usage last shown. A restart is
// a new window on the same settings file.
#include "AppUI.h"
#include "DataProtection.h"
#include "LockedKeyring.h"
#include "TemporarySettings.h"
#include "WindowSettingsKeys.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace Keys = WindowSettingsKeys;

namespace {

// Set in the copy of this test that runs while the secret service can't be
// used.
const char UnusableSecretServiceMarker[] = "OSTREL_TEST_UNUSABLE_SECRET_SERVICE";
// Hands that copy a password sealed while the service was there, in hex.
const char SealedPasswordVariable[] = "OSTREL_TEST_SEALED_PASSWORD";
// Hands that copy the session bus, which it can reach again when told to.
const char SessionBusVariable[] = "OSTREL_TEST_SESSION_BUS";
const char PasswordNotKeptText[] = "密码未能保存到系统密钥环";
const char PasswordNotReadText[] = "未能从系统密钥环读取记住的密码";
const char EmptyFieldText[] = "账号或者密码不能为空！";

QString unusableSecretService(bool keyringLocked)
{
    return QLatin1String(keyringLocked ? "keyring locked, unlock refused" : "no session bus");
}

QImage boxImage(const char *file)
{
    return QIcon(QStringLiteral(":/res/") + QLatin1String(file)).pixmap(20, 20).toImage();
}

} // namespace

class TestAppUISettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyStoreLoadsNothingAndWritesNothing();
    void rememberAcrossRestart_data();
    void rememberAcrossRestart();
    void autoLoginAcrossRestart_data();
    void autoLoginAcrossRestart();
    void usageShownAtStart();
    void plainPasswordIsReplaced_data();
    void plainPasswordIsReplaced();
    void unreadablePassword_data();
    void unreadablePassword();
    void emptyRememberedPasswordIsNoFault_data();
    void emptyRememberedPasswordIsNoFault();
    void startUpLoginOnAnUnreadPassword_data();
    void startUpLoginOnAnUnreadPassword();
    void unusableSecretServiceNothingPlainIsStored_data();
    void unusableSecretServiceNothingPlainIsStored();
    void unusableSecretServiceSealedPasswordWaits_data();
    void unusableSecretServiceSealedPasswordWaits();
    void secretServiceBackInTheSameRun_data();
    void secretServiceBackInTheSameRun();
    void tickedAgainTheStoredPasswordIsReplaced_data();
    void tickedAgainTheStoredPasswordIsReplaced();

private:
    template<typename T = QWidget>
    T *child(const char *name) const
    {
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    void start() { window = std::make_unique<AppUI>(store->store()); }
    void restart()
    {
        window.reset();
        store->reopen();
        start();
    }
    QSettings *settings() const { return store->store(); }
    void fill(const QString &account, const QString &password);
    void rememberSealed(const QByteArray &sealed);
    void tickAgain();
    QString status() const { return child<QLabel>("errorshow")->text(); }
    void verifyBox(const char *name, bool on);
    void verifyNoPlainText(const QString &password);
    void verifyStartUpLoginSays(const QString &text);
    void runWithUnusableSecretService(const QProcessEnvironment &extra = {});
    void runWithSealedPassword(const QByteArray &sealed);

    std::unique_ptr<TemporarySettings> store;
    std::unique_ptr<AppUI> window;
};

void TestAppUISettings::init()
{
    store = std::make_unique<TemporarySettings>();
}

void TestAppUISettings::cleanup()
{
    window.reset();
    store.reset();
}

void TestAppUISettings::fill(const QString &account, const QString &password)
{
    child<QLineEdit>("lineEdit_a")->setText(account);
    child<QLineEdit>("lineEdit_p")->setText(password);
}

// A password remembered under the account "student" by an earlier run.
void TestAppUISettings::rememberSealed(const QByteArray &sealed)
{
    settings()->setValue(Keys::checked, true);
    settings()->setValue(Keys::account, "student");
    settings()->setValue(Keys::passwd, sealed);
    store->reopen();
}

// Switched on anew, off first where it is on: the fields are remembered as
// they are now.
void TestAppUISettings::tickAgain()
{
    auto *box = child<QPushButton>("remeberPasswd");
    if (box->isChecked())
        QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    verifyBox("remeberPasswd", true);
}

void TestAppUISettings::verifyBox(const char *name, bool on)
{
    auto *box = child<QPushButton>(name);
    QCOMPARE(box->isChecked(), on);
    QCOMPARE(box->icon().pixmap(20, 20).toImage(), boxImage(on ? "checkbox_full.png" : "checkbox_empty.png"));
}

// Neither the store's values nor its file may hold the password as typed.
void TestAppUISettings::verifyNoPlainText(const QString &password)
{
    const QVariant stored = settings()->value(Keys::passwd);
    QCOMPARE(stored.userType(), int(QMetaType::QByteArray));
    if (password.isEmpty())
        return;
    QVERIFY(!stored.toByteArray().contains(password.toUtf8()));
    settings()->sync();
    QFile file(store->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    QVERIFY2(!onDisk.contains(password.toUtf8()), onDisk.constData());
    QVERIFY2(!onDisk.contains(password.toLatin1()), onDisk.constData());
}

// The login that the tray controller runs at start; it stops on an empty
// field before anything is sent.
void TestAppUISettings::verifyStartUpLoginSays(const QString &text)
{
    QSignalSpy sent(window.get(), &AppUI::loginClicked);
    window->clickLogin();
    QCOMPARE(status(), text);
    QCOMPARE(sent.count(), 0);
}

void TestAppUISettings::emptyStoreLoadsNothingAndWritesNothing()
{
    start();

    verifyBox("remeberPasswd", false);
    verifyBox("autoLogin", false);
    QVERIFY(!window->isAutoLoginChecked());
    for (const char *name : {"lineEdit_a", "lineEdit_p"})
        QVERIFY(child<QLineEdit>(name)->text().isEmpty());
    for (const char *name : {"totalflow", "usedflow", "surplusmoney"})
        QVERIFY(child<QLabel>(name)->text().isEmpty());
    QCOMPARE(settings()->allKeys(), QStringList());
}

// Before each click on the remember box the fields hold the given texts;
// after the last click they are edited once more, which nothing remembers.
// Only a click that switches the box on stores the two fields.
void TestAppUISettings::rememberAcrossRestart_data()
{
    QTest::addColumn<QStringList>("fieldsAtEachClick"); // account, password, ...
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("storedAccount");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");

    QTest::newRow("switched on")
        << QStringList{"student", "p@ss 密码"} << true << "student" << "student" << "p@ss 密码";
    QTest::newRow("switched on with empty fields") << QStringList{"", ""} << true << "" << "" << "";
    QTest::newRow("switched on, then off")
        << QStringList{"student", "secret", "student", "secret"} << false << "student" << "" << "";
    QTest::newRow("switched off after the fields changed")
        << QStringList{"student", "secret", "teacher", "other"} << false << "student" << "" << "";
    QTest::newRow("switched off with the fields emptied")
        << QStringList{"student", "secret", "", ""} << false << "student" << "" << "";
    QTest::newRow("switched on again with new texts")
        << QStringList{"student", "old", "student", "old", "teacher", "new"} << true << "teacher" << "teacher"
        << "new";
}

void TestAppUISettings::rememberAcrossRestart()
{
    QFETCH(QStringList, fieldsAtEachClick);
    QFETCH(bool, remembered);
    QFETCH(QString, storedAccount);

    start();
    QString passwordAtSwitchOn;
    QByteArray storedAtSwitchOn;
    for (int i = 0; i < fieldsAtEachClick.size(); i += 2) {
        fill(fieldsAtEachClick.at(i), fieldsAtEachClick.at(i + 1));
        QTest::mouseClick(child<QPushButton>("remeberPasswd"), Qt::LeftButton);
        const bool switchedOn = i / 2 % 2 == 0;
        verifyBox("remeberPasswd", switchedOn);
        if (switchedOn) {
            passwordAtSwitchOn = fieldsAtEachClick.at(i + 1);
            storedAtSwitchOn = settings()->value(Keys::passwd).toByteArray();
        }
    }
    fill(QStringLiteral("edited"), QStringLiteral("edited too"));

    QCOMPARE(settings()->value(Keys::checked).toBool(), remembered);
    QCOMPARE(settings()->value(Keys::account).toString(), storedAccount);
    for (int i = 1; i < fieldsAtEachClick.size(); i += 2)
        verifyNoPlainText(fieldsAtEachClick.at(i));
    // Each sealing takes a fresh nonce, so any later write of the password
    // would show here, even of the same text.
    QCOMPARE(settings()->value(Keys::passwd).toByteArray(), storedAtSwitchOn);
    QCOMPARE(storedAtSwitchOn.isEmpty(), passwordAtSwitchOn.isEmpty());

    restart();

    verifyBox("remeberPasswd", remembered);
    QTEST(child<QLineEdit>("lineEdit_a")->text(), "account");
    QTEST(child<QLineEdit>("lineEdit_p")->text(), "password");
}

void TestAppUISettings::autoLoginAcrossRestart_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("on");

    QTest::newRow("switched on") << 1 << true;
    QTest::newRow("switched on, then off") << 2 << false;
}

// The auto-login box stands alone: it writes only its own key, and it does
// not bring back an account or password that is not remembered.
void TestAppUISettings::autoLoginAcrossRestart()
{
    QFETCH(int, clicks);
    QFETCH(bool, on);

    start();
    fill(QStringLiteral("student"), QStringLiteral("secret"));
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(child<QPushButton>("autoLogin"), Qt::LeftButton);
    verifyBox("autoLogin", on);
    QCOMPARE(settings()->allKeys(), QStringList{QString::fromLatin1(Keys::autoLogin)});
    QCOMPARE(settings()->value(Keys::autoLogin).toBool(), on);

    restart();

    verifyBox("autoLogin", on);
    QCOMPARE(window->isAutoLoginChecked(), on);
    verifyBox("remeberPasswd", false);
    QVERIFY(child<QLineEdit>("lineEdit_a")->text().isEmpty());
    QVERIFY(child<QLineEdit>("lineEdit_p")->text().isEmpty());
}

void TestAppUISettings::usageShownAtStart()
{
    settings()->setValue(Keys::totalflow, "20480");
    settings()->setValue(Keys::usedflow, "null");
    settings()->setValue(Keys::surplusmoney, "30.00");

    start();

    QCOMPARE(child<QLabel>("totalflow")->text(), QStringLiteral("20480"));
    QCOMPARE(child<QLabel>("usedflow")->text(), QStringLiteral("null"));
    QCOMPARE(child<QLabel>("surplusmoney")->text(), QStringLiteral("30.00"));
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
}

// A store of an earlier version holds the password as a plain string. The
// first start replaces it, remembered or not, and the next start reads the
// replacement back.
void TestAppUISettings::plainPasswordIsReplaced_data()
{
    QTest::addColumn<bool>("remembered");

    QTest::newRow("remembered") << true;
    QTest::newRow("not remembered") << false;
}

void TestAppUISettings::plainPasswordIsReplaced()
{
    QFETCH(bool, remembered);
    const QString password = QStringLiteral("plain-secret 密码");
    settings()->setValue(Keys::checked, remembered);
    settings()->setValue(Keys::account, "student");
    settings()->setValue(Keys::passwd, password);
    store->reopen();
    QCOMPARE(settings()->value(Keys::passwd).userType(), int(QMetaType::QString));

    start();

    QCOMPARE(child<QLineEdit>("lineEdit_p")->text(), remembered ? password : QString());
    verifyNoPlainText(password);
    verifyNoPlainText(QStringLiteral("plain-secret")); // the file escapes the rest
    QVERIFY(!settings()->value(Keys::passwd).toByteArray().isEmpty());

    settings()->setValue(Keys::checked, true);
    restart();

    QCOMPARE(child<QLineEdit>("lineEdit_a")->text(), QStringLiteral("student"));
    QCOMPARE(child<QLineEdit>("lineEdit_p")->text(), password);
}

void TestAppUISettings::unreadablePassword_data()
{
    QTest::addColumn<QByteArray>("stored");

    const std::optional<QByteArray> sealed = DataProtection::protect("secret");
    QVERIFY(sealed);
    QByteArray flipped = *sealed;
    flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 0x01);

    QTest::newRow("one byte changed") << flipped;
    QTest::newRow("cut short") << sealed->left(10);
    QTest::newRow("not sealed at all") << QByteArray("secret");
}

// A store copied from another user, or damaged: the password is typed again,
// and the status line says why.
void TestAppUISettings::unreadablePassword()
{
    QFETCH(QByteArray, stored);
    rememberSealed(stored);

    start();

    verifyBox("remeberPasswd", true);
    QCOMPARE(child<QLineEdit>("lineEdit_a")->text(), QStringLiteral("student"));
    QVERIFY(child<QLineEdit>("lineEdit_p")->text().isEmpty());
    QCOMPARE(status(), QString::fromUtf8(PasswordNotReadText));
    QCOMPARE(settings()->value(Keys::passwd).toByteArray(), stored);
}

void TestAppUISettings::emptyRememberedPasswordIsNoFault_data()
{
    QTest::addColumn<QVariant>("stored"); // under "passwd"; none when not valid

    // What ticking the box with the password field empty stores.
    QTest::newRow("an empty value") << QVariant(QByteArray());
    // A store edited by hand.
    QTest::newRow("no value at all") << QVariant();
}

// "记住密码" ticked with nothing to open: the password field is empty with
// nothing said at start, and the start-up login asks for the password.
void TestAppUISettings::emptyRememberedPasswordIsNoFault()
{
    QFETCH(QVariant, stored);
    settings()->setValue(Keys::checked, true);
    settings()->setValue(Keys::account, "student");
    if (stored.isValid())
        settings()->setValue(Keys::passwd, stored);
    store->reopen();

    start();

    verifyBox("remeberPasswd", true);
    QCOMPARE(child<QLineEdit>("lineEdit_a")->text(), QStringLiteral("student"));
    QVERIFY(child<QLineEdit>("lineEdit_p")->text().isEmpty());
    QCOMPARE(status(), QString());
    verifyStartUpLoginSays(QString::fromUtf8(EmptyFieldText));
    QCOMPARE(settings()->value(Keys::passwd), stored);
}

void TestAppUISettings::startUpLoginOnAnUnreadPassword_data()
{
    QTest::addColumn<QByteArray>("typedInto"); // the field typed in, then emptied
    QTest::addColumn<QString>("said");

    QTest::newRow("the fields as loaded") << QByteArray() << QString::fromUtf8(PasswordNotReadText);
    QTest::newRow("the password typed and erased") << QByteArray("lineEdit_p") << QString::fromUtf8(EmptyFieldText);
    QTest::newRow("the account erased") << QByteArray("lineEdit_a") << QString::fromUtf8(EmptyFieldText);
}

// The login at start stops on the password field that the keyring left
// empty, and says so rather than blame the user; a field the user emptied is
// the user's to fill.
void TestAppUISettings::startUpLoginOnAnUnreadPassword()
{
    QFETCH(QByteArray, typedInto);
    QFETCH(QString, said);
    rememberSealed(QByteArray("not sealed at all"));
    start();
    QCOMPARE(status(), QString::fromUtf8(PasswordNotReadText));
    if (!typedInto.isEmpty()) {
        auto *field = child<QLineEdit>(typedInto.constData());
        field->end(false);
        QTest::keyClick(field, Qt::Key_X);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(field->text().isEmpty());
        QCOMPARE(status(), QString());
    }

    verifyStartUpLoginSays(said);
}

// Runs the current test row again in a process that can't use the secret
// service, with the given variables added; it must pass there.
void TestAppUISettings::runWithUnusableSecretService(const QProcessEnvironment &extra)
{
    QFETCH(bool, keyringLocked);
    QTemporaryDir nowhere;
    QVERIFY(nowhere.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    environment.insert(QString::fromLatin1(UnusableSecretServiceMarker), QStringLiteral("1"));
    std::unique_ptr<LockedKeyring> locked;
    if (keyringLocked) {
        locked = std::make_unique<LockedKeyring>(LockedKeyring::Items::Hidden);
        QVERIFY2(locked->error().isEmpty(), qPrintable(locked->error()));
    } else {
        environment.insert(QString::fromLatin1(SessionBusVariable),
                           environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), nowhere.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString testRow = QString::fromLatin1(QTest::currentTestFunction()) + u':'
        + QString::fromLatin1(QTest::currentDataTag());
    child.start(QCoreApplication::applicationFilePath(), {testRow});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("Totals: 3 passed, 0 failed"), output.constData()); // with the two case-wide steps
}

// Runs the current row again where the service can't be used, handing it a
// password sealed while it could.
void TestAppUISettings::runWithSealedPassword(const QByteArray &sealed)
{
    QProcessEnvironment handOver;
    handOver.insert(QString::fromLatin1(SealedPasswordVariable), QString::fromLatin1(sealed.toHex()));
    runWithUnusableSecretService(handOver);
}

void TestAppUISettings::unusableSecretServiceNothingPlainIsStored_data()
{
    QTest::addColumn<bool>("keyringLocked");
    QTest::addColumn<bool>("remembered");

    for (const bool locked : {false, true}) {
        const QString scene = unusableSecretService(locked);
        QTest::newRow(qPrintable(scene)) << locked << true;
        QTest::newRow(qPrintable(scene + QStringLiteral(", not remembered"))) << locked << false;
    }
}

// Runs itself again where the secret service can't be used: the protection
// fails, an empty value takes the plain password's place, and, where the
// password is remembered, the status line says that it is not kept.
void TestAppUISettings::unusableSecretServiceNothingPlainIsStored()
{
    if (!qEnvironmentVariableIsSet(UnusableSecretServiceMarker)) {
        runWithUnusableSecretService();
        return;
    }
    QFETCH(bool, remembered);

    const QString oldPassword = QStringLiteral("plain-old");
    settings()->setValue(Keys::checked, remembered);
    settings()->setValue(Keys::account, "student");
    settings()->setValue(Keys::passwd, oldPassword);
    store->reopen();

    start();

    // This run still shows what it read; the store no longer has it.
    QCOMPARE(child<QLineEdit>("lineEdit_p")->text(), remembered ? oldPassword : QString());
    verifyNoPlainText(oldPassword);
    QCOMPARE(settings()->value(Keys::passwd).toByteArray(), QByteArray());
    QCOMPARE(status(), remembered ? QString::fromUtf8(PasswordNotKeptText) : QString());

    const QString newPassword = QStringLiteral("plain-new");
    fill(QStringLiteral("student"), newPassword);
    tickAgain();
    QCOMPARE(settings()->value(Keys::checked).toBool(), true);
    verifyNoPlainText(newPassword);
    QCOMPARE(settings()->value(Keys::passwd).toByteArray(), QByteArray());
    QCOMPARE(status(), QString::fromUtf8(PasswordNotKeptText));
}

void TestAppUISettings::unusableSecretServiceSealedPasswordWaits_data()
{
    QTest::addColumn<bool>("keyringLocked");
    QTest::addColumn<bool>("tickedAgain");
    QTest::addColumn<QString>("typed"); // in the password field at the new tick

    for (const bool locked : {false, true}) {
        const QString scene = unusableSecretService(locked);
        QTest::newRow(qPrintable(scene)) << locked << false << QString();
        QTest::newRow(qPrintable(scene + QStringLiteral(", ticked again with the field left empty")))
            << locked << true << QString();
        QTest::newRow(qPrintable(scene + QStringLiteral(", ticked again with a password typed")))
            << locked << true << QStringLiteral("typed 密码");
    }
}

// A password sealed while the service could be used, read while it can't:
// the status line says so, and the user types the password again; the
// stored value is kept for when the service can be used again. Neither the
// field left empty because of that nor a password that can't be sealed now
// takes its place; the account and the box are remembered all the same.
void TestAppUISettings::unusableSecretServiceSealedPasswordWaits()
{
    QFETCH(bool, tickedAgain);
    QFETCH(QString, typed);
    const QString password = QStringLiteral("sealed 密码");
    if (!qEnvironmentVariableIsSet(UnusableSecretServiceMarker)) {
        const std::optional<QByteArray> sealed = DataProtection::protect(password.toUtf8());
        QVERIFY(sealed);
        runWithSealedPassword(*sealed);
        if (QTest::currentTestFailed())
            return;

        // The same value, with the service there, opens.
        rememberSealed(*sealed);
        start();
        QCOMPARE(child<QLineEdit>("lineEdit_p")->text(), password);
        return;
    }

    const QByteArray sealed = QByteArray::fromHex(qgetenv(SealedPasswordVariable));
    QVERIFY(!sealed.isEmpty());
    rememberSealed(sealed);

    start();

    verifyBox("remeberPasswd", true);
    QCOMPARE(child<QLineEdit>("lineEdit_a")->text(), QStringLiteral("student"));
    QVERIFY(child<QLineEdit>("lineEdit_p")->text().isEmpty());
    QCOMPARE(status(), QString::fromUtf8(PasswordNotReadText));
    QString account = QStringLiteral("student");
    if (!tickedAgain) {
        verifyStartUpLoginSays(QString::fromUtf8(PasswordNotReadText));
    } else {
        account = QStringLiteral("teacher");
        fill(account, typed);
        tickAgain();
        QCOMPARE(status(), QString::fromUtf8(typed.isEmpty() ? PasswordNotReadText : PasswordNotKeptText));
        QCOMPARE(settings()->value(Keys::checked).toBool(), true);
        verifyNoPlainText(typed);
    }
    QCOMPARE(settings()->value(Keys::passwd).toByteArray(), sealed);
    QCOMPARE(settings()->value(Keys::account).toString(), account);
}

void TestAppUISettings::secretServiceBackInTheSameRun_data()
{
    QTest::addColumn<bool>("keyringLocked");
    QTest::addColumn<QStringList>("typedAtEachTick");

    const QString scene = unusableSecretService(false);
    QTest::newRow(qPrintable(scene + QStringLiteral(", then a password typed")))
        << false << QStringList{"new 密码"};
    QTest::newRow(qPrintable(scene + QStringLiteral(", then a password typed, then the field emptied")))
        << false << QStringList{"new 密码", ""};
}

// The service can be used again while the window is open, as when the
// keyring's service starts late. A password remembered from then on takes
// the place of the one that could not be read, and so, after it, does an
// emptied field.
void TestAppUISettings::secretServiceBackInTheSameRun()
{
    QFETCH(QStringList, typedAtEachTick);
    if (!qEnvironmentVariableIsSet(UnusableSecretServiceMarker)) {
        const std::optional<QByteArray> sealed = DataProtection::protect("sealed 密码");
        QVERIFY(sealed);
        runWithSealedPassword(*sealed);
        return;
    }
    rememberSealed(QByteArray::fromHex(qgetenv(SealedPasswordVariable)));
    start();
    QVERIFY(child<QLineEdit>("lineEdit_p")->text().isEmpty());

    qputenv("DBUS_SESSION_BUS_ADDRESS", qgetenv(SessionBusVariable));
    for (const QString &typed : typedAtEachTick) {
        fill(QStringLiteral("student"), typed);
        tickAgain();
    }

    const QString last = typedAtEachTick.last();
    verifyNoPlainText(last);
    QCOMPARE(settings()->value(Keys::passwd).toByteArray().isEmpty(), last.isEmpty());
    restart();
    QCOMPARE(child<QLineEdit>("lineEdit_p")->text(), last);
}

void TestAppUISettings::tickedAgainTheStoredPasswordIsReplaced_data()
{
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("typed");    // in the password field at the new tick, when edited
    QTest::addColumn<QString>("password"); // what the next start shows

    QTest::newRow("the field as it was read") << false << QString() << "sealed 密码";
    QTest::newRow("the field emptied") << true << QString() << QString();
    QTest::newRow("a new password typed") << true << "new 密码" << "new 密码";
}

// Where the service can be used, the stored password is what the field
// holds at the tick, even an empty field: only a password that could not be
// read or sealed is kept in place.
void TestAppUISettings::tickedAgainTheStoredPasswordIsReplaced()
{
    QFETCH(bool, edited);
    QFETCH(QString, typed);
    const std::optional<QByteArray> sealed = DataProtection::protect(QStringLiteral("sealed 密码").toUtf8());
    QVERIFY(sealed);
    rememberSealed(*sealed);

    start();
    QCOMPARE(child<QLineEdit>("lineEdit_p")->text(), QStringLiteral("sealed 密码"));
    if (edited)
        child<QLineEdit>("lineEdit_p")->setText(typed);
    tickAgain();

    QCOMPARE(status(), QString());
    // Each sealing takes a fresh nonce: a value written again differs.
    QVERIFY(settings()->value(Keys::passwd).toByteArray() != *sealed);
    verifyNoPlainText(typed);

    restart();

    QTEST(child<QLineEdit>("lineEdit_p")->text(), "password");
}

QTEST_MAIN(TestAppUISettings)
#include "tst_appuisettings.moc"
