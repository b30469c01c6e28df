#pragma once

#include "OstrelConfig.h"

#include <QString>
#include <QUrl>

// Where the client finds the portal and with which key it encrypts. A build
// carries one set compiled in; tests point a client at a simulated portal.
struct PortalEndpoints
{
    QUrl portalBase;   // scheme, host and port, no path
    QUrl probeUrl;     // the outside page that the portal intercepts
    QString rsaModulus; // 256 lower-case hexadecimal digits
    // A request that has not finished this long after its send fails as a
    // network failure: neither a silent portal nor a slow one holds a wait
    // for ever.
    int transferTimeoutMs = OstrelConfig::transferTimeoutMs;

    static PortalEndpoints compiledIn();
};
