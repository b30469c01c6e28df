#include "BoundedCookieJar.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QSet>

#include <algorithm>

namespace {

constexpr int SeparatorBytes = 2; // the "; " between two cookies

int sentBytes(const QNetworkCookie &cookie)
{
    return cookie.name().size() + 1 + cookie.value().size(); // "name=value"
}

// The toolkit keeps an expired cookie and only stops sending it; one that
// arrives expired removes the cookie it names.
bool hasExpired(const QNetworkCookie &cookie, const QDateTime &now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() < now;
}

// As the toolkit matches a cookie's domain to a request's host: a domain
// with a leading dot covers the host of that name and every host below it,
// any other only the host of that name.
bool goesTo(const QNetworkCookie &cookie, const QString &host)
{
    const QString domain = cookie.domain();
    if (!domain.startsWith(QLatin1Char('.')))
        return host == domain;
    return host.endsWith(domain) || host == domain.midRef(1);
}

QString hostOf(const QNetworkCookie &cookie)
{
    const QString domain = cookie.domain();
    return domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain;
}

} // namespace

bool BoundedCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    dropExpired();
    if (hasExpired(cookie, QDateTime::currentDateTimeUtc()) || fitsBesideTheKept(cookie))
        return QNetworkCookieJar::insertCookie(cookie);
    return false;
}

void BoundedCookieJar::dropExpired()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> kept = allCookies();
    const int before = kept.size();
    const auto expired = [&now](const QNetworkCookie &cookie) { return hasExpired(cookie, now); };
    kept.erase(std::remove_if(kept.begin(), kept.end(), expired), kept.end());
    if (kept.size() != before)
        setAllCookies(kept);
}

// Every host that the new cookie would go to carries at most the kept
// cookies that go there too. The hosts that count are the cookie's own and
// the kept cookies' hosts below its domain: a host further down carries no
// more than the nearest of them. Paths are left out, so that the bound holds
// for any path.
bool BoundedCookieJar::fitsBesideTheKept(const QNetworkCookie &cookie) const
{
    const QList<QNetworkCookie> kept = allCookies();
    QSet<QString> hosts{hostOf(cookie)};
    for (const QNetworkCookie &other : kept) {
        if (goesTo(cookie, hostOf(other)))
            hosts.insert(hostOf(other));
    }
    for (const QString &host : hosts) {
        int carried = sentBytes(cookie);
        for (const QNetworkCookie &other : kept) {
            if (!other.hasSameIdentifier(cookie) && goesTo(other, host))
                carried += SeparatorBytes + sentBytes(other);
        }
        if (carried > MaxBytes)
            return false;
    }
    return true;
}
