/*
 * Checks PasswordCipher::encrypt against an RSA computation done separately with OpenSSL.
 * initTestCase loads the test key from a PEM file, and every later slot reads that key. Each case
 * encrypts a password with the key's modulus and compares the result with referenceCipher applied
 * to the percent-encoded password. It then decrypts with the private exponent to confirm that the
 * encoded bytes come back, followed only by zero padding. Further cases cover digit padding of
 * short blocks, and empty output for unencodable passwords or a missing or broken script resource.
 */
#include "PasswordCipher.h"

#include <QFile>
#include <QResource>
#include <QUrl>
#include <QtTest>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

using BigNumber = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

constexpr int ChunkSize = 126; // bytes per block for a 1024-bit modulus

// The test portal's key, read with OpenSSL: the cipher is checked against this
// and never against the script itself.
struct TestKey
{
    BigNumber n{nullptr, &BN_free};
    BigNumber e{nullptr, &BN_free};
    BigNumber d{nullptr, &BN_free};
    QString modulusHex; // as the program passes it: 256 lower-case digits
};

BigNumber keyParameter(EVP_PKEY *key, const char *name)
{
    BIGNUM *value = nullptr;
    // value starts null, so a lookup that finds nothing returns a null BigNumber, which the final
    // check in loadTestKey rejects.
    EVP_PKEY_get_bn_param(key, name, &value);
    return BigNumber(value, &BN_free);
}

QString toLowerHex(const BIGNUM *number)
{
    char *hex = BN_bn2hex(number);
    // BN_bn2hex writes upper-case digits, so they are lowered to match the form the program passes
    // and produces.
    const QString text = QString::fromLatin1(hex).toLower();
    OPENSSL_free(hex);
    return text;
}

bool loadTestKey(TestKey *key)
{
    QFile pem(QStringLiteral(OSTREL_TEST_KEY_FILE));
    if (!pem.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = pem.readAll();
    BIO *bio = BIO_new_mem_buf(text.constData(), text.size());
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    // The BIO is freed as soon as the key has been parsed; the parameters are then copied out as
    // separate BIGNUMs before pkey is freed.
    BIO_free(bio);
    if (!pkey)
        return false;
    key->n = keyParameter(pkey, OSSL_PKEY_PARAM_RSA_N);
    key->e = keyParameter(pkey, OSSL_PKEY_PARAM_RSA_E);
    key->d = keyParameter(pkey, OSSL_PKEY_PARAM_RSA_D);
    EVP_PKEY_free(pkey);
    key->modulusHex = toLowerHex(key->n.get());
    return key->n && key->e && key->d;
}

// encodeURIComponent: UTF-8, upper-case escapes, letters, digits and - _ . ! ~ * ' ( ) kept.
QByteArray uriComponent(const QString &text)
{
    // QUrl::toPercentEncoding already keeps letters, digits and - . _ ~ and writes upper-case
    // escapes; listing !~*'() here keeps the rest of encodeURIComponent's set.
    return QUrl::toPercentEncoding(text, "!~*'()");
}

// What the portal expects: the encoded text zero-filled to whole blocks, each
// block read first byte least significant, raised to e mod n, written in
// lower-case hexadecimal in whole 16-bit digits, blocks joined by spaces.
QString referenceCipher(const QByteArray &encoded, const TestKey &key)
{
    QByteArray codes = encoded;
    // Pads to whole blocks: 127 bytes leave a remainder of 1, so 125 zeros are appended, giving
    // 252 bytes and two blocks. Empty input needs no padding, so the loop never runs and the join
    // gives an empty string.
    if (codes.size() % ChunkSize != 0)
        codes.append(ChunkSize - codes.size() % ChunkSize, '\0');

    QStringList blocks;
    BN_CTX *context = BN_CTX_new();
    BigNumber message(BN_new(), &BN_free);
    BigNumber cipher(BN_new(), &BN_free);
    for (int offset = 0; offset < codes.size(); offset += ChunkSize) {
        // Little-endian read: the first byte of the block becomes the least significant byte of
        // the number.
        BN_lebin2bn(reinterpret_cast<const unsigned char *>(codes.constData() + offset), ChunkSize, message.get());
        BN_mod_exp(cipher.get(), message.get(), key.e.get(), key.n.get(), context);
        // BN_bn2hex would write zero as "0"; an empty string instead lets the width rule below pad
        // it to "0000".
        QString hex = BN_is_zero(cipher.get()) ? QString() : toLowerHex(cipher.get());
        // Rounds up to whole 16-bit digits, with at least one: 255 digits become 256 with one
        // leading zero, and 250 become 252.
        const int width = qMax(4, (hex.size() + 3) / 4 * 4);
        blocks << hex.rightJustified(width, QLatin1Char('0'));
    }
    BN_CTX_free(context);
    return blocks.join(QLatin1Char(' '));
}

// Decrypts each block with the private exponent: the bytes that the portal reads.
QByteArray decryptWithPrivateKey(const QString &cipherText, const TestKey &key)
{
    QByteArray plain;
    BN_CTX *context = BN_CTX_new();
    // Skipping empty parts makes an empty cipher text decrypt to no bytes.
    const QStringList blocks = cipherText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &block : blocks) {
        BIGNUM *cipher = nullptr;
        BN_hex2bn(&cipher, block.toLatin1().constData());
        BigNumber message(BN_new(), &BN_free);
        BN_mod_exp(message.get(), cipher, key.d.get(), key.n.get(), context);
        BN_free(cipher);
        QByteArray bytes(ChunkSize, '\0');
        // Writes exactly ChunkSize bytes, least significant first, which undoes the read in
        // referenceCipher; the padding zeros therefore reappear at the block's end.
        BN_bn2lebinpad(message.get(), reinterpret_cast<unsigned char *>(bytes.data()), ChunkSize);
        plain += bytes;
    }
    BN_CTX_free(context);
    return plain;
}

} // namespace

class TestPasswordCipher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void encryptsForThePortal_data();
    void encryptsForThePortal();
    void writesEveryDigitOfABlock_data();
    void writesEveryDigitOfABlock();
    void unencodablePasswordGivesEmptyText_data();
    void unencodablePasswordGivesEmptyText();
    void missingScriptGivesEmptyText();
    void brokenScriptGivesEmptyText_data();
    void brokenScriptGivesEmptyText();

private:
    // Filled once by initTestCase and shared by every test slot.
    TestKey key;
};

void TestPasswordCipher::initTestCase()
{
    QVERIFY(loadTestKey(&key));
    // A 1024-bit modulus is 128 bytes, two hex digits each.
    QCOMPARE(key.modulusHex.size(), 256);
}

void TestPasswordCipher::encryptsForThePortal_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("encodedLength");
    QTest::addColumn<int>("blocks");

    const QString kept = QStringLiteral("Az09-_.!~*'()");
    // Cycles through characters that encodeURIComponent leaves alone, so the encoded length equals
    // the character count.
    auto keptText = [&kept](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += kept.at(i % kept.size());
        return text;
    };

    QTest::newRow("empty") << QString() << 0 << 0;
    QTest::newRow("one character") << QStringLiteral("a") << 1 << 1;
    QTest::newRow("126 characters fill one block") << keptText(126) << 126 << 1;
    QTest::newRow("127 characters start a second block") << keptText(127) << 127 << 2;
    QTest::newRow("252 characters fill two blocks") << keptText(252) << 252 << 2;
    QTest::newRow("253 characters start a third block") << keptText(253) << 253 << 3;
    QTest::newRow("marks stay unencoded") << QStringLiteral("-_.!~*'()") << 9 << 1;
    // Each escape takes three bytes: a, %20, b, %25, c gives 1+3+1+3+1 = 9.
    QTest::newRow("space and percent sign") << QStringLiteral("a b%c") << 9 << 1;
    QTest::newRow("reserved ASCII") << QStringLiteral("&=+/?#:@") << 24 << 1;
    // ñ and ú are two UTF-8 bytes each, so six escaped bytes apiece plus three letters gives 15.
    QTest::newRow("two-byte UTF-8") << QStringLiteral("ñandú") << 15 << 1;
    // Three UTF-8 bytes per ideograph, escaped to 9 bytes: 42 × 9 = 378, exactly three blocks.
    QTest::newRow("42 CJK ideographs") << QString(42, QChar(0x4E2D)) << 378 << 3;
    // 124 plain bytes and one nine-byte escape give 133, so the escape straddles the 126-byte
    // boundary.
    QTest::newRow("encoding crosses a block boundary") << keptText(124) + QStringLiteral("中") << 133 << 2;
    // The pair encodes to four UTF-8 bytes, 12 escaped, plus p and w gives 14.
    QTest::newRow("surrogate pair") << QStringLiteral("p\U0001F600w") << 14 << 1;
}

void TestPasswordCipher::encryptsForThePortal()
{
    QFETCH(QString, password);
    QFETCH(int, encodedLength);
    QFETCH(int, blocks);

    const QByteArray encoded = uriComponent(password);
    QCOMPARE(encoded.size(), encodedLength);

    const QString cipher = PasswordCipher::encrypt(password, key.modulusHex);
    QCOMPARE(cipher, referenceCipher(encoded, key));
    QCOMPARE(cipher.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), blocks);

    // The portal, holding the private key, gets the encoded password back.
    QByteArray recovered = decryptWithPrivateKey(cipher, key);
    // recovered is whole blocks, so what it holds beyond the encoded text is the padding, always
    // under one block.
    QVERIFY(recovered.size() - encoded.size() < ChunkSize);
    QVERIFY(recovered.startsWith(encoded));
    QCOMPARE(recovered.mid(encoded.size()), QByteArray(recovered.size() - encoded.size(), '\0'));
}

// Blocks whose power happens to be small: chosen by search for the test key.
void TestPasswordCipher::writesEveryDigitOfABlock_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("blockLength");
    QTest::addColumn<bool>("leadingZero");

    QTest::newRow("top hexadecimal digit zero") << QStringLiteral("zero15") << 256 << true;
    QTest::newRow("top 16-bit digit zero") << QStringLiteral("zero10108") << 252 << false;
}

void TestPasswordCipher::writesEveryDigitOfABlock()
{
    QFETCH(QString, password);
    QFETCH(int, blockLength);
    QFETCH(bool, leadingZero);

    const QString cipher = PasswordCipher::encrypt(password, key.modulusHex);
    QCOMPARE(cipher, referenceCipher(uriComponent(password), key));
    // Each password encodes to one block, so the whole cipher text is that block.
    QCOMPARE(cipher.size(), blockLength);
    QCOMPARE(cipher.startsWith(QLatin1Char('0')), leadingZero);
}

void TestPasswordCipher::unencodablePasswordGivesEmptyText_data()
{
    QTest::addColumn<QString>("password");

    // Unpaired or reversed surrogates have no UTF-8 form, so encodeURIComponent cannot encode them
    // and encrypt must return an empty string.
    QTest::newRow("lone high surrogate") << QStringLiteral("abc") + QChar(0xD83D);
    QTest::newRow("lone low surrogate") << QChar(0xDE00) + QStringLiteral("abc");
    QTest::newRow("pair in reverse order") << QString(QChar(0xDE00)) + QChar(0xD83D);
}

void TestPasswordCipher::unencodablePasswordGivesEmptyText()
{
    QFETCH(QString, password);
    QCOMPARE(PasswordCipher::encrypt(password, key.modulusHex), QString());
    // The engine is the call's own: the next password is not affected.
    QCOMPARE(PasswordCipher::encrypt(QStringLiteral("a"), key.modulusHex),
             referenceCipher("a", key));
}

void TestPasswordCipher::missingScriptGivesEmptyText()
{
    // Unregisters the compiled-in resource file so the script path disappears for this call.
    Q_CLEANUP_RESOURCE(resources);
    const bool scriptGone = !QFile::exists(QStringLiteral(":/res/security.js"));
    const QString cipher = PasswordCipher::encrypt(QStringLiteral("secret"), key.modulusHex);
    // Re-registered before any check, so a failing QVERIFY cannot leave later slots without the
    // script.
    Q_INIT_RESOURCE(resources);

    QVERIFY(scriptGone);
    QCOMPARE(cipher, QString());
}

// Stand-in scripts, each compiled into its own resource file under /res.
void TestPasswordCipher::brokenScriptGivesEmptyText_data()
{
    QTest::addColumn<QString>("resourceFile");

    QTest::newRow("script throws") << QStringLiteral(OSTREL_THROWING_SCRIPT_RCC);
    QTest::newRow("library without entry points") << QStringLiteral(OSTREL_EMPTY_LIBRARY_RCC);
}

void TestPasswordCipher::brokenScriptGivesEmptyText()
{
    QFETCH(QString, resourceFile);

    Q_CLEANUP_RESOURCE(resources);
    // Registers the replacement script while the compiled-in resource is removed; it is
    // unregistered again before the checks run.
    const bool registered = QResource::registerResource(resourceFile);
    const QString cipher = PasswordCipher::encrypt(QStringLiteral("secret"), key.modulusHex);
    QResource::unregisterResource(resourceFile);
    Q_INIT_RESOURCE(resources);

    QVERIFY(registered);
    QCOMPARE(cipher, QString());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPasswordCipher)
#include "tst_passwordcipher.moc"
