#include "LockedKeyring.h"

#define SECRET_API_SUBJECT_TO_CHANGE // paths, aliases and secrets on the bus
#include <libsecret/secret.h> // before Qt's keyword "signals" is defined
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

// The stored form of the password key, as every earlier run kept it.
const SecretSchema KeySchema = {
    "edu.velmora.Ostrel.PasswordKey",
    SECRET_SCHEMA_NONE,
    {
        {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// scripts/with-keyring makes the keyring with this password.
const char KeyringPassword[] = "ostrel-test-keyring";
// gnome-keyring asks the prompter under this name to show its dialogs.
const char PrompterName[] = "org.gnome.keyring.SystemPrompter";
// gnome-keyring's collection that lives in memory only, always unlocked.
const char SessionCollection[] = "/org/freedesktop/secrets/collection/session";
constexpr guint32 DoNotQueue = 4;
constexpr guint32 PrimaryOwner = 1;

QString takeError(GError *error, const char *what)
{
    const QString text = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                      QString::fromUtf8(error ? error->message : "failed"));
    g_clear_error(&error);
    return text;
}

SecretService *service(GError **error)
{
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error);
}

// Calls a method of the session bus itself; null and the error when it fails.
GVariant *callBus(const char *method, GVariant *arguments, const GVariantType *replyType, GError **error)
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
    if (!bus)
        return nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, arguments, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
    g_object_unref(bus);
    return reply;
}

// gnome-keyring's own way to unlock a collection without a prompt.
bool unlockWithPassword(SecretService *secrets, const QString &collection, GError **error)
{
    SecretValue *password = secret_value_new(KeyringPassword, -1, "text/plain");
    GVariant *encoded = secret_service_encode_dbus_secret(secrets, password);
    secret_value_unref(password);
    const QByteArray path = collection.toUtf8();
    GVariant *reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(secrets)), "org.freedesktop.secrets",
        "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", path.constData(), encoded),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

// Moves a file's time past both its own and now, so that gnome-keyring sees
// it changed.
bool touch(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (stat(name.constData(), &status) != 0)
        return false;
    const time_t later = std::max(status.st_mtime, std::time(nullptr)) + 1;
    const struct utimbuf times = {later, later};
    return utime(name.constData(), &times) == 0;
}

} // namespace

LockedKeyring::LockedKeyring(Items items)
{
    failure = lock(items);
}

QString LockedKeyring::lock(Items items)
{
    // Only ever the throw-away keyring of the test run, never a user's.
    const QString keyrings = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("keyrings"));
    if (!qEnvironmentVariableIsSet("XDG_DATA_HOME") || !keyrings.startsWith(QDir::tempPath() + u'/')
        || !QFileInfo(keyrings).isDir()) {
        return QStringLiteral("no keyring of scripts/with-keyring in a temporary folder");
    }

    GError *error = nullptr;
    GVariant *reply = callBus("RequestName", g_variant_new("(su)", PrompterName, DoNotQueue),
                              G_VARIANT_TYPE("(u)"), &error);
    if (!reply)
        return takeError(error, "taking the prompter's name");
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    ownsPrompterName = answer == PrimaryOwner;
    if (!ownsPrompterName)
        return QStringLiteral("a prompter already runs on this bus");

    const std::unique_ptr<SecretService, decltype(&g_object_unref)> secrets(service(&error), g_object_unref);
    if (!secrets)
        return takeError(error, "reaching the secret service");
    gchar *path = secret_service_read_alias_dbus_path_sync(secrets.get(), "default", nullptr, &error);
    if (!path)
        return takeError(error, "reading the default collection");
    lockedCollection = QString::fromUtf8(path);
    g_free(path);

    defaultMoved = secret_service_set_alias_to_dbus_path_sync(secrets.get(), "default", SessionCollection,
                                                              nullptr, &error);
    if (!defaultMoved)
        return takeError(error, "naming the session collection the default");
    // gnome-keyring reloads the keyring files that changed since it last
    // looked, its own writes too, and one reloaded while locked shows none of
    // its items: let it look once more while the keyring is still open.
    if (!touch(keyrings))
        return QStringLiteral("marking the keyring folder changed");
    storedKeys();

    const QByteArray collection = lockedCollection.toUtf8();
    const gchar *paths[] = {collection.constData(), nullptr};
    gchar **lockedPaths = nullptr;
    const gint lockedCount = secret_service_lock_dbus_paths_sync(secrets.get(), paths, nullptr, &lockedPaths, &error);
    g_strfreev(lockedPaths);
    if (lockedCount != 1)
        return takeError(error, "locking the default collection");

    if (items == Items::Hidden) {
        // Now the reload comes while it is locked.
        const QString file = QDir(keyrings).filePath(lockedCollection.section(u'/', -1) + ".keyring");
        if (!touch(file) || !touch(keyrings))
            return QStringLiteral("marking the keyring file changed");
        storedKeys();
    }
    return {};
}

LockedKeyring::~LockedKeyring()
{
    GError *error = nullptr;
    SecretService *secrets = lockedCollection.isEmpty() ? nullptr : service(&error);
    if (secrets) {
        if (!unlockWithPassword(secrets, lockedCollection, &error))
            qWarning("%s", qPrintable(takeError(error, "unlocking the keyring again")));
        const QByteArray collection = lockedCollection.toUtf8();
        if (defaultMoved
            && !secret_service_set_alias_to_dbus_path_sync(secrets, "default", collection.constData(),
                                                           nullptr, &error)) {
            qWarning("%s", qPrintable(takeError(error, "naming the default collection again")));
        }
        g_object_unref(secrets);
    }
    g_clear_error(&error);
    if (ownsPrompterName) {
        GVariant *reply = callBus("ReleaseName", g_variant_new("(s)", PrompterName), nullptr, &error);
        if (reply)
            g_variant_unref(reply);
        g_clear_error(&error);
    }
}

QByteArrayList LockedKeyring::storedKeys()
{
    GError *error = nullptr;
    SecretService *secrets = service(&error);
    if (!secrets) {
        g_clear_error(&error);
        return {"<no secret service>"};
    }
    GHashTable *attributes = secret_attributes_build(&KeySchema, "purpose", "remembered-password", nullptr);
    GList *items = secret_service_search_sync(
        secrets, &KeySchema, attributes, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    QByteArrayList keys;
    if (error) {
        keys << "<search failed: " + QByteArray(error->message) + '>';
        g_error_free(error);
    }
    for (GList *item = items; item; item = item->next) {
        SecretValue *value = secret_item_get_secret(SECRET_ITEM(item->data));
        if (!value) {
            keys << "<locked>";
            continue;
        }
        keys << QByteArray(secret_value_get_text(value));
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return keys;
}
