#pragma once

#include <QNetworkCookieJar>

// A cookie jar in which the cookies that a request to any one host would
// carry take at most MaxBytes, counted as the Cookie header carries them:
// "name=value", joined by "; ". The access manager files every answer's
// cookies here itself: without the bound, one answer could make every later
// request carry megabytes. Whole cookies are kept, the first ones that fit;
// one that replaces a kept cookie takes its place when it fits. Each host has
// the whole bound to itself, so that another site's cookies never crowd out
// the portal's session cookie, and an expired cookie takes no room.
class BoundedCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    static constexpr int MaxBytes = 4096;

    using QNetworkCookieJar::QNetworkCookieJar;

protected:
    bool insertCookie(const QNetworkCookie &cookie) override;

private:
    void dropExpired();
    bool fitsBesideTheKept(const QNetworkCookie &cookie) const;
};
