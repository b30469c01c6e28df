#include "DataProtection.h"
#include "LockedKeyring.h"
#include "NewUserKeyring.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sodium.h>

#include <cstdio>

// These tests need a secret service with an unlocked keyring on the session
// bus; ctest runs them inside a private one (scripts/with-keyring).

namespace {

// The test binary doubles as a second program using the same keyring:
// "--child protect|unprotect HEX" prints how long the operation took, in
// milliseconds, on a line of its own, then the result in hex; it exits with
// ChildFailed when the operation gives no value.
const char ChildSwitch[] = "--child";
constexpr int ChildFailed = 3;

// A call on the bus that gets no answer fails after this long, by the bus
// library's default; an operation that waited for a prompt's answer that
// never comes would not end at all.
constexpr qint64 BusReplyTimeoutMs = 25000;
// An operation that gives up at once takes less than half of that, even
// sanitized on a loaded machine: a second or so there, milliseconds here.
constexpr qint64 AtOnceMs = BusReplyTimeoutMs / 2;
// Long enough for a child that waits out a bus call, started and ended under
// the sanitizer on a loaded machine, to tell how long it waited.
constexpr int ChildDeadlineMs = 2 * BusReplyTimeoutMs;

int runChild(const QByteArray &operation, const QByteArray &hexInput)
{
    const QByteArray input = QByteArray::fromHex(hexInput);
    QElapsedTimer clock;
    clock.start();
    const std::optional<QByteArray> result = operation == "protect"
        ? DataProtection::protect(input)
        : DataProtection::unprotect(input);
    std::printf("%lld\n", static_cast<long long>(clock.elapsed()));
    if (!result)
        return ChildFailed;
    std::fputs(result->toHex().constData(), stdout);
    return 0;
}

struct ChildRun
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
    // The operation's own time, without the child's start and end, which a
    // loaded machine slows most.
    qint64 milliseconds = -1;
};

ChildRun runInChild(const QByteArray &operation, const QByteArray &input,
                    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(ChildSwitch), QString::fromLatin1(operation),
                 QString::fromLatin1(input.toHex())});
    ChildRun run;
    if (!child.waitForFinished(ChildDeadlineMs)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    const QByteArray printed = child.readAllStandardOutput();
    const int lineEnd = printed.indexOf('\n');
    bool timed = false;
    run.milliseconds = printed.left(lineEnd).toLongLong(&timed);
    if (lineEnd < 0 || !timed)
        run.milliseconds = -1;
    run.output = printed.mid(lineEnd + 1);
    run.errors = child.readAllStandardError();
    return run;
}

// Fails unless the operation ended without waiting on the bus.
void verifyEndedAtOnce(const ChildRun &run)
{
    QVERIFY2(run.milliseconds >= 0 && run.milliseconds < AtOnceMs,
             qPrintable(QStringLiteral("took %1 ms").arg(run.milliseconds)));
}

// Seals the way protect() lays its bytes out, but under a key of our own.
QByteArray sealUnderOtherKey(const QByteArray &plain)
{
    unsigned char key[crypto_secretbox_KEYBYTES];
    crypto_secretbox_keygen(key);
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce, key);
    return sealed;
}

// What unprotect() gives, with failure spelled out so that comparisons show it.
QByteArray opened(const QByteArray &sealed)
{
    return DataProtection::unprotect(sealed).value_or(QByteArrayLiteral("<no value>"));
}

QByteArray flipped(QByteArray bytes, int index)
{
    bytes[index] = char(bytes.at(index) ^ 0x01);
    return bytes;
}

const QByteArray Password = QStringLiteral("校园网 pässwörd 42").toUtf8();

} // namespace

Q_DECLARE_METATYPE(LockedKeyring::Items)
Q_DECLARE_METATYPE(LockedKeyring::Keyrings)

class TestDataProtection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void eachProtectionUsesAFreshNonce();
    void anotherProgramOfTheUserOpensIt();
    void valueSealedUnderAnotherKeyDoesNotOpen();
    void damagedBytesDoNotOpen_data();
    void damagedBytesDoNotOpen();
    void noSessionBusFailsQuietlyAndQuickly_data();
    void noSessionBusFailsQuietlyAndQuickly();
    void lockedKeyringKeepsTheKey_data();
    void lockedKeyringKeepsTheKey();
    void onlyTheDefaultKeyringIsAskedFor_data();
    void onlyTheDefaultKeyringIsAskedFor();
    void noDefaultKeyringYet_data();
    void noDefaultKeyringYet();
};

void TestDataProtection::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
    QVERIFY2(DataProtection::protect("probe"),
             "no unlocked secret service on the session bus: "
             "run through dbus-run-session -- scripts/with-keyring");
}

void TestDataProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArray("student-password");
    QTest::newRow("utf-8") << Password;
    QTest::newRow("binary with zero bytes") << QByteArray("\0\x01\xff\0", 4);
    QTest::newRow("long") << QByteArray(10000, 'x');
}

void TestDataProtection::roundTrip()
{
    QFETCH(QByteArray, plain);

    const std::optional<QByteArray> sealed = DataProtection::protect(plain);
    QVERIFY(sealed);
    if (!plain.isEmpty())
        QVERIFY(!sealed->contains(plain));

    const std::optional<QByteArray> result = DataProtection::unprotect(*sealed);
    QVERIFY(result);
    QCOMPARE(*result, plain);
}

void TestDataProtection::eachProtectionUsesAFreshNonce()
{
    const std::optional<QByteArray> first = DataProtection::protect(Password);
    const std::optional<QByteArray> second = DataProtection::protect(Password);
    QVERIFY(first && second);
    QVERIFY(first->left(crypto_secretbox_NONCEBYTES) != second->left(crypto_secretbox_NONCEBYTES));
    QCOMPARE(opened(*first), Password);
    QCOMPARE(opened(*second), Password);
}

// The key must come from the secret service, not from this process: the next
// start of the program opens what this one sealed, and the other way round.
void TestDataProtection::anotherProgramOfTheUserOpensIt()
{
    const std::optional<QByteArray> sealedHere = DataProtection::protect(Password);
    QVERIFY(sealedHere);
    const ChildRun opening = runInChild("unprotect", *sealedHere);
    QCOMPARE(opening.exitCode, 0);
    QCOMPARE(QByteArray::fromHex(opening.output), Password);

    const ChildRun sealing = runInChild("protect", Password);
    QCOMPARE(sealing.exitCode, 0);
    QCOMPARE(opened(QByteArray::fromHex(sealing.output)), Password);
}

void TestDataProtection::valueSealedUnderAnotherKeyDoesNotOpen()
{
    QVERIFY(!DataProtection::unprotect(sealUnderOtherKey(Password)));
    QVERIFY(!DataProtection::unprotect(sealUnderOtherKey(QByteArray())));
}

void TestDataProtection::damagedBytesDoNotOpen_data()
{
    QTest::addColumn<QByteArray>("damaged");

    const std::optional<QByteArray> sealed = DataProtection::protect(Password);
    QVERIFY(sealed);
    const int nonceEnd = crypto_secretbox_NONCEBYTES;

    QTest::newRow("nonce changed") << flipped(*sealed, 0);
    QTest::newRow("sealed byte changed") << flipped(*sealed, nonceEnd + crypto_secretbox_MACBYTES);
    QTest::newRow("tag changed") << flipped(*sealed, nonceEnd);
    QTest::newRow("last byte changed") << flipped(*sealed, sealed->size() - 1);
    QTest::newRow("last byte cut") << sealed->chopped(1);
    QTest::newRow("byte appended") << *sealed + 'x';
    QTest::newRow("nonce only") << sealed->left(nonceEnd);
    QTest::newRow("one byte short of empty") << sealed->left(nonceEnd + crypto_secretbox_MACBYTES - 1);
    QTest::newRow("nothing") << QByteArray();
}

void TestDataProtection::damagedBytesDoNotOpen()
{
    QFETCH(QByteArray, damaged);
    QVERIFY(!DataProtection::unprotect(damaged));
}

void TestDataProtection::noSessionBusFailsQuietlyAndQuickly_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<bool>("busAddressSet");

    QTest::newRow("protect, bus socket missing") << QByteArray("protect") << true;
    QTest::newRow("unprotect, bus socket missing") << QByteArray("unprotect") << true;
    QTest::newRow("protect, no bus address, no display") << QByteArray("protect") << false;
    QTest::newRow("unprotect, no bus address, no display") << QByteArray("unprotect") << false;
}

void TestDataProtection::noSessionBusFailsQuietlyAndQuickly()
{
    QFETCH(QByteArray, operation);
    QFETCH(bool, busAddressSet);

    // A value that opens fine where the secret service is reachable.
    const std::optional<QByteArray> sealed = DataProtection::protect(Password);
    QVERIFY(sealed);

    const QTemporaryDir nowhere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Without an address the bus library looks for a socket here.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), nowhere.path());
    if (busAddressSet)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=%1/bus").arg(nowhere.path()));
    else
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    const ChildRun run = runInChild(operation, operation == "protect" ? Password : *sealed, environment);
    QCOMPARE(run.exitCode, ChildFailed);
    QCOMPARE(run.output, QByteArray());
    QCOMPARE(run.errors, QByteArray());
    verifyEndedAtOnce(run);
}

void TestDataProtection::lockedKeyringKeepsTheKey_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<LockedKeyring::Items>("items");

    using Items = LockedKeyring::Items;
    QTest::newRow("protect, key listed as locked") << QByteArray("protect") << Items::Listed;
    QTest::newRow("protect, key hidden by the locked keyring") << QByteArray("protect") << Items::Hidden;
    QTest::newRow("unprotect, key listed as locked") << QByteArray("unprotect") << Items::Listed;
    QTest::newRow("unprotect, key hidden by the locked keyring") << QByteArray("unprotect") << Items::Hidden;
}

// A key that can't be read while its keyring stays locked is still the key:
// the operation fails, and no other key takes its place.
void TestDataProtection::lockedKeyringKeepsTheKey()
{
    QFETCH(QByteArray, operation);
    QFETCH(LockedKeyring::Items, items);

    const std::optional<QByteArray> sealed = DataProtection::protect(Password);
    QVERIFY(sealed);
    const QByteArrayList keys = LockedKeyring::storedKeys();
    QCOMPARE(keys.size(), 1);

    {
        const LockedKeyring locked(items);
        QVERIFY2(locked.error().isEmpty(), qPrintable(locked.error()));
        QCOMPARE(LockedKeyring::storedKeys(),
                 items == LockedKeyring::Items::Listed ? QByteArrayList{"<locked>"} : QByteArrayList());

        // Another start of the program, so that an unlock that waits can't
        // hold up this test for long.
        const ChildRun run = runInChild(operation, operation == "protect" ? Password : *sealed);
        // Asked once, for the keyring that holds the key, and refused: the
        // operation gives up then, without a wait, and nothing tried to
        // store another key.
        QCOMPARE(locked.prompts(), 1);
        QCOMPARE(run.exitCode, ChildFailed);
        QCOMPARE(run.output, QByteArray());
        verifyEndedAtOnce(run);
    }

    QCOMPARE(LockedKeyring::storedKeys(), keys);
    QCOMPARE(opened(*sealed), Password);
    const ChildRun sealing = runInChild("protect", Password);
    QCOMPARE(sealing.exitCode, 0);
    QCOMPARE(opened(QByteArray::fromHex(sealing.output)), Password);
}

void TestDataProtection::onlyTheDefaultKeyringIsAskedFor_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<bool>("keyStored");
    QTest::addColumn<LockedKeyring::Keyrings>("locked");
    QTest::addColumn<LockedKeyring::Items>("items");
    QTest::addColumn<int>("prompts");

    using Keyrings = LockedKeyring::Keyrings;
    using Items = LockedKeyring::Items;
    for (const QByteArray &operation : {QByteArray("protect"), QByteArray("unprotect")}) {
        const auto row = [&operation](const char *scene) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(operation, scene))) << operation;
        };
        row("old keyring locked, key missing") << false << Keyrings::Old << Items::Hidden << 0;
        row("old keyring locked, key in the default one") << true << Keyrings::Old << Items::Hidden << 0;
        row("both locked, key hidden in the default one") << true << Keyrings::Both << Items::Hidden << 1;
        row("both locked, key listed as locked in the default one")
            << true << Keyrings::Both << Items::Listed << 1;
    }
}

// A locked keyring that the key never goes to is never asked for. The user
// here unlocks the default keyring when asked, never the old one: the key is
// read from the default keyring once it is open, and made there only when it
// holds none.
void TestDataProtection::onlyTheDefaultKeyringIsAskedFor()
{
    QFETCH(QByteArray, operation);
    QFETCH(bool, keyStored);
    QFETCH(LockedKeyring::Keyrings, locked);
    QFETCH(LockedKeyring::Items, items);
    QFETCH(int, prompts);

    const std::optional<QByteArray> sealed = DataProtection::protect(Password);
    QVERIFY(sealed);
    if (!keyStored) {
        const QString removed = LockedKeyring::removeStoredKeys();
        QVERIFY2(removed.isEmpty(), qPrintable(removed));
    }
    const QByteArrayList keys = LockedKeyring::storedKeys();
    QCOMPARE(keys.size(), keyStored ? 1 : 0);

    ChildRun run;
    {
        const LockedKeyring keyrings(items, locked, LockedKeyring::Answer::UnlockDefault);
        QVERIFY2(keyrings.error().isEmpty(), qPrintable(keyrings.error()));
        const QByteArrayList shown = locked == LockedKeyring::Keyrings::Old ? keys
            : items == LockedKeyring::Items::Listed                         ? QByteArrayList{"<locked>"}
                                                                            : QByteArrayList();
        QCOMPARE(LockedKeyring::storedKeys(), shown);
        run = runInChild(operation, operation == "protect" ? Password : *sealed);
        QCOMPARE(keyrings.prompts(), prompts);
    }

    const QByteArrayList keysAfter = LockedKeyring::storedKeys();
    if (operation == "protect") {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(opened(QByteArray::fromHex(run.output)), Password);
        if (keyStored) {
            QCOMPARE(keysAfter, keys);
        } else {
            QCOMPARE(keysAfter.size(), 1);
            QVERIFY(!keysAfter.first().startsWith('<'));
        }
    } else {
        // Unprotecting never makes a key: nothing sealed before would open with it.
        QCOMPARE(run.exitCode, keyStored ? 0 : ChildFailed);
        QCOMPARE(QByteArray::fromHex(run.output), keyStored ? Password : QByteArray());
        QCOMPARE(keysAfter, keys);
    }
}

void TestDataProtection::noDefaultKeyringYet_data()
{
    QTest::addColumn<QByteArray>("operation");

    QTest::newRow("protect") << QByteArray("protect");
    QTest::newRow("unprotect") << QByteArray("unprotect");
}

// A new user's secret service has no default keyring yet. Sealing makes the
// key where the service puts a new default keyring, once the user has given
// that keyring a password, and the next start finds it there. Opening never
// makes a key, nor a keyring.
void TestDataProtection::noDefaultKeyringYet()
{
    QFETCH(QByteArray, operation);
    const std::optional<QByteArray> sealedElsewhere = DataProtection::protect(Password);
    QVERIFY(sealedElsewhere);
    const NewUserKeyring service;
    QVERIFY2(service.error().isEmpty(), qPrintable(service.error()));
    QCOMPARE(service.defaultCollection(), QStringLiteral("/"));

    const ChildRun run = runInChild(operation, operation == "protect" ? Password : *sealedElsewhere,
                                    service.environment());

    if (operation == "unprotect") {
        QCOMPARE(run.exitCode, ChildFailed);
        QCOMPARE(service.prompts(), 0);
        QCOMPARE(service.defaultCollection(), QStringLiteral("/"));
        QCOMPARE(service.keyItems(), QStringList());
        return;
    }
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(service.prompts(), 1);
    const QString keyring = service.defaultCollection();
    QVERIFY2(keyring.startsWith(QStringLiteral("/org/freedesktop/secrets/collection/")), qPrintable(keyring));
    const QStringList items = service.keyItems();
    QCOMPARE(items.size(), 1);
    QVERIFY2(items.first().startsWith(keyring + u'/'), qPrintable(items.first()));

    const ChildRun opening = runInChild("unprotect", QByteArray::fromHex(run.output), service.environment());
    QCOMPARE(opening.exitCode, 0);
    QCOMPARE(QByteArray::fromHex(opening.output), Password);
    QCOMPARE(service.prompts(), 1);
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], ChildSwitch) == 0)
        return runChild(argv[2], argv[3]);

    QCoreApplication app(argc, argv);
    TestDataProtection test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dataprotection.moc"
