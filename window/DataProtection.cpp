#include "DataProtection.h"

std::optional<QByteArray> DataProtection::protect(const QByteArray &)
{
    return std::nullopt;
}

std::optional<QByteArray> DataProtection::unprotect(const QByteArray &)
{
    return std::nullopt;
}
