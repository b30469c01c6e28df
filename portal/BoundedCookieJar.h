#pragma once

#include <QHash>
#include <QNetworkCookieJar>
#include <QPair>
#include <QSet>
#include <QString>

#include <map>

// A cookie jar with two bounds, counted as the Cookie header carries cookies:
// "name=value", joined by "; ". The access manager files every answer's
// cookies here itself: without them, one answer could make every later
// request carry megabytes, and a network that leads the probe through ever
// new hosts would grow the jar without end.
//
// The cookies that a request to any one host would carry take at most
// MaxBytes: whole cookies, the first ones that fit; one that replaces a kept
// cookie takes its place when it fits. All kept cookies take at most
// MaxTotalBytes: a new cookie that would pass it makes room by dropping the
// cookies of the domains filed longest ago, never of one that goes to its own
// host or to the portal's, so that each of those still has MaxBytes to
// itself. An expired cookie takes no room.
//
// The jar keeps the bytes of each domain's cookies beside them: filing a
// cookie costs what the hosts it goes to hold, not what the whole jar holds.
class BoundedCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    static constexpr int MaxBytes = 4096;
    static constexpr int MaxTotalBytes = 64 * 1024;

    explicit BoundedCookieJar(const QString &portalHost, QObject *parent = nullptr);

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

private:
    using CookieKey = QPair<QByteArray, QString>; // name and path: with the domain, a cookie's identity

    // The kept cookies of one domain, as the toolkit stores it: a host's
    // name, or a domain with a leading dot.
    struct DomainBook
    {
        QHash<CookieKey, int> headerBytes; // of each cookie
        int bytes = 0;                     // of them all
        quint64 filedAt = 0;               // the filing that last added to it
    };

    void dropExpired();
    int carriedTo(const QString &host) const;
    bool fitsEveryHostItGoesTo(const QString &domain, int addedBytes) const;
    bool makeRoom(const QNetworkCookie &cookie, int addedBytes);
    bool isSpared(const QString &domain, const QString &filedHost) const;
    void dropDomain(const QString &domain);
    void record(const QNetworkCookie &cookie);
    void forget(const QNetworkCookie &cookie);
    void forgetBook(const QString &domain);
    void indexHost(const QString &host, bool kept);

    QString portalHost;
    QHash<QString, DomainBook> books;
    std::map<quint64, QString> domainsByFiling; // the one filed longest ago first
    // Each domain with a leading dot and the kept hosts below it: the hosts
    // that a cookie for the whole domain goes to.
    QHash<QString, QSet<QString>> hostsBelow;
    int totalBytes = 0;
    quint64 filings = 0;
};
