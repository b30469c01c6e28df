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
    QByteArray text = script.readAll();
    // The file starts with a UTF-8 signature, which is no part of the script.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    return QString::fromUtf8(text);
}

} // namespace

QString PasswordCipher::encrypt(const QString &password, const QString &modulusHex)
{
    QScriptEngine engine;

    // The password goes in as a value, never as script text.
    QScriptValue encodeUriComponent = engine.evaluate(QStringLiteral("encodeURIComponent"));
    const QScriptValue encodedPassword = encodeUriComponent.call(QScriptValue(), {QScriptValue(password)});

    QScriptValue rsa = engine.evaluate(readScript());
    const QScriptValueList keyTexts{QScriptValue(QString::fromLatin1(PublicExponent)),
                                    QScriptValue(QString::fromLatin1(PrivateExponent)),
                                    QScriptValue(modulusHex)};
    QScriptValue getKeyPair = rsa.property(QStringLiteral("getKeyPair"));
    const QScriptValue keyPair = getKeyPair.call(QScriptValue(), keyTexts);
    QScriptValue encryptedString = rsa.property(QStringLiteral("encryptedString"));
    const QScriptValue cipher = encryptedString.call(QScriptValue(), {keyPair, encodedPassword});
    return cipher.toString();
}
