#include "LockedKeyring.h"

#include "KeyringNames.h"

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
#include <mutex>
#include <thread>
#include <vector>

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

using namespace KeyringNames;

// scripts/with-keyring makes the keyring with this password.
const char KeyringPassword[] = "ostrel-test-keyring";
// gnome-keyring calls this method of the prompter once for each prompt.
const char PromptMethod[] = "BeginPrompting";
// gnome-keyring's own calls for keyrings without a prompt.
const char KeyringInterface[] = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";
const char OldKeyringLabel[] = "Old keyring";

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

// Calls one of gnome-keyring's own methods for keyrings, which need no prompt,
// with the test keyring's password.
GVariant *callWithPassword(SecretService *secrets, const char *method, GVariant *first, GError **error)
{
    SecretValue *password = secret_value_new(KeyringPassword, -1, "text/plain");
    GVariant *encoded = secret_service_encode_dbus_secret(secrets, password);
    secret_value_unref(password);
    GVariant *arguments[] = {first, encoded};
    return g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(secrets)),
                                       "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                       KeyringInterface, method, g_variant_new_tuple(arguments, 2), nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
}

bool unlockWithPassword(SecretService *secrets, const QString &collection, GError **error)
{
    const QByteArray path = collection.toUtf8();
    GVariant *reply = callWithPassword(secrets, "UnlockWithMasterPassword",
                                       g_variant_new_object_path(path.constData()), error);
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

QStringList keyringFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.keyring")}, QDir::Files);
}

// What reaches the prompter's name while a LockedKeyring lives. The bus
// library runs filters in a thread of its own, and may still run one just
// after it is removed, so this lives as long as the process.
struct PromptWatch
{
    std::mutex mutex;
    bool active = false;
    int prompts = 0;
    LockedKeyring::Answer answer = LockedKeyring::Answer::Dismiss;
    QString defaultCollection;
    std::vector<std::thread> answering;
};

PromptWatch &promptWatch()
{
    static PromptWatch watch;
    return watch;
}

// The user types the default keyring's password into the prompt. The prompt
// itself still fails, as the test shows no dialog: what counts is that the
// keyring is open by the time the program hears back.
void unlockDefaultThenFail(GDBusConnection *bus, GDBusMessage *prompt, const QString &collection)
{
    GError *error = nullptr;
    SecretService *secrets = service(&error);
    if (!secrets || !unlockWithPassword(secrets, collection, &error))
        qWarning("%s", qPrintable(takeError(error, "unlocking the default keyring at the prompt")));
    if (secrets)
        g_object_unref(secrets);
    GDBusMessage *reply = g_dbus_message_new_method_error(prompt, "org.freedesktop.DBus.Error.Failed",
                                                          "no dialog in the test");
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(prompt);
    g_object_unref(bus);
}

GDBusMessage *watchPrompts(GDBusConnection *bus, GDBusMessage *message, gboolean incoming, gpointer)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL
        || g_strcmp0(g_dbus_message_get_interface(message), PrompterInterface) != 0
        || g_strcmp0(g_dbus_message_get_member(message), PromptMethod) != 0) {
        return message;
    }
    PromptWatch &watch = promptWatch();
    const std::lock_guard<std::mutex> guard(watch.mutex);
    if (!watch.active)
        return message;
    ++watch.prompts;
    // Passed on, the call finds no prompter object here and fails at once.
    if (watch.answer == LockedKeyring::Answer::Dismiss)
        return message;
    // This thread delivers every message of the bus: answer from another.
    watch.answering.emplace_back(unlockDefaultThenFail, G_DBUS_CONNECTION(g_object_ref(bus)), message,
                                 watch.defaultCollection);
    return nullptr;
}

} // namespace

LockedKeyring::LockedKeyring(Items items, Keyrings locked, Answer answer)
{
    failure = lock(items, locked, answer);
}

QString LockedKeyring::lock(Items items, Keyrings locked, Answer answer)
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
    guint32 owner = 0;
    g_variant_get(reply, "(u)", &owner);
    g_variant_unref(reply);
    ownsPrompterName = owner == PrimaryOwner;
    if (!ownsPrompterName)
        return QStringLiteral("a prompter already runs on this bus");

    const std::unique_ptr<SecretService, decltype(&g_object_unref)> secrets(service(&error), g_object_unref);
    if (!secrets)
        return takeError(error, "reaching the secret service");
    gchar *path = secret_service_read_alias_dbus_path_sync(secrets.get(), "default", nullptr, &error);
    if (!path)
        return takeError(error, "reading the default collection");
    defaultCollection = QString::fromUtf8(path);
    g_free(path);

    // The prompts go to the name's owner: this process's connection.
    GDBusConnection *bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(secrets.get()));
    {
        PromptWatch &watch = promptWatch();
        const std::lock_guard<std::mutex> guard(watch.mutex);
        watch.active = true;
        watch.prompts = 0;
        watch.answer = answer;
        watch.defaultCollection = defaultCollection;
    }
    filter = g_dbus_connection_add_filter(bus, watchPrompts, nullptr, nullptr);

    QStringList files;
    QByteArrayList paths;
    if (locked != Keyrings::Old) {
        files << defaultCollection.section(u'/', -1) + QStringLiteral(".keyring");
        paths << defaultCollection.toUtf8();
    }
    if (locked != Keyrings::Default) {
        const QStringList before = keyringFiles(keyrings);
        const QString made = makeOldKeyring();
        if (!made.isEmpty())
            return made;
        const QStringList after = keyringFiles(keyrings);
        for (const QString &file : after) {
            if (!before.contains(file))
                files << file;
        }
        if (files.size() != paths.size() + 1)
            return QStringLiteral("finding the file of the new keyring");
        paths << oldCollection.toUtf8();
    }

    // gnome-keyring reloads the keyring files that changed since it last
    // looked, its own writes too, and one reloaded while locked shows none of
    // its items: let it look once more while the keyrings are still open.
    if (!touch(keyrings))
        return QStringLiteral("marking the keyring folder changed");
    storedKeys();

    std::vector<const gchar *> pathList;
    for (const QByteArray &collection : qAsConst(paths))
        pathList.push_back(collection.constData());
    pathList.push_back(nullptr);
    gchar **lockedPaths = nullptr;
    const gint lockedCount = secret_service_lock_dbus_paths_sync(secrets.get(), pathList.data(), nullptr,
                                                                 &lockedPaths, &error);
    g_strfreev(lockedPaths);
    defaultLocked = locked != Keyrings::Old;
    if (lockedCount != paths.size())
        return takeError(error, "locking the keyrings");

    if (items == Items::Hidden) {
        // Now the reload comes while they are locked.
        for (const QString &file : qAsConst(files)) {
            if (!touch(QDir(keyrings).filePath(file)))
                return QStringLiteral("marking the keyring file changed");
        }
        if (!touch(keyrings))
            return QStringLiteral("marking the keyring folder changed");
        storedKeys();
    }
    return {};
}

QString LockedKeyring::makeOldKeyring()
{
    GError *error = nullptr;
    const std::unique_ptr<SecretService, decltype(&g_object_unref)> secrets(service(&error), g_object_unref);
    if (!secrets)
        return takeError(error, "reaching the secret service");
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string(OldKeyringLabel));
    GVariant *reply = callWithPassword(secrets.get(), "CreateWithMasterPassword",
                                       g_variant_builder_end(&properties), &error);
    if (!reply)
        return takeError(error, "making a second keyring");
    const gchar *path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    oldCollection = QString::fromUtf8(path);
    g_variant_unref(reply);
    return {};
}

int LockedKeyring::prompts() const
{
    PromptWatch &watch = promptWatch();
    const std::lock_guard<std::mutex> guard(watch.mutex);
    return watch.prompts;
}

LockedKeyring::~LockedKeyring()
{
    std::vector<std::thread> answering;
    {
        PromptWatch &watch = promptWatch();
        const std::lock_guard<std::mutex> guard(watch.mutex);
        watch.active = false;
        answering.swap(watch.answering);
    }
    for (std::thread &answer : answering)
        answer.join();

    GError *error = nullptr;
    SecretService *secrets = defaultCollection.isEmpty() ? nullptr : service(&error);
    if (secrets) {
        if (filter)
            g_dbus_connection_remove_filter(g_dbus_proxy_get_connection(G_DBUS_PROXY(secrets)), filter);
        if (defaultLocked && !unlockWithPassword(secrets, defaultCollection, &error))
            qWarning("%s", qPrintable(takeError(error, "unlocking the keyring again")));
        if (!oldCollection.isEmpty()) {
            const QByteArray collection = oldCollection.toUtf8();
            GVariant *reply = g_dbus_connection_call_sync(
                g_dbus_proxy_get_connection(G_DBUS_PROXY(secrets)), "org.freedesktop.secrets",
                collection.constData(), "org.freedesktop.Secret.Collection", "Delete", nullptr,
                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            if (reply)
                g_variant_unref(reply);
            else
                qWarning("%s", qPrintable(takeError(error, "removing the second keyring")));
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

QString LockedKeyring::removeStoredKeys()
{
    GError *error = nullptr;
    secret_password_clear_sync(&KeySchema, nullptr, &error, "purpose", KeyPurpose, nullptr);
    return error ? takeError(error, "removing the stored keys") : QString();
}

QByteArrayList LockedKeyring::storedKeys()
{
    GError *error = nullptr;
    SecretService *secrets = service(&error);
    if (!secrets) {
        g_clear_error(&error);
        return {"<no secret service>"};
    }
    GHashTable *attributes = secret_attributes_build(&KeySchema, "purpose", KeyPurpose, nullptr);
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
