#pragma once

#include <QByteArray>
#include <QString>

// The private half of the project's portal key, which only the simulated
// portal and the tests hold. Reads what the client's cipher text carries.
class TestPortalKey
{
public:
    // The text that the client encrypted: each block decrypted and read
    // least significant byte first, with the zero padding of the last block
    // dropped. Null when the key cannot be read or a block is not hexadecimal.
    static QByteArray decrypt(const QString &cipherText);
};
