#include "DataProtection.h"

#define SECRET_API_SUBJECT_TO_CHANGE // unlocking collections by their paths
#include <libsecret/secret.h>
#include <sodium.h>

#include <array>
#include <optional>

namespace {

// The user's one sealing key lives in the desktop's secret service under this
// schema; the fixed attribute tells it apart from anything else we might keep.
const SecretSchema KeySchema = {
    "edu.velmora.Ostrel.PasswordKey",
    SECRET_SCHEMA_NONE,
    {
        {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
const char KeyPurpose[] = "remembered-password";
const char KeyLabel[] = "Ostrel remembered password key";

constexpr int Base64Variant = sodium_base64_VARIANT_ORIGINAL;

// A key that wipes itself when it goes out of scope.
class SealingKey
{
public:
    SealingKey() = default;
    SealingKey(const SealingKey &) = delete;
    SealingKey &operator=(const SealingKey &) = delete;
    ~SealingKey() { sodium_memzero(bytes.data(), bytes.size()); }

    unsigned char *data() { return bytes.data(); }
    const unsigned char *data() const { return bytes.data(); }
    static constexpr size_t size() { return crypto_secretbox_KEYBYTES; }

private:
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
};

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

enum class Lookup { Found, Missing, Locked, Failed };

// Reads the stored key from the first item that the service lets us read.
// Locked: items are there but none can be read now (their unlock refused or
// not asked for). A service that can't be reached or a stored text that isn't
// a key of the right length fail.
Lookup readKey(SecretService *service, SealingKey &key, SecretSearchFlags unlocking)
{
    GHashTable *attributes = secret_attributes_build(&KeySchema, "purpose", KeyPurpose, nullptr);
    GError *error = nullptr;
    GList *items = secret_service_search_sync(
        service, &KeySchema, attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS | unlocking), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        g_error_free(error);
        g_list_free_full(items, g_object_unref);
        return Lookup::Failed;
    }
    if (!items)
        return Lookup::Missing;

    // Only unlocked items come with their secret.
    SecretValue *value = nullptr;
    for (GList *item = items; item && !value; item = item->next)
        value = secret_item_get_secret(SECRET_ITEM(item->data));
    g_list_free_full(items, g_object_unref);
    if (!value)
        return Lookup::Locked;

    gsize textLength = 0;
    gchar *text = secret_value_unref_to_password(value, &textLength);
    size_t length = 0;
    const int decoded = sodium_base642bin(key.data(), key.size(), text, textLength,
                                          nullptr, &length, nullptr, Base64Variant);
    secret_password_free(text); // wipes the text before freeing it
    return decoded == 0 && length == key.size() ? Lookup::Found : Lookup::Failed;
}

// Asks the user to unlock the keyrings that list a key item, then looks again
// if need be: the search trusts the prompt's report of what it unlocked.
Lookup unlockAndReadKey(SecretService *service, SealingKey &key)
{
    const Lookup result = readKey(service, key, SECRET_SEARCH_UNLOCK);
    return result == Lookup::Locked ? readKey(service, key, SECRET_SEARCH_NONE) : result;
}

// A property as the service holds it now; the proxies' cached copies may be
// stale. Null when the service doesn't answer.
GVariant *currentProperty(SecretService *service, const gchar *path, const char *interface,
                          const char *name)
{
    GVariant *reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), g_dbus_proxy_get_name(G_DBUS_PROXY(service)),
        path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return nullptr;
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

// Whether the collection is locked now; no value when the service can't tell.
std::optional<bool> isLocked(SecretService *service, const gchar *path)
{
    GVariant *locked = currentProperty(service, path, "org.freedesktop.Secret.Collection", "Locked");
    if (!locked)
        return std::nullopt;
    std::optional<bool> result;
    if (g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN))
        result = g_variant_get_boolean(locked);
    g_variant_unref(locked);
    return result;
}

// Asks the user to unlock the one collection; true when it is unlocked now,
// whatever the prompt reported.
bool unlockCollection(SecretService *service, const gchar *path)
{
    const gchar *paths[] = {path, nullptr};
    gchar **unlocked = nullptr;
    GError *error = nullptr;
    secret_service_unlock_dbus_paths_sync(service, paths, nullptr, &unlocked, &error);
    g_strfreev(unlocked);
    g_clear_error(&error);
    return isLocked(service, path) == false;
}

// Whether the collection that a new key goes to (the default one) is open,
// after asking the user to unlock it when it is locked. Without a default
// collection the store makes one, as it would for any program.
bool defaultCollectionOpen(SecretService *service)
{
    GError *error = nullptr;
    gchar *path = secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, nullptr,
                                                           &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    if (!path)
        return true;
    const std::optional<bool> locked = isLocked(service, path);
    const bool open = locked == false || (locked && unlockCollection(service, path));
    g_free(path);
    return open;
}

// A key in any readable item is used; only the keyrings that list a key item
// are asked to unlock for it. Only the service's answer that no such item
// exists counts as missing, and only once the default collection is open: a
// keyring that gnome-keyring loaded while locked shows none of its items, not
// even as locked ones. Other keyrings are never asked for, as a new key never
// goes there.
Lookup lookUpKey(SealingKey &key)
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return Lookup::Failed;
    }
    Lookup result = readKey(service, key, SECRET_SEARCH_NONE);
    if (result == Lookup::Locked)
        result = unlockAndReadKey(service, key);
    else if (result == Lookup::Missing)
        result = defaultCollectionOpen(service) ? readKey(service, key, SECRET_SEARCH_NONE) : Lookup::Failed;
    g_object_unref(service);
    // A key that merely can't be read now must never be replaced.
    return result == Lookup::Locked ? Lookup::Failed : result;
}

bool storeNewKey(SealingKey &key)
{
    randombytes_buf(key.data(), key.size());
    std::array<char, sodium_base64_ENCODED_LEN(crypto_secretbox_KEYBYTES, Base64Variant)> text;
    sodium_bin2base64(text.data(), text.size(), key.data(), key.size(), Base64Variant);

    GError *error = nullptr;
    const gboolean stored = secret_password_store_sync(&KeySchema, SECRET_COLLECTION_DEFAULT,
                                                       KeyLabel, text.data(), nullptr, &error,
                                                       "purpose", KeyPurpose, nullptr);
    sodium_memzero(text.data(), text.size());
    if (error)
        g_error_free(error);
    return stored;
}

// The key for sealing: the stored one, or a new one made and stored on first
// use. The store replaces a matching item of the default collection, which is
// harmless only because the lookup has just found none with that collection
// open.
bool keyForSealing(SealingKey &key)
{
    switch (lookUpKey(key)) {
    case Lookup::Found:
        return true;
    case Lookup::Missing:
        return storeNewKey(key);
    case Lookup::Locked:
    case Lookup::Failed:
        break;
    }
    return false;
}

} // namespace

// Layout of the protected bytes: the random nonce, then the sealed bytes with
// their authentication tag.
std::optional<QByteArray> DataProtection::protect(const QByteArray &plain)
{
    if (!sodiumReady())
        return std::nullopt;
    SealingKey key;
    if (!keyForSealing(key))
        return std::nullopt;

    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce, key.data());
    return sealed;
}

std::optional<QByteArray> DataProtection::unprotect(const QByteArray &protectedBytes)
{
    constexpr int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    if (protectedBytes.size() < overhead || !sodiumReady())
        return std::nullopt;
    // A missing key is not made here: nothing sealed before could open with it.
    SealingKey key;
    if (lookUpKey(key) != Lookup::Found)
        return std::nullopt;

    const auto *nonce = reinterpret_cast<const unsigned char *>(protectedBytes.constData());
    QByteArray plain(protectedBytes.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(protectedBytes.size()) - crypto_secretbox_NONCEBYTES,
                                   nonce, key.data())
        != 0) {
        return std::nullopt;
    }
    return plain;
}
