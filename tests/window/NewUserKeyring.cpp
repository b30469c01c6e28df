// GLib's headers name a field "signals", which Qt's headers make a keyword.
#include <gio/gio.h>

#include "NewUserKeyring.h"

#include "KeyringNames.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Names of the secret service on the private bus; the start-up loop waits for SecretServiceName to
// gain an owner, and the queries below call the service object under these three names.
const char SecretServiceName[] = "org.freedesktop.secrets";
const char SecretServicePath[] = "/org/freedesktop/secrets";
const char SecretServiceInterface[] = "org.freedesktop.Secret.Service";
// What the user types for the new keyring.
const char NewKeyringPassword[] = "new-keyring-password";
// The bus and the keyring start within a second; a loaded machine may take
// many times that.
constexpr int StartUpMs = 30000;
// Pause between two NameHasOwner polls: with StartUpMs of 30000 the loop makes at most 1500 polls,
// fewer since each poll is a bus call of its own.
constexpr unsigned long PollMs = 20;

// One call on the bus at that address; null when it fails.
GVariant *call(const QString &address, const char *name, const char *path, const char *interface,
               const char *method, GVariant *arguments, const GVariantType *replyType)
{
    // Kept in a local so the UTF-8 bytes outlive the connect call that reads them.
    const QByteArray addressBytes = address.toUtf8();
    // Each call opens its own connection, registered on the bus as a client, and closes it again,
    // so no connection outlives the query.
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        addressBytes.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                             | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) {
        // GLib's call would sink and free the floating arguments; when no call is made they are
        // sunk and dropped here so they don't leak.
        g_variant_unref(g_variant_ref_sink(arguments));
        return nullptr;
    }
    GVariant *reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

// A failed call counts as no owner, so the start-up loop keeps polling instead of failing at the
// first refused connection.
bool hasOwner(const QString &address, const char *name)
{
    GVariant *reply = call(address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
    if (!reply)
        return false;
    gboolean owned = false;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// A process that is not running is left alone; otherwise it gets five seconds to end after
// terminate before it is killed and waited for without limit.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

NewUserKeyring::NewUserKeyring()
{
    // An empty result of start() means every step succeeded; error() reports it.
    failure = start();
}

QString NewUserKeyring::start()
{
    if (!home.isValid())
        return QStringLiteral("no temporary folder");
    for (const char *folder : {"data", "run"})
        QDir(home.path()).mkpath(QLatin1String(folder));
    // The runtime folder is left to its owner alone (0700), as the XDG base directory rules expect
    // of XDG_RUNTIME_DIR.
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Neither the bus nor the keyring may reach the user's own folders or
    // screen; the keyring keeps its files in this home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    bus.setProcessEnvironment(environment);
    bus.setStandardErrorFile(QProcess::nullDevice());
    // With --print-address the daemon writes its address to standard output once it listens, so
    // standard output stays a pipe while standard error is discarded.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!bus.waitForReadyRead(StartUpMs))
        return QStringLiteral("dbus-daemon gave no address");
    // Only the first line is the address; trimmed() drops its newline.
    busAddress = QString::fromUtf8(bus.readLine().trimmed());

    // The prompter is there before anything can prompt.
    prompter = std::make_unique<PasswordPrompter>(busAddress, NewKeyringPassword);
    // The keyring is never started when the prompter can't connect or take its name; the
    // destructor still stops the bus daemon.
    if (!prompter->error().isEmpty())
        return prompter->error();

    // The keyring gets the same isolated environment plus the new bus's address, so it registers
    // its service only there.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    keyring.setProcessEnvironment(environment);
    keyring.setStandardOutputFile(QProcess::nullDevice());
    keyring.setStandardErrorFile(QProcess::nullDevice());
    // Run in the foreground so it stays this QProcess's child, which the start-up loop watches and
    // the destructor stops.
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--start"), QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
    const QDeadlineTimer startUp(StartUpMs);
    // Polls until the service name has an owner; a keyring that exits early ends the wait at once
    // rather than after the full 30 seconds.
    while (!hasOwner(busAddress, SecretServiceName)) {
        if (startUp.hasExpired() || keyring.state() == QProcess::NotRunning)
            return QStringLiteral("gnome-keyring-daemon did not come up on its bus");
        QThread::msleep(PollMs);
    }
    return {};
}

NewUserKeyring::~NewUserKeyring()
{
    // Stops in the reverse order of start: the keyring first, then the prompter's connection, and
    // the bus daemon last, while the others still have it.
    stop(keyring);
    prompter.reset();
    stop(bus);
}

QProcessEnvironment NewUserKeyring::environment() const
{
    // Only the bus address changes; HOME and the XDG folders stay the caller's, as the keyring
    // alone keeps its files in the temporary home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return environment;
}

QString NewUserKeyring::defaultCollection() const
{
    GVariant *reply = call(busAddress, SecretServiceName, SecretServicePath, SecretServiceInterface, "ReadAlias",
                           g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"));
    if (!reply)
        return {};
    const gchar *path = nullptr;
    // The "&o" form borrows the path from the reply, so it is copied into a QString before the
    // reply is freed.
    g_variant_get(reply, "(&o)", &path);
    const QString collection = QString::fromUtf8(path);
    g_variant_unref(reply);
    return collection;
}

QStringList NewUserKeyring::keyItems() const
{
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "purpose", KeyringNames::KeyPurpose);
    // SearchItems matches every item whose "purpose" attribute is the key's purpose; its reply
    // holds two arrays, unlocked items first, then locked ones.
    GVariant *reply = call(busAddress, SecretServiceName, SecretServicePath, SecretServiceInterface,
                           "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"));
    QStringList items;
    if (!reply)
        return items;
    GVariantIter *unlocked = nullptr;
    GVariantIter *locked = nullptr;
    g_variant_get(reply, "(aoao)", &unlocked, &locked);
    // Both arrays go into one list, unlocked paths first; each iterator from g_variant_get is
    // freed after its loop.
    for (GVariantIter *list : {unlocked, locked}) {
        const gchar *path = nullptr;
        while (g_variant_iter_next(list, "&o", &path))
            items << QString::fromUtf8(path);
        g_variant_iter_free(list);
    }
    g_variant_unref(reply);
    return items;
}
