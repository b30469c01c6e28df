/*
 * Builds the compiled-in endpoints from the build's configuration: an http base from host and
 * port, the probe address, and the modulus text.
 */
#include "PortalEndpoints.h"

#include "OstrelConfig.h"

PortalEndpoints PortalEndpoints::compiledIn()
{
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(QString::fromUtf8(OstrelConfig::portalHost));
    base.setPort(OstrelConfig::portalPort);
    // The transfer timeout keeps the struct's default.
    return {base, QUrl(QString::fromUtf8(OstrelConfig::probeUrl)),
            QString::fromLatin1(OstrelConfig::rsaModulus)};
}
