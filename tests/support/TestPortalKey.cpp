/*
 * Decrypts the client's cipher text: space-separated hexadecimal blocks, each raised to the
 * private exponent modulo the key's modulus (plain RSA, no padding scheme). The private key is
 * read from the PEM file named by OSTREL_TEST_KEY_FILE, and the blocks' bytes are joined in order.
 */
#include "TestPortalKey.h"

#include <QStringList>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace {

using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

Bignum keyParameter(EVP_PKEY *key, const char *name)
{
    BIGNUM *value = nullptr;
    EVP_PKEY_get_bn_param(key, name, &value);
    return Bignum(value, &BN_free);
}

} // namespace

QByteArray TestPortalKey::decrypt(const QString &cipherText)
{
    std::unique_ptr<FILE, decltype(&fclose)> file(fopen(OSTREL_TEST_KEY_FILE, "r"), &fclose);
    if (!file)
        return {};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key)
        return {};
    const Bignum modulus = keyParameter(key.get(), OSSL_PKEY_PARAM_RSA_N);
    const Bignum privateExponent = keyParameter(key.get(), OSSL_PKEY_PARAM_RSA_D);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), &BN_CTX_free);

    // Starts empty but not null, so decrypting nothing is told apart from a failure's null result.
    QByteArray text(0, '\0');
    // Runs of spaces produce no empty blocks, since those are skipped.
    const QStringList blocks = cipherText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &block : blocks) {
        BIGNUM *cipher = nullptr;
        const QByteArray hex = block.toLatin1();
        // BN_hex2bn returns how many hex digits it consumed; fewer than the whole block means a
        // non-hex character, and the whole result is then null.
        if (BN_hex2bn(&cipher, hex.constData()) != hex.size())
            return {};
        Bignum cipherValue(cipher, &BN_free);
        Bignum plainValue(BN_new(), &BN_free);
        BN_mod_exp(plainValue.get(), cipherValue.get(), privateExponent.get(), modulus.get(), context.get());
        // The block's first character is its least significant byte.
        QByteArray bytes(BN_num_bytes(plainValue.get()), '\0');
        // Written little-endian at the value's own length, so a block's high zero bytes are never
        // emitted; for example, value 0x6261 gives "ab".
        BN_bn2lebinpad(plainValue.get(), reinterpret_cast<unsigned char *>(bytes.data()), bytes.size());
        text += bytes;
    }
    while (text.endsWith('\0'))
        text.chop(1);
    return text;
}
