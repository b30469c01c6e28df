#include "QSingleApplication.h"
#include "SystemTrayIcon.h"

#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Whatever the program creates, the settings store above all, is its
    // user's alone.
    umask(S_IRWXG | S_IRWXO);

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
