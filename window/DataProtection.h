#pragma once

#include <QByteArray>

#include <optional>

// Protects bytes so that only the current user can read them back. Either
// operation can fail (no secret service, a locked keyring, damaged bytes);
// it then gives no value.
class DataProtection
{
public:
    static std::optional<QByteArray> protect(const QByteArray &plain);
    static std::optional<QByteArray> unprotect(const QByteArray &protectedBytes);
};
