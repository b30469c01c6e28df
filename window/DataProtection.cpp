#include "DataProtection.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <array>
#include <cstring>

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

enum class Lookup { Found, Missing, Failed };

// Reads the stored key. A service that can't be reached, a keyring that stays
// locked or a stored text that isn't a key of the right length all fail.
Lookup lookUpKey(SealingKey &key)
{
    GError *error = nullptr;
    gchar *text = secret_password_lookup_sync(&KeySchema, nullptr, &error,
                                              "purpose", KeyPurpose, nullptr);
    if (error) {
        g_error_free(error);
        secret_password_free(text);
        return Lookup::Failed;
    }
    if (!text)
        return Lookup::Missing;

    size_t length = 0;
    const int decoded = sodium_base642bin(key.data(), key.size(), text, std::strlen(text),
                                          nullptr, &length, nullptr, Base64Variant);
    secret_password_free(text); // wipes the text before freeing it
    return decoded == 0 && length == key.size() ? Lookup::Found : Lookup::Failed;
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

// The key for sealing: the stored one, or a new one made and stored on first use.
bool keyForSealing(SealingKey &key)
{
    switch (lookUpKey(key)) {
    case Lookup::Found:
        return true;
    case Lookup::Missing:
        return storeNewKey(key);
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
