/*
 * Sets up the pieces of a portal test. The simulator listens as soon as the scene is built, and
 * the settings store starts from the given hash. A client built on that store and on the
 * simulator's address has its login and logout replies appended to two lists. Probe scripting
 * queues a three-step chain of answers on the simulator. Probe requests are then picked out by
 * their method.
 */
#include "PortalScene.h"

#include "OstrelConfig.h"
#include "SettingsKeys.h"
#include "WellBehavedPortal.h"

PortalScene::PortalScene(const QVariantHash &stored)
    : settings(stored)
{
    // Until it listens, the server has port 0, and baseUrl() and endpoints() depend on the real
    // port.
    portal.listen();
}

QVariantHash PortalScene::knownPortal(bool logstate, bool hascookie)
{
    return {{PortalSettingsKeys::hascookie, hascookie},
            {PortalSettingsKeys::logstate, logstate},
            {PortalSettingsKeys::braAddress, "0a1b2c3d"},
            {PortalSettingsKeys::userIntranetAddress, "10.0.0.7"},
            {PortalSettingsKeys::cookie, QByteArray("JSESSIONID=0123ABCD; Path=/")}};
}

PortalEndpoints PortalScene::endpointsFor(const PortalSimulator &portal)
{
    // The same base URL is passed twice, so probes and portal calls both reach this simulator. The
    // deadline is one no test reaches by chance.
    return {portal.baseUrl(), portal.baseUrl(), QString::fromLatin1(OstrelConfig::rsaModulus), UnreachedDeadlineMs};
}

PortalEndpoints PortalScene::endpoints() const
{
    return endpointsFor(portal);
}

NetAccess *PortalScene::startClient()
{
    return startClient(endpoints());
}

NetAccess *PortalScene::startClient(const PortalEndpoints &endpoints)
{
    // Assigning a new client destroys any earlier one, and its connections go with it. Replies
    // already recorded stay in the lists.
    client = std::make_unique<NetAccess>(settings.store(), endpoints);
    QObject::connect(client.get(), &NetAccess::replyLogin, [this](Data info) { loginReplies.append(info); });
    QObject::connect(client.get(), &NetAccess::replyLogout, [this](Data info) { logoutReplies.append(info); });
    return client.get();
}

void PortalScene::scriptProbe(const QByteArray &intranetAddress, const QByteArray &accessServer)
{
    // Queued answers are used once each, in order, before the path's default. The session cookie
    // rides on the first redirect.
    portal.enqueue(PortalPaths::Probe, ScriptedAnswer::redirect(portal.url(PortalPaths::Redirect).toEncoded())
                                  .withHeader("Set-Cookie", SessionCookie));
    portal.enqueue(PortalPaths::Redirect, ScriptedAnswer::redirect(portal.url(PortalPaths::Page).toEncoded()));
    portal.enqueue(PortalPaths::Page, ScriptedAnswer::page(portalPage(intranetAddress, accessServer)));
}

QByteArray PortalScene::portalPage(const QByteArray &intranetAddress, const QByteArray &accessServer)
{
    return WellBehavedPortal::portalPage(intranetAddress, accessServer);
}

QList<RecordedRequest> PortalScene::probeRequests() const
{
    // Only GET requests are kept; requests of any other method are left out.
    QList<RecordedRequest> gets;
    for (const RecordedRequest &request : portal.requests()) {
        if (request.method == "GET")
            gets.append(request);
    }
    return gets;
}
