#pragma once

#include "PortalSimulator.h"

#include <QString>

// A portal that behaves as the real one does: the probe site answers with a
// redirect that sets the session cookie, a second redirect and the portal
// page; the login checks the session cookie, the account and the password
// (decrypted with the test key); the logout accepts. Installs itself as the
// simulator's responder.
class WellBehavedPortal
{
public:
    static constexpr char IntranetAddress[] = "10.0.0.7";
    static constexpr char AccessServer[] = "0a1b2c3d";

    WellBehavedPortal(PortalSimulator &portal, QString account, QString password);

    // The page whose last two "input" elements carry the two addresses.
    static QByteArray portalPage(const QByteArray &intranetAddress, const QByteArray &accessServer);

    bool isLoggedIn() const { return loggedIn; }

private:
    ScriptedAnswer answer(const RecordedRequest &request);
    ScriptedAnswer login(const RecordedRequest &request);
    ScriptedAnswer logout();

    PortalSimulator &portal;
    QString account;
    QString password;
    QByteArray session;
    bool loggedIn = false;
};
