#pragma once

#include <QString>

// Turns a password into the cipher text that the portal's login form carries:
// the password is percent-encoded as encodeURIComponent does, then encrypted
// with the portal's RSA public key by the resource script ":/res/security.js"
// in a fresh script engine. Blocks of lower-case hexadecimal digits joined by
// single spaces; the empty text when the script is missing or fails, or when
// the password cannot be encoded (an unpaired surrogate).
namespace PasswordCipher {
QString encrypt(const QString &password, const QString &modulusHex);
}
