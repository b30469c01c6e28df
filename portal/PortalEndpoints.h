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
    // A request that receives nothing for this long fails as a network
    // failure: a silent portal must not hold a wait for ever.
    int transferTimeoutMs = OstrelConfig::transferTimeoutMs;

    static PortalEndpoints compiledIn();
};
