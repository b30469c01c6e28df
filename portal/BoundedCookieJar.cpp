#include "BoundedCookieJar.h"

#include <QDateTime>
#include <QNetworkCookie>

namespace {

// "name=value" and the "; " that joins it to the next one.
int sentBytes(const QNetworkCookie &cookie)
{
    return cookie.name().size() + cookie.value().size() + 3;
}

// An expired cookie only removes the one it names.
bool isDeletion(const QNetworkCookie &cookie)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() < QDateTime::currentDateTimeUtc();
}

} // namespace

bool BoundedCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    if (isDeletion(cookie))
        return QNetworkCookieJar::insertCookie(cookie);
    int held = sentBytes(cookie);
    for (const QNetworkCookie &kept : allCookies()) {
        if (!kept.hasSameIdentifier(cookie))
            held += sentBytes(kept);
    }
    if (held > MaxBytes)
        return false;
    return QNetworkCookieJar::insertCookie(cookie);
}
