#include "PasswordCipher.h"

#include <QFile>
#include <QScriptEngine>
#include <QScriptValue>
#include <QScriptValueList>

namespace {

constexpr char ScriptPath[] = ":/res/security.js";
constexpr char PublicExponent[] = "10001";
constexpr char PrivateExponent[] = ""; // encryption never uses it

QString readScript()
{
    QFile script(QString::fromLatin1(ScriptPath));
    script.open(QIODevice::ReadOnly); // a missing script reads as empty text
    const QByteArray text = script.readAll();
    // The decoder drops the file's leading UTF-8 signature; like the text
    // constructor it stops at a NUL byte, of which the script holds none.
    return QString::fromUtf8(text.constData(), int(qstrnlen(text.constData(), uint(text.size()))));
}

} // namespace

QString PasswordCipher::encrypt(const QString &password, const QString &modulusHex)
{
    QScriptEngine engine;

    // The password goes in as a value, never as script text. The lists are
    // spelt out: a braced single value would pick the call() overload that
    // takes an array object as its arguments.
    QScriptValue encodeUriComponent = engine.evaluate(QStringLiteral("encodeURIComponent"));
    const QScriptValueList passwordArgument{QScriptValue(password)};
    const QScriptValue encodedPassword = encodeUriComponent.call(QScriptValue(), passwordArgument);

    QScriptValue rsa = engine.evaluate(readScript());
    const QScriptValueList keyTexts{QScriptValue(QString::fromLatin1(PublicExponent)),
                                    QScriptValue(QString::fromLatin1(PrivateExponent)),
                                    QScriptValue(modulusHex)};
    QScriptValue getKeyPair = rsa.property(QStringLiteral("getKeyPair"));
    const QScriptValue keyPair = getKeyPair.call(QScriptValue(), keyTexts);
    QScriptValue encryptedString = rsa.property(QStringLiteral("encryptedString"));
    const QScriptValueList encryptArguments{keyPair, encodedPassword};
    const QScriptValue cipher = encryptedString.call(QScriptValue(), encryptArguments);
    return cipher.toString();
}
