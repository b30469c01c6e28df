/*
 * Times the cost of encrypting a login password in three ways. encryptPassword runs the whole
 * PasswordCipher::encrypt on each iteration. engineAndScriptOnly times only a fresh script engine
 * evaluating the bundled script. openSslFloor times only the modular powers with OpenSSL, one per
 * padded block. The two data-driven tests take the same rows from passwords(), so their timings
 * compare directly.
 */
#include "OstrelConfig.h"
#include "PasswordCipher.h"

#include <QFile>
#include <QScriptEngine>
#include <QUrl>
#include <QtTest>

#include <openssl/bn.h>

#include <memory>

// What a login pays for its password: a fresh engine, one evaluation of the
// script, one key pair and one power per block; against the bare modular
// powers by OpenSSL as the floor.
class BenchPasswordCipher : public QObject
{
    Q_OBJECT

private slots:
    void encryptPassword_data();
    void encryptPassword();
    void engineAndScriptOnly();
    void openSslFloor_data();
    void openSslFloor();

private:
    void passwords();
};

namespace {

const char *const ModulusHex = OstrelConfig::rsaModulus;
constexpr int ChunkSize = 126;

} // namespace

// Supplies the rows for both data functions: a short password, and one of 300 characters that
// spans three blocks once padded.
void BenchPasswordCipher::passwords()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("8 characters") << QStringLiteral("p4ssw0rd");
    QString longPassword;
    while (longPassword.size() < 300)
        longPassword += QStringLiteral("Correct-Horse_Battery.Staple!");
    // The 29-character phrase repeats until the text reaches 319 characters, so truncating leaves
    // exactly 300.
    longPassword.truncate(300);
    QTest::newRow("300 characters") << longPassword;
}

void BenchPasswordCipher::encryptPassword_data()
{
    passwords();
}

void BenchPasswordCipher::encryptPassword()
{
    QFETCH(QString, password);
    const QString modulus = QString::fromLatin1(ModulusHex);
    QString cipher;
    QBENCHMARK {
        cipher = PasswordCipher::encrypt(password, modulus);
    }
    QVERIFY(!cipher.isEmpty());
}

// The part of every login that does not depend on the password.
void BenchPasswordCipher::engineAndScriptOnly()
{
    // The script is read outside the benchmark loop, so only creating the engine and evaluating
    // the script are timed.
    QFile file(QStringLiteral(":/res/security.js"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(file.readAll());
    QBENCHMARK {
        QScriptEngine engine;
        engine.evaluate(script);
    }
}

void BenchPasswordCipher::openSslFloor_data()
{
    passwords();
}

void BenchPasswordCipher::openSslFloor()
{
    QFETCH(QString, password);
    QByteArray codes = QUrl::toPercentEncoding(password, "!~*'()");
    // Pads with zero bytes to whole 126-byte blocks: 8 bytes become one block, and 300 become 378
    // bytes, which is three blocks.
    if (codes.size() % ChunkSize != 0)
        codes.append(ChunkSize - codes.size() % ChunkSize, '\0');

    using BigNumber = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    BIGNUM *parsed = nullptr;
    BN_hex2bn(&parsed, ModulusHex);
    BigNumber modulus(parsed, &BN_free);
    BigNumber exponent(BN_new(), &BN_free);
    BN_set_word(exponent.get(), 65537);
    BigNumber message(BN_new(), &BN_free);
    BigNumber cipher(BN_new(), &BN_free);
    BN_CTX *context = BN_CTX_new();
    QBENCHMARK {
        for (int offset = 0; offset < codes.size(); offset += ChunkSize) {
            BN_lebin2bn(reinterpret_cast<const unsigned char *>(codes.constData() + offset), ChunkSize,
                        message.get());
            BN_mod_exp(cipher.get(), message.get(), exponent.get(), modulus.get(), context);
        }
    }
    BN_CTX_free(context);
}

QTEST_GUILESS_MAIN(BenchPasswordCipher)
#include "bench_passwordcipher.moc"
