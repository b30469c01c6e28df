#pragma once

#include <QNetworkCookieJar>

// A cookie jar that holds at most MaxBytes of cookies, counted as they go out
// in a Cookie header. The access manager files every answer's cookies here
// itself: without the bound, one answer could make every later request carry
// megabytes. Whole cookies are kept, the first ones that fit; one that
// replaces a kept cookie takes its place when it fits.
class BoundedCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    static constexpr int MaxBytes = 4096;

    using QNetworkCookieJar::QNetworkCookieJar;

protected:
    bool insertCookie(const QNetworkCookie &cookie) override;
};
