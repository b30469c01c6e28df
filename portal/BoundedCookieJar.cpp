#include "BoundedCookieJar.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QSet>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int SeparatorBytes = 2; // the "; " between two cookies
constexpr int BytesPerCharacter = 2; // of a QString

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

// What holding a cookie takes, from the bytes it is sent with and its
// identity: a replacement differs from the cookie it replaces in its value
// alone.
int keptBytes(int headerBytes, const QString &domain, const QString &path)
{
    const int nameAndValue = headerBytes - 1 - SeparatorBytes;
    return nameAndValue + BytesPerCharacter * (domain.size() + path.size()) + BoundedCookieJar::CookieCost;
}

int domainRecordBytes(const QString &domain)
{
    return BytesPerCharacter * domain.size() + BoundedCookieJar::DomainCost;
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

QStringView hostOf(const QString &domain)
{
    return isWholeDomain(domain) ? QStringView(domain).mid(1) : QStringView(domain);
}

// As the toolkit matches a cookie's domain to a request's host: the whole
// domain of `above` covers the host of that name and every host below it.
bool isAtOrBelow(QStringView host, QStringView above)
{
    if (host.size() == above.size())
        return host == above;
    return host.size() > above.size() && host.endsWith(above)
        && host.at(host.size() - above.size() - 1) == QLatin1Char('.');
}

} // namespace

// A dot counts as less than any character, so that the hosts below a name
// come right after it, before any other name that ends the same way. Names
// deep below one domain share long ends: these are passed four characters
// at a time.
bool BoundedCookieJar::FromTheRight::operator()(QStringView a, QStringView b) const
{
    const QChar *endOfA = a.data() + a.size();
    const QChar *endOfB = b.data() + b.size();
    qsizetype left = qMin(a.size(), b.size());
    constexpr qsizetype Block = sizeof(quint64) / sizeof(QChar);
    for (; left >= Block; left -= Block, endOfA -= Block, endOfB -= Block) {
        quint64 blockOfA;
        quint64 blockOfB;
        std::memcpy(&blockOfA, endOfA - Block, sizeof blockOfA);
        std::memcpy(&blockOfB, endOfB - Block, sizeof blockOfB);
        if (blockOfA != blockOfB)
            break;
    }
    const auto rank = [](QChar c) { return c == QLatin1Char('.') ? 0u : c.unicode() + 1u; };
    for (; left > 0; --left) {
        const QChar ofA = *--endOfA;
        const QChar ofB = *--endOfB;
        if (ofA != ofB)
            return rank(ofA) < rank(ofB);
    }
    return a.size() < b.size();
}

BoundedCookieJar::BoundedCookieJar(const QString &portalHost, QObject *parent)
    : QNetworkCookieJar(parent)
    , portalHost(portalHost)
{
}

// The access manager files each answer's cookies in one call. Each cookie
// that needs room drops domains from the records at once; their cookies
// leave the toolkit's list in one rewrite, once the answer is filed.
bool BoundedCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    dropExpired();
    filingAnswer = true;
    const bool added = QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    filingAnswer = false;
    removeDropped();
    return added;
}

bool BoundedCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    // The toolkit would keep this cookie beside the dropped one of the same
    // identity, and the rewrite would remove both.
    if (!dropped.isEmpty() && dropped.contains(cookie.domain()))
        removeDropped();
    if (hasExpired(cookie, QDateTime::currentDateTimeUtc()))
        return QNetworkCookieJar::insertCookie(cookie); // removes the one it names
    const Domain *domain = keptDomain(cookie.domain());
    const int replacedBytes = domain ? domain->headerBytes.value({cookie.name(), cookie.path()}) : 0;
    const int addedBytes = headerBytes(cookie) - replacedBytes;
    int addedKeptBytes = addedBytes;
    if (replacedBytes == 0) {
        addedKeptBytes = keptBytes(headerBytes(cookie), cookie.domain(), cookie.path())
            + (domain ? 0 : domainRecordBytes(cookie.domain()));
    }
    if (addedBytes > 0 && !fitsEveryHostItGoesTo(cookie.domain(), addedBytes))
        return false;
    if (addedKeptBytes > 0 && !makeRoom(cookie, addedKeptBytes))
        return false;
    if (!QNetworkCookieJar::insertCookie(cookie))
        return false;
    totalBytes += record(hosts, cookie, ++filings);
    return true;
}

// The toolkit's insert deletes the cookie of the same identity first, by a
// walk through the whole jar: only a cookie that is kept is looked for.
bool BoundedCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    const Domain *domain = keptDomain(cookie.domain());
    if (!domain || !domain->headerBytes.contains({cookie.name(), cookie.path()}))
        return false;
    forget(cookie);
    return QNetworkCookieJar::deleteCookie(cookie);
}

bool BoundedCookieJar::bookkeepingMatchesContents() const
{
    Hosts expected;
    int expectedTotal = 0;
    for (const QNetworkCookie &cookie : allCookies()) {
        if (!dropped.contains(cookie.domain()))
            expectedTotal += record(expected, cookie, 1);
    }
    const auto isKept = [this](const QString &domain) { return keptDomain(domain) != nullptr; };
    if (std::any_of(dropped.begin(), dropped.end(), isKept))
        return false;
    if (expectedTotal != totalBytes || expected.size() != hosts.size())
        return false;
    const auto sameDomain = [this](const Domain &kept, const Domain &fromContents) {
        return kept.headerBytes == fromContents.headerBytes && kept.bytes == fromContents.bytes
            && kept.keptBytes == fromContents.keptBytes && (kept.filedAt > 0) == (fromContents.filedAt > 0)
            && kept.filedAt <= filings;
    };
    return std::equal(hosts.begin(), hosts.end(), expected.begin(), [&](const auto &kept, const auto &fromContents) {
        return kept.first == fromContents.first && sameDomain(kept.second.own, fromContents.second.own)
            && sameDomain(kept.second.whole, fromContents.second.whole);
    });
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

// The bytes of every whole domain that goes to `host`, its own included.
int BoundedCookieJar::domainBytesAbove(QStringView host) const
{
    int bytes = 0;
    for (const auto &kept : hosts) {
        if (kept.second.whole.bytes > 0 && isAtOrBelow(host, kept.first))
            bytes += kept.second.whole.bytes;
    }
    return bytes;
}

// The bytes of the cookies for that very host alone.
int BoundedCookieJar::ownBytesOf(QStringView host) const
{
    const auto kept = hosts.find(host);
    return kept == hosts.end() ? 0 : kept->second.own.bytes;
}

// What a request to the cookie's host carries must fit, and for a whole
// domain, what a request to any kept host below it carries: any other host
// below it carries no more than the nearest of them. They follow the domain
// in `hosts`, each after the ones above it, up to the first name that ends
// as the domain's host does with no dot before it. Most often all their
// bytes together fit; else one pass with a stack of the hosts above finds
// what each carries. Paths are left out, so that the bound holds for any
// path.
bool BoundedCookieJar::fitsEveryHostItGoesTo(const QString &domain, int addedBytes) const
{
    const QStringView host = hostOf(domain);
    const int bytesAbove = domainBytesAbove(host);
    const int ownBytes = ownBytesOf(host);
    if (!fitsIn(bytesAbove + ownBytes + addedBytes, MaxBytes))
        return false;
    if (!isWholeDomain(domain))
        return true;
    const auto first = hosts.lower_bound(domain);
    const auto end = hosts.lower_bound(QChar(0) + host.toString());
    int bytesBelow = 0;
    for (auto below = first; below != end; ++below)
        bytesBelow += below->second.own.bytes + below->second.whole.bytes;
    if (fitsIn(bytesAbove + ownBytes + bytesBelow + addedBytes, MaxBytes))
        return true;
    struct Above
    {
        QStringView host;
        int domainBytes; // of its whole domain and those above it
    };
    QVarLengthArray<Above, 16> above;
    for (auto below = first; below != end; ++below) {
        while (!above.isEmpty() && !isAtOrBelow(below->first, above.last().host))
            above.removeLast();
        const int domainBytes = (above.isEmpty() ? bytesAbove : above.last().domainBytes) + below->second.whole.bytes;
        if (!fitsIn(domainBytes + below->second.own.bytes + addedBytes, MaxBytes))
            return false;
        above.append({below->first, domainBytes});
    }
    return true;
}

// Drops whole domains, the ones filed longest ago first, until the cookie
// fits; the jar is rewritten once for them all, at the end of the answer.
// What goes to its own host or to the portal's is spared, so that each of
// these keeps its room.
bool BoundedCookieJar::makeRoom(const QNetworkCookie &cookie, int addedBytes)
{
    const int needed = totalBytes + addedBytes - MaxTotalBytes;
    if (needed <= 0)
        return true;
    const QString filedHost = hostOf(cookie.domain()).toString();
    struct Candidate
    {
        quint64 filedAt;
        Hosts::iterator host;
        bool whole;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(2 * hosts.size());
    for (auto host = hosts.begin(); host != hosts.end(); ++host) {
        for (const bool whole : {false, true}) {
            const quint64 filedAt = (whole ? host->second.whole : host->second.own).filedAt;
            if (filedAt > 0)
                candidates.push_back({filedAt, host, whole});
        }
    }
    // Most often one domain makes room: a heap gives the oldest ones without
    // sorting them all. The few that are spared are passed over as they come.
    const auto filedLater = [](const Candidate &a, const Candidate &b) { return a.filedAt > b.filedAt; };
    std::make_heap(candidates.begin(), candidates.end(), filedLater);
    int freed = 0;
    auto chosen = candidates.end();
    auto oldest = candidates.end();
    while (oldest != candidates.begin() && freed < needed) {
        std::pop_heap(candidates.begin(), oldest, filedLater);
        --oldest;
        if (isSpared(oldest->host->first, oldest->whole, filedHost))
            continue;
        std::iter_swap(oldest, --chosen);
        const Host &host = chosen->host->second;
        freed += chosen->whole ? host.whole.keptBytes : host.own.keptBytes;
    }
    if (freed < needed)
        return false;

    // The chosen domains are no longer kept, and the hosts left without any
    // go; their cookies leave the toolkit's list in the next rewrite.
    QVarLengthArray<Hosts::iterator, 16> emptied;
    dropped.reserve(dropped.size() + int(candidates.end() - chosen));
    for (auto drop = chosen; drop != candidates.end(); ++drop) {
        Host &host = drop->host->second;
        (drop->whole ? host.whole : host.own) = Domain();
        dropped.insert(drop->whole ? QLatin1Char('.') + drop->host->first : drop->host->first);
        if (host.own.filedAt == 0 && host.whole.filedAt == 0)
            emptied.append(drop->host);
    }
    totalBytes -= freed;
    for (const Hosts::iterator &host : emptied)
        hosts.erase(host);
    if (!filingAnswer)
        removeDropped();
    return true;
}

// Rewrites the jar once, without the cookies of the dropped domains.
void BoundedCookieJar::removeDropped()
{
    if (dropped.isEmpty())
        return;
    QList<QNetworkCookie> kept;
    const QList<QNetworkCookie> cookies = allCookies();
    kept.reserve(cookies.size());
    for (const QNetworkCookie &cookie : cookies) {
        if (!dropped.contains(cookie.domain()))
            kept.append(cookie);
    }
    dropped.clear();
    setAllCookies(kept);
}

bool BoundedCookieJar::isSpared(const QString &host, bool whole, const QString &filedHost) const
{
    if (!whole)
        return host == filedHost || host == portalHost;
    return isAtOrBelow(filedHost, host) || isAtOrBelow(portalHost, host);
}

const BoundedCookieJar::Domain *BoundedCookieJar::keptDomain(const QString &domain) const
{
    const auto host = hosts.find(hostOf(domain));
    if (host == hosts.end())
        return nullptr;
    const Domain &kept = isWholeDomain(domain) ? host->second.whole : host->second.own;
    return kept.filedAt > 0 ? &kept : nullptr;
}

void BoundedCookieJar::forget(const QNetworkCookie &cookie)
{
    const auto host = hosts.find(hostOf(cookie.domain()));
    if (host == hosts.end())
        return;
    Domain &domain = isWholeDomain(cookie.domain()) ? host->second.whole : host->second.own;
    const auto kept = domain.headerBytes.find({cookie.name(), cookie.path()});
    if (kept == domain.headerBytes.end())
        return;
    const int bytes = kept.value();
    domain.headerBytes.erase(kept);
    domain.bytes -= bytes;
    const int keptBytesOfIt = keptBytes(bytes, cookie.domain(), cookie.path());
    domain.keptBytes -= keptBytesOfIt;
    totalBytes -= keptBytesOfIt;
    if (!domain.headerBytes.isEmpty())
        return;
    totalBytes -= domain.keptBytes; // the record's own
    domain = Domain();
    if (host->second.own.filedAt == 0 && host->second.whole.filedAt == 0)
        hosts.erase(host);
}

// Adds a cookie that `hosts` does not hold yet; returns what holding it takes.
int BoundedCookieJar::record(Hosts &hosts, const QNetworkCookie &cookie, quint64 filing)
{
    const QString &name = cookie.domain();
    auto host = hosts.lower_bound(hostOf(name));
    if (host == hosts.end() || host->first != hostOf(name))
        host = hosts.emplace_hint(host, hostOf(name).toString(), Host());
    Domain &domain = isWholeDomain(name) ? host->second.whole : host->second.own;
    int added = domain.filedAt == 0 ? domainRecordBytes(name) : 0;
    const int bytes = headerBytes(cookie);
    domain.headerBytes.insert({cookie.name(), cookie.path()}, bytes);
    domain.bytes += bytes;
    added += keptBytes(bytes, name, cookie.path());
    domain.keptBytes += added;
    domain.filedAt = filing;
    return added;
}
