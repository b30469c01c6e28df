// A well-behaved access portal on loopback, for trying the client out.
//
// It plays the organisation's site as the portal intercepts it (a redirect
// that sets the session cookie, a second redirect, the portal page with the
// two addresses) and the portal's login and logout forms. The login checks
// the session cookie and the account, and decrypts the password with the
// project's test key. One line per request goes to standard output.

#include "PortalSimulator.h"
#include "TestPortalKey.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

constexpr char RedirectPath[] = "/redirect";
constexpr char PagePath[] = "/portalNat444/index.jsp";
constexpr char LoginPath[] = "/portalNat444/AccessServices/login";
constexpr char LogoutPath[] = "/portalNat444/AccessServices/logout";
constexpr char IntranetAddress[] = "10.0.0.7";
constexpr char AccessServer[] = "0a1b2c3d";
constexpr char Realm[] = "%40quor.inter";

QByteArray portalPage()
{
    return QByteArray("<html>\n<head><meta charset=\"utf-8\"><title>Portal</title></head>\n<body>\n"
                      "<form action=\"AccessServices/login\" method=\"post\">\n"
                      "<input type=\"text\" name=\"accountID\"/>\n"
                      "<input type=\"password\" name=\"password\"/>\n"
                      "<input type=\"hidden\" name=\"userIntranetAddress\" value=\"")
           + IntranetAddress + "\"/>\n<input type=\"hidden\" name=\"brasAddress\" value=\"" + AccessServer
           + "\"/>\n</form>\n</body>\n</html>\n";
}

QByteArray formValue(const QByteArray &form, const QByteArray &name)
{
    for (const QByteArray &field : form.split('&')) {
        if (field.startsWith(name + '='))
            return field.mid(name.size() + 1);
    }
    return {};
}

class WellBehavedPortal
{
public:
    WellBehavedPortal(PortalSimulator &portal, QString account, QString password)
        : portal(portal)
        , account(std::move(account))
        , password(std::move(password))
    {
    }

    ScriptedAnswer answer(const RecordedRequest &request)
    {
        if (request.method == "GET" && request.path == "/") {
            session = "JSESSIONID=" + QByteArray::number(QRandomGenerator::global()->generate64(), 16).toUpper();
            return ScriptedAnswer::redirect(portal.url(RedirectPath).toEncoded())
                .withHeader("Set-Cookie", session + "; Path=/");
        }
        if (request.method == "GET" && request.path == RedirectPath)
            return ScriptedAnswer::redirect(portal.url(PagePath).toEncoded());
        if (request.method == "GET" && request.path == PagePath)
            return ScriptedAnswer::page(portalPage());
        if (request.method == "POST" && request.path == LoginPath)
            return login(request);
        if (request.method == "POST" && request.path == LogoutPath)
            return logout();
        return ScriptedAnswer::error(404, "Not Found");
    }

private:
    ScriptedAnswer login(const RecordedRequest &request)
    {
        if (session.isEmpty() || !request.header("Cookie").contains(session))
            return refusal(2, "会话已失效，请重新登录");
        const QByteArray sentAccount = formValue(request.body, "accountID");
        const QByteArray sentPassword =
            QByteArray::fromPercentEncoding(TestPortalKey::decrypt(QString::fromUtf8(formValue(request.body, "password"))));
        if (sentAccount != account.toUtf8() + Realm || sentPassword != password.toUtf8())
            return refusal(1, "账号或密码错误");
        if (loggedIn)
            return ScriptedAnswer::json(R"({"resultCode":11,"resultDescribe":"用户已在线"})");
        loggedIn = true;
        const QByteArray used = QByteArray::number(1024 + QRandomGenerator::global()->bounded(4096)) + ".25";
        return ScriptedAnswer::json(R"({"resultCode":0,"totalflow":"20480","usedflow":")" + used
                                    + R"(","surplusmoney":"30.00"})");
    }

    ScriptedAnswer logout()
    {
        const bool wasLoggedIn = std::exchange(loggedIn, false);
        return ScriptedAnswer::json(wasLoggedIn ? R"({"resultCode":0})" : R"({"resultCode":3})");
    }

    static ScriptedAnswer refusal(int code, const char *describe)
    {
        return ScriptedAnswer::json(R"({"resultCode":)" + QByteArray::number(code) + R"(,"resultDescribe":")"
                                    + describe + "\"}");
    }

    PortalSimulator &portal;
    QString account;
    QString password;
    QByteArray session;
    bool loggedIn = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("portal-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated access portal on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("8080"));
    parser.addOption(portOption);
    parser.addPositionalArgument(QStringLiteral("account"), QStringLiteral("The account that may log in."));
    parser.addPositionalArgument(QStringLiteral("password"), QStringLiteral("Its password."));
    parser.process(app);
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);

    PortalSimulator portal;
    WellBehavedPortal behaviour(portal, parser.positionalArguments().at(0), parser.positionalArguments().at(1));
    portal.setResponder([&behaviour](const RecordedRequest &request) { return behaviour.answer(request); });

    QTextStream out(stdout);
    QObject::connect(&portal, &PortalSimulator::requestReceived, [&out](const RecordedRequest &request) {
        out << request.method << ' ' << request.path << (request.hasQuery ? "?" + request.query : QByteArray())
            << Qt::endl;
    });

    if (!portal.listen(quint16(parser.value(portOption).toUInt()))) {
        QTextStream(stderr) << "portal-sim: cannot listen on 127.0.0.1:" << parser.value(portOption) << Qt::endl;
        return 1;
    }
    out << "portal-sim: listening on " << portal.baseUrl().toString() << Qt::endl;
    return app.exec();
}
