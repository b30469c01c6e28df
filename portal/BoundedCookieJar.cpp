#include "BoundedCookieJar.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int SeparatorBytes = 2; // the "; " between two cookies

// "name=value" and the separator after it: cookies whose bytes add up to n
// make a header of n - SeparatorBytes.
int headerBytes(const QNetworkCookie &cookie)
{
    return cookie.name().size() + 1 + cookie.value().size() + SeparatorBytes;
}

bool fitsIn(int bytes, int bound)
{
    return bytes - SeparatorBytes <= bound;
}

// The toolkit keeps an expired cookie and only stops sending it; one that
// arrives expired removes the cookie it names.
bool hasExpired(const QNetworkCookie &cookie, const QDateTime &now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() < now;
}

bool isWholeDomain(const QString &domain)
{
    return domain.startsWith(QLatin1Char('.'));
}

// As the toolkit matches a cookie's domain to a request's host: a domain
// with a leading dot covers the host of that name and every host below it,
// any other only the host of that name.
bool goesTo(const QString &domain, const QString &host)
{
    if (!isWholeDomain(domain))
        return host == domain;
    return host.endsWith(domain) || host == domain.midRef(1);
}

QString hostOf(const QString &domain)
{
    return isWholeDomain(domain) ? domain.mid(1) : domain;
}

// The domains with a leading dot that `host` ends with: ".b.c" and ".c" for
// "a.b.c".
QStringList domainsAbove(const QString &host)
{
    QStringList domains;
    for (int dot = host.indexOf(QLatin1Char('.')); dot >= 0; dot = host.indexOf(QLatin1Char('.'), dot + 1))
        domains.append(host.mid(dot));
    return domains;
}

// Every domain whose cookies go to `host`, by the toolkit's rule.
QStringList domainsGoingTo(const QString &host)
{
    return QStringList{host, QLatin1Char('.') + host} + domainsAbove(host);
}

} // namespace

BoundedCookieJar::BoundedCookieJar(const QString &portalHost, QObject *parent)
    : QNetworkCookieJar(parent)
    , portalHost(portalHost)
{
}

// The access manager files each answer's cookies in one call.
bool BoundedCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    dropExpired();
    return QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
}

bool BoundedCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    if (hasExpired(cookie, QDateTime::currentDateTimeUtc()))
        return QNetworkCookieJar::insertCookie(cookie); // removes the one it names
    const auto book = books.constFind(cookie.domain());
    const int replacedBytes =
        book == books.constEnd() ? 0 : book->headerBytes.value({cookie.name(), cookie.path()});
    const int addedBytes = headerBytes(cookie) - replacedBytes;
    if (!fitsEveryHostItGoesTo(cookie.domain(), addedBytes) || !makeRoom(cookie, addedBytes))
        return false;
    if (!QNetworkCookieJar::insertCookie(cookie))
        return false;
    record(cookie);
    return true;
}

// The toolkit's insert deletes the cookie of the same identity first, by a
// walk through the whole jar: only a cookie that is kept is looked for.
bool BoundedCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    const auto book = books.constFind(cookie.domain());
    if (book == books.constEnd() || !book->headerBytes.contains({cookie.name(), cookie.path()}))
        return false;
    forget(cookie);
    return QNetworkCookieJar::deleteCookie(cookie);
}

void BoundedCookieJar::dropExpired()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<QNetworkCookie> cookies = allCookies();
    const auto expired = [&now](const QNetworkCookie &cookie) { return hasExpired(cookie, now); };
    if (std::none_of(cookies.begin(), cookies.end(), expired))
        return;
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie &cookie : cookies) {
        if (expired(cookie))
            forget(cookie);
        else
            kept.append(cookie);
    }
    setAllCookies(kept);
}

int BoundedCookieJar::carriedTo(const QString &host) const
{
    int bytes = 0;
    for (const QString &domain : domainsGoingTo(host)) {
        const auto book = books.constFind(domain);
        if (book != books.constEnd())
            bytes += book->bytes;
    }
    return bytes;
}

// The hosts that count are the domain's own and the kept hosts below it: any
// other host below it carries no more than the nearest of them. Paths are
// left out, so that the bound holds for any path.
bool BoundedCookieJar::fitsEveryHostItGoesTo(const QString &domain, int addedBytes) const
{
    if (!fitsIn(carriedTo(hostOf(domain)) + addedBytes, MaxBytes))
        return false;
    if (!isWholeDomain(domain))
        return true;
    const QSet<QString> below = hostsBelow.value(domain);
    return std::all_of(below.begin(), below.end(),
                       [&](const QString &host) { return fitsIn(carriedTo(host) + addedBytes, MaxBytes); });
}

// Drops whole domains, the one filed longest ago first, until the cookie
// fits. What goes to its own host or to the portal's is spared: each takes
// at most MaxBytes, so there is always room enough.
bool BoundedCookieJar::makeRoom(const QNetworkCookie &cookie, int addedBytes)
{
    const QString filedHost = hostOf(cookie.domain());
    auto oldest = domainsByFiling.begin();
    while (!fitsIn(totalBytes + addedBytes, MaxTotalBytes)) {
        while (oldest != domainsByFiling.end() && isSpared(oldest->second, filedHost))
            ++oldest;
        if (oldest == domainsByFiling.end())
            return false;
        const QString domain = (oldest++)->second;
        dropDomain(domain);
    }
    return true;
}

bool BoundedCookieJar::isSpared(const QString &domain, const QString &filedHost) const
{
    return goesTo(domain, filedHost) || goesTo(domain, portalHost);
}

void BoundedCookieJar::dropDomain(const QString &domain)
{
    QList<QNetworkCookie> kept = allCookies();
    const auto ofDomain = [&domain](const QNetworkCookie &cookie) { return cookie.domain() == domain; };
    kept.erase(std::remove_if(kept.begin(), kept.end(), ofDomain), kept.end());
    setAllCookies(kept);
    forgetBook(domain);
}

void BoundedCookieJar::record(const QNetworkCookie &cookie)
{
    const QString domain = cookie.domain();
    const bool isNew = !books.contains(domain);
    DomainBook &book = books[domain];
    if (isNew)
        indexHost(hostOf(domain), true);
    else
        domainsByFiling.erase(book.filedAt);
    const int bytes = headerBytes(cookie);
    book.headerBytes.insert({cookie.name(), cookie.path()}, bytes);
    book.bytes += bytes;
    totalBytes += bytes;
    book.filedAt = ++filings;
    domainsByFiling.emplace(book.filedAt, domain);
}

void BoundedCookieJar::forget(const QNetworkCookie &cookie)
{
    const auto book = books.find(cookie.domain());
    if (book == books.end())
        return;
    const int bytes = book->headerBytes.take({cookie.name(), cookie.path()});
    book->bytes -= bytes;
    totalBytes -= bytes;
    if (book->headerBytes.isEmpty())
        forgetBook(cookie.domain());
}

void BoundedCookieJar::forgetBook(const QString &domain)
{
    const DomainBook book = books.take(domain);
    totalBytes -= book.bytes;
    domainsByFiling.erase(book.filedAt);
    indexHost(hostOf(domain), false);
}

// A host is kept while a book of its own name, or of its name as a whole
// domain, is.
void BoundedCookieJar::indexHost(const QString &host, bool kept)
{
    const int keptForms = books.contains(host) + books.contains(QLatin1Char('.') + host);
    if (keptForms != (kept ? 1 : 0))
        return; // it was kept before, or still is
    for (const QString &domain : domainsAbove(host)) {
        if (kept) {
            hostsBelow[domain].insert(host);
            continue;
        }
        const auto below = hostsBelow.find(domain);
        below->remove(host);
        if (below->isEmpty())
            hostsBelow.erase(below);
    }
}
