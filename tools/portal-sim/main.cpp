// A well-behaved access portal on loopback, for trying the client out.
//
// It plays the organisation's site as the portal intercepts it (a redirect
// that sets the session cookie, a second redirect, the portal page with the
// two addresses) and the portal's login and logout forms. The login checks
// the session cookie and the account, and decrypts the password with the
// project's test key. One line per request goes to standard output.

#include "PortalSimulator.h"
#include "WellBehavedPortal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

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
