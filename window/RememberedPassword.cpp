#include "RememberedPassword.h"

#include "DataProtection.h"
#include "WindowSettingsKeys.h"

#include <QSettings>

#include <optional>

namespace Keys = WindowSettingsKeys;

namespace {

// Earlier versions stored the password as a plain string; the protected form
// is always a byte array, so the value's type alone tells them apart.
bool isProtectedForm(const QVariant &stored)
{
    return stored.userType() == QMetaType::QByteArray;
}

bool isPlain(const QVariant &stored)
{
    return stored.isValid() && !isProtectedForm(stored);
}

std::optional<QString> open(const QByteArray &sealed)
{
    std::optional<QByteArray> plain = DataProtection::unprotect(sealed);
    if (!plain)
        return std::nullopt;
    const QString password = QString::fromUtf8(*plain);
    plain->fill('\0');
    return password;
}

// An empty password needs no protection, and gets none.
std::optional<QByteArray> seal(const QString &password)
{
    if (password.isEmpty())
        return QByteArray();
    QByteArray plain = password.toUtf8();
    const std::optional<QByteArray> sealed = DataProtection::protect(plain);
    plain.fill('\0');
    return sealed;
}

} // namespace

RememberedPassword::RememberedPassword(QSettings *settings)
    : settings(settings)
{
}

std::optional<QString> RememberedPassword::read()
{
    const QVariant stored = settings->value(Keys::passwd);
    if (!isProtectedForm(stored))
        return stored.toString();
    const QByteArray sealed = stored.toByteArray();
    if (sealed.isEmpty())
        return QString();
    const std::optional<QString> password = open(sealed);
    unopened = !password;
    return password;
}

bool RememberedPassword::remember(const QString &password)
{
    if (password.isEmpty() && unopened)
        return true;
    const std::optional<QByteArray> sealed = seal(password);
    if (sealed) {
        settings->setValue(Keys::passwd, *sealed);
        unopened = false;
    } else if (isPlain(settings->value(Keys::passwd))) {
        // Kept in place of the new one, a plain value would stay for good.
        settings->setValue(Keys::passwd, QByteArray());
    }
    return sealed.has_value();
}

bool RememberedPassword::replacePlainPassword()
{
    const QVariant stored = settings->value(Keys::passwd);
    if (!isPlain(stored))
        return true;
    const std::optional<QByteArray> sealed = seal(stored.toString());
    settings->setValue(Keys::passwd, sealed.value_or(QByteArray()));
    return sealed.has_value();
}
