#include "PasswordPrompter.h"

#include "KeyringNames.h"

#include <gio/gio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <atomic>
#include <memory>

namespace {

using namespace KeyringNames;

// gcr's prompter protocol: gnome-keyring calls the prompter under its name,
// and hears back through a callback object of its own.
const char CallbackInterface[] = "org.gnome.keyring.internal.Prompter.Callback";
const char AnsweredYes[] = "yes";

// gcr's secret exchange "sx-aes-1": Diffie-Hellman in the 1536-bit MODP group
// of RFC 3526, a 16-byte key from HKDF-SHA256 over the shared value (no salt,
// no info), and the secret in AES-128-CBC with PKCS#7 padding. Each side
// sends its public value; the answer adds the sealed secret and its IV.
const char ExchangeGroup[] = "[sx-aes-1]";
constexpr int TransportKeyBytes = 16;
constexpr int PrivateBits = 256;

using Number = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;

Number number(BIGNUM *value)
{
    return Number(value, BN_clear_free);
}

QByteArray bytesOf(const BIGNUM *value, int size)
{
    QByteArray bytes(size, '\0');
    BN_bn2binpad(value, reinterpret_cast<unsigned char *>(bytes.data()), size);
    return bytes;
}

// The value of a "name=base64" line of an exchange.
QByteArray exchangeField(const QByteArray &exchange, const QByteArray &name)
{
    const QByteArrayList lines = exchange.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != ExchangeGroup)
        return {};
    for (const QByteArray &line : lines) {
        if (line.startsWith(name + '='))
            return QByteArray::fromBase64(line.mid(name.size() + 1).trimmed());
    }
    return {};
}

// RFC 5869 with SHA-256; one block of output is more than the key needs.
QByteArray transportKey(const QByteArray &shared)
{
    const QByteArray pseudoRandomKey = QMessageAuthenticationCode::hash(
        shared, QByteArray(QCryptographicHash::hashLength(QCryptographicHash::Sha256), '\0'),
        QCryptographicHash::Sha256);
    return QMessageAuthenticationCode::hash(QByteArray(1, '\x01'), pseudoRandomKey, QCryptographicHash::Sha256)
        .left(TransportKeyBytes);
}

QByteArray sealWithAes(const QByteArray &secret, const QByteArray &key, const QByteArray &iv)
{
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(),
                                                                               EVP_CIPHER_CTX_free);
    QByteArray sealed(secret.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    int written = 0;
    int last = 0;
    if (!cipher
        || !EVP_EncryptInit_ex(cipher.get(), EVP_aes_128_cbc(), nullptr,
                               reinterpret_cast<const unsigned char *>(key.constData()),
                               reinterpret_cast<const unsigned char *>(iv.constData()))
        || !EVP_EncryptUpdate(cipher.get(), out, &written,
                              reinterpret_cast<const unsigned char *>(secret.constData()), secret.size())
        || !EVP_EncryptFinal_ex(cipher.get(), out + written, &last)) {
        return {};
    }
    sealed.truncate(written + last);
    return sealed;
}

// The prompter's half of the exchange, carrying the secret; empty when the
// caller's half can't be read.
QByteArray answerExchange(const QByteArray &callerExchange, const QByteArray &secret)
{
    const QByteArray callerPublic = exchangeField(callerExchange, "public");
    const Number prime = number(BN_get_rfc3526_prime_1536(nullptr));
    const Number generator = number(BN_new());
    const Number peer = number(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(callerPublic.constData()), callerPublic.size(), nullptr));
    const Number own = number(BN_new());
    const Number ownPublic = number(BN_new());
    const Number shared = number(BN_new());
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    if (callerPublic.isEmpty() || !prime || !generator || !peer || !own || !ownPublic || !shared || !context
        || !BN_set_word(generator.get(), 2)) {
        return {};
    }
    const int primeBytes = BN_num_bytes(prime.get());
    // A shared value as long as the prime reads the same whether or not the
    // caller pads it to the prime's length.
    do {
        if (!BN_rand(own.get(), PrivateBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY)
            || !BN_mod_exp(ownPublic.get(), generator.get(), own.get(), prime.get(), context.get())
            || !BN_mod_exp(shared.get(), peer.get(), own.get(), prime.get(), context.get())) {
            return {};
        }
    } while (BN_num_bytes(shared.get()) != primeBytes);

    QByteArray iv(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), iv.size()) != 1)
        return {};
    const QByteArray sealed = sealWithAes(secret, transportKey(bytesOf(shared.get(), primeBytes)), iv);
    if (sealed.isEmpty())
        return {};
    return QByteArray(ExchangeGroup) + "\npublic=" + bytesOf(ownPublic.get(), BN_num_bytes(ownPublic.get())).toBase64()
        + "\nsecret=" + sealed.toBase64() + "\niv=" + iv.toBase64() + '\n';
}

void send(GDBusConnection *bus, GDBusMessage *message)
{
    g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
}

void reply(GDBusConnection *bus, GDBusMessage *call)
{
    GDBusMessage *answer = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(answer, g_variant_new("()"));
    send(bus, answer);
}

// What the user chose, sent to the caller's callback object: the caller
// keeps no answer waiting for our reply.
void callBack(GDBusConnection *bus, GDBusMessage *call, const char *method, GVariant *arguments)
{
    const gchar *callbackPath = nullptr;
    g_variant_get_child(g_dbus_message_get_body(call), 0, "&o", &callbackPath);
    GDBusMessage *message = g_dbus_message_new_method_call(g_dbus_message_get_sender(call), callbackPath,
                                                           CallbackInterface, method);
    g_dbus_message_set_body(message, arguments);
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    send(bus, message);
}

} // namespace

// What the filter, which runs in the bus library's thread, knows and counts.
struct PromptAnswers
{
    QByteArray password;
    std::atomic<int> prompts{0};
};

namespace {

// The prompter's word that a prompt is ready ("" for the reply) or answered:
// with the prompt's properties as the user left them, each value wrapped once
// more as gcr wraps them, and the prompter's half of the secret exchange.
// gcr's dialog rates the password typed; gnome-keyring takes a rating of 0
// for an empty password and asks whether to store secrets unencrypted.
GVariant *promptReady(const char *reply, const QByteArray &exchange)
{
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    if (!exchange.isEmpty())
        g_variant_builder_add(&properties, "{sv}", "password-strength", g_variant_new_variant(g_variant_new_int32(1)));
    return g_variant_new("(sa{sv}s)", reply, &properties, exchange.constData());
}

// Runs in the bus library's own thread: it answers at once, and never waits
// for the bus. Every question is answered yes, with the password typed.
GDBusMessage *answerPrompts(GDBusConnection *bus, GDBusMessage *message, gboolean incoming, gpointer data)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL
        || g_strcmp0(g_dbus_message_get_interface(message), PrompterInterface) != 0) {
        return message;
    }
    auto *answers = static_cast<PromptAnswers *>(data);
    const gchar *method = g_dbus_message_get_member(message);
    reply(bus, message);
    if (g_strcmp0(method, "BeginPrompting") == 0) {
        ++answers->prompts;
        // Our half of the exchange comes with the answer; gcr derives the key
        // anew from each half it receives.
        callBack(bus, message, "PromptReady", promptReady("", QByteArray()));
    } else if (g_strcmp0(method, "PerformPrompt") == 0) {
        const gchar *callerExchange = nullptr;
        g_variant_get_child(g_dbus_message_get_body(message), 3, "&s", &callerExchange);
        callBack(bus, message, "PromptReady",
                 promptReady(AnsweredYes, answerExchange(callerExchange, answers->password)));
    } else if (g_strcmp0(method, "StopPrompting") == 0) {
        callBack(bus, message, "PromptDone", g_variant_new("()"));
    }
    g_object_unref(message);
    return nullptr;
}

void forgetAnswers(gpointer data)
{
    delete static_cast<PromptAnswers *>(data);
}

} // namespace

PasswordPrompter::PasswordPrompter(const QString &busAddress, const QByteArray &password)
{
    GError *error = nullptr;
    const QByteArray address = busAddress.toUtf8();
    bus = g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                             | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        failure = QStringLiteral("connecting to the bus: %1").arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return;
    }
    answers = new PromptAnswers{password};
    filter = g_dbus_connection_add_filter(bus, answerPrompts, answers, forgetAnswers);

    GVariant *owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", PrompterName, DoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                  &error);
    if (!owner) {
        failure = QStringLiteral("taking the prompter's name: %1").arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return;
    }
    guint32 result = 0;
    g_variant_get(owner, "(u)", &result);
    g_variant_unref(owner);
    if (result != PrimaryOwner)
        failure = QStringLiteral("a prompter already runs on this bus");
}

PasswordPrompter::~PasswordPrompter()
{
    if (!bus)
        return;
    // Once closed, the bus runs the filter no more.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_dbus_connection_remove_filter(bus, filter);
    g_object_unref(bus);
}

int PasswordPrompter::prompts() const
{
    return answers ? answers->prompts.load() : 0;
}
