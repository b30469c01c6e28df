#include "QSingleApplication.h"
#include "SystemTrayIcon.h"

int main(int argc, char *argv[])
{
    QSingleApplication app(argc, argv);
    if (!app.isFirstInstance())
        return 0;

    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral("v1.2"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora University"));

    SystemTrayIcon trayIcon;
    trayIcon.setVisible(true);
    return app.exec();
}
