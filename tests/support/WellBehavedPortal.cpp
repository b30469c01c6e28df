/*
 * Answers the simulator's requests from the object's own state: a probe GET creates a random
 * session cookie and redirects, two more GETs reach the portal page, and the login and logout
 * POSTs check and change loggedIn. The constructor captures this in the responder, so the object
 * must outlive every request the simulator answers.
 */
#include "WellBehavedPortal.h"

#include "PortalPaths.h"
#include "TestPortalKey.h"

#include <QRandomGenerator>

namespace {

constexpr char Realm[] = "%40quor.inter";

// Returns the raw, still percent-encoded value of the first field named exactly `name`, or an
// empty array; for example, "accountID=x&password=y" with "password" gives "y".
QByteArray formValue(const QByteArray &form, const QByteArray &name)
{
    for (const QByteArray &field : form.split('&')) {
        if (field.startsWith(name + '='))
            return field.mid(name.size() + 1);
    }
    return {};
}

ScriptedAnswer refusal(int code, const char *describe)
{
    return ScriptedAnswer::json(R"({"resultCode":)" + QByteArray::number(code) + R"(,"resultDescribe":")" + describe
                                + "\"}");
}

} // namespace

WellBehavedPortal::WellBehavedPortal(PortalSimulator &portal, QString account, QString password)
    : portal(portal)
    , account(std::move(account))
    , password(std::move(password))
{
    portal.setResponder([this](const RecordedRequest &request) { return answer(request); });
}

QByteArray WellBehavedPortal::portalPage(const QByteArray &intranetAddress, const QByteArray &accessServer)
{
    return "<html>\n<head><meta charset=\"utf-8\"><title>Portal</title></head>\n<body>\n"
           "<form action=\"AccessServices/login\" method=\"post\">\n"
           "<input type=\"text\" name=\"accountID\"/>\n"
           "<input type=\"hidden\" name=\"userIntranetAddress\" value=\"" + intranetAddress + "\"/>\n"
           "<input type=\"hidden\" name=\"brasAddress\" value=\"" + accessServer + "\"/>\n"
           "</form>\n</body>\n</html>\n";
}

ScriptedAnswer WellBehavedPortal::answer(const RecordedRequest &request)
{
    if (request.method == "GET" && request.path == PortalPaths::Probe) {
        // Each probe starts a new session, so a cookie from an earlier probe no longer passes the
        // login.
        session = "JSESSIONID=" + QByteArray::number(QRandomGenerator::global()->generate64(), 16).toUpper();
        return ScriptedAnswer::redirect(portal.url(PortalPaths::Redirect).toEncoded())
            .withHeader("Set-Cookie", session + "; Path=/");
    }
    if (request.method == "GET" && request.path == PortalPaths::Redirect)
        return ScriptedAnswer::redirect(portal.url(PortalPaths::Page).toEncoded());
    if (request.method == "GET" && request.path == PortalPaths::Page)
        return ScriptedAnswer::page(portalPage(IntranetAddress, AccessServer));
    if (request.method == "POST" && request.path == PortalPaths::Login)
        return login(request);
    if (request.method == "POST" && request.path == PortalPaths::Logout)
        return logout();
    return ScriptedAnswer::error(404, "Not Found");
}

ScriptedAnswer WellBehavedPortal::login(const RecordedRequest &request)
{
    // Without a probe yet, or with a Cookie header that lacks the current session, the login is
    // refused before the credentials are read.
    if (session.isEmpty() || !request.header("Cookie").contains(session))
        return refusal(2, "会话已失效，请重新登录");
    const QByteArray sentAccount = formValue(request.body, "accountID");
    // The password field is first decrypted with the test key, then percent-decoded.
    const QByteArray sentPassword = QByteArray::fromPercentEncoding(
        TestPortalKey::decrypt(QString::fromUtf8(formValue(request.body, "password"))));
    // The account must arrive with Realm appended, and is compared as UTF-8 bytes.
    if (sentAccount != account.toUtf8() + Realm || sentPassword != password.toUtf8())
        return refusal(1, "账号或密码错误");
    // A second login without a logout is refused with code 11, and the first login stays in place.
    if (loggedIn)
        return refusal(11, "用户已在线");
    loggedIn = true;
    // The used flow is random, from 1024.25 to 5119.25.
    const QByteArray used = QByteArray::number(1024 + QRandomGenerator::global()->bounded(4096)) + ".25";
    return ScriptedAnswer::json(R"({"resultCode":0,"totalflow":"20480","usedflow":")" + used
                                + R"(","surplusmoney":"30.00"})");
}

ScriptedAnswer WellBehavedPortal::logout()
{
    // Logout checks no cookie; it answers code 0 only when a login was active, otherwise 3, and
    // leaves the portal logged out either way.
    const bool wasLoggedIn = std::exchange(loggedIn, false);
    return ScriptedAnswer::json(wasLoggedIn ? R"({"resultCode":0})" : R"({"resultCode":3})");
}
