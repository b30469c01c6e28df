#pragma once

#include "Data.h"
#include "ErrorBoxWatcher.h"
#include "NetAccess.h"
#include "PortalPaths.h"
#include "PortalSimulator.h"
#include "TemporarySettings.h"

#include <QList>
#include <QVariantHash>

#include <memory>

// The scene of a portal test: a simulated portal that also plays the probe
// site, a private settings store, a watcher that closes "Error" boxes, and a
// portal client pointed at them whose reply signals are recorded.
class PortalScene
{
public:
    static constexpr char SessionCookie[] = "JSESSIONID=0123ABCD; Path=/";
    // The deadline of a scene's requests, which no test is about: the
    // toolkit reads an answer's head a byte at a time and files Set-Cookie
    // lines in quadratic time, and a flood of header lines takes seconds
    // under the sanitizers on a loaded machine. No test meets this by chance;
    // the tests of the deadline set their own.
    static constexpr int UnreachedDeadlineMs = 60000;
    // How much later than its deadline a request's failure may have been
    // shown, counted from the request's arrival, under the sanitizers on a
    // loaded machine. The tests' dribbled answers take far longer.
    static constexpr int DeadlineMarginMs = 8000;

    explicit PortalScene(const QVariantHash &stored = {});

    // The simulator plays the probe site and the portal alike.
    static PortalEndpoints endpointsFor(const PortalSimulator &portal);

    // A store in which an earlier probe left the portal's cookie and the two
    // addresses (10.0.0.7, 0a1b2c3d), with the two flags as given.
    static QVariantHash knownPortal(bool logstate = false, bool hascookie = true);

    PortalEndpoints endpoints() const;
    // A client on the store, as the program builds it at start.
    NetAccess *startClient();
    NetAccess *startClient(const PortalEndpoints &endpoints);

    // The usual portal: a redirect that sets the session cookie, a second
    // redirect, then the page with the given addresses.
    void scriptProbe(const QByteArray &intranetAddress = "10.0.0.7",
                     const QByteArray &accessServer = "0a1b2c3d");
    static QByteArray portalPage(const QByteArray &intranetAddress, const QByteArray &accessServer);

    QVariant stored(const char *key) const { return settings.store()->value(key); }
    QList<RecordedRequest> probeRequests() const;

    PortalSimulator portal;
    TemporarySettings settings;
    ErrorBoxWatcher errorBoxes;
    std::unique_ptr<NetAccess> client;
    QList<Data> loginReplies;
    QList<Data> logoutReplies;
};
