#pragma once

#include <QHash>
#include <QNetworkCookieJar>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringView>

#include <map>

// A cookie jar with two bounds. The access manager files every answer's
// cookies here itself: without them, one answer could make every later
// request carry megabytes, and a network that leads the probe through ever
// new hosts would grow the jar, and the program, without end.
//
// The cookies that a request to any one host would carry take at most
// MaxBytes, counted as the Cookie header carries them ("name=value", joined
// by "; "): whole cookies, the first ones that fit; one that replaces a kept
// cookie takes its place when it fits. An expired cookie takes no room.
//
// All kept cookies take at most MaxTotalBytes of memory, counted as the jar
// holds them: name and value, domain and path (two bytes a character), a
// fixed cost for each cookie and for each domain. A new cookie that would
// pass it makes room by dropping the cookies of the domains filed longest
// ago, never of one that goes to its own host or to the portal's; a cookie
// that would not fit even then is refused, and nothing is dropped for it.
//
// The jar keeps, for each host name, the bytes of its cookies in its two
// forms beside them, in an order in which the hosts below a domain follow it:
// filing a cookie costs one look at these records, never a walk through the
// labels of each host.
class BoundedCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    static constexpr int MaxBytes = 4096;
    static constexpr int MaxTotalBytes = 64 * 1024;
    // What holding a cookie, and a domain's record, takes besides its texts.
    static constexpr int CookieCost = 384;
    static constexpr int DomainCost = 320;

    explicit BoundedCookieJar(const QString &portalHost, QObject *parent = nullptr);

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

    // For the tests: the records say what the jar holds, cookie by cookie.
    bool bookkeepingMatchesContents() const;

private:
    using CookieKey = QPair<QByteArray, QString>; // name and path: with the domain, a cookie's identity

    // The kept cookies of one domain, as the toolkit stores it: a host's own
    // name, or the same name with a leading dot for the whole domain.
    struct Domain
    {
        QHash<CookieKey, int> headerBytes; // of each cookie
        int bytes = 0;                     // of them all, as sent
        int keptBytes = 0;                 // of them all and of this record, as held
        quint64 filedAt = 0;               // the filing that last added to it
    };
    struct Host
    {
        Domain own;
        Domain whole;
    };
    // Compares names from their last character: the hosts below a domain
    // then follow it, all together.
    struct FromTheRight
    {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const;
    };
    using Hosts = std::map<QString, Host, FromTheRight>;

    void dropExpired();
    int domainBytesAbove(QStringView host) const;
    int ownBytesOf(QStringView host) const;
    bool fitsEveryHostItGoesTo(const QString &domain, int addedBytes) const;
    bool makeRoom(const QNetworkCookie &cookie, int addedBytes);
    bool isSpared(const QString &host, bool whole, const QString &filedHost) const;
    const Domain *keptDomain(const QString &domain) const;
    void forget(const QNetworkCookie &cookie);
    void removeDropped();
    static int record(Hosts &hosts, const QNetworkCookie &cookie, quint64 filing);

    QString portalHost;
    Hosts hosts;
    int totalBytes = 0; // kept, of every domain
    quint64 filings = 0;
    // Domains dropped while an answer is filed: the records no longer hold
    // them, the toolkit's list still does until the answer is filed.
    QSet<QString> dropped;
    bool filingAnswer = false;
};
