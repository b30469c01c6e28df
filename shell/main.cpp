/*
 * Starts the program: a launch that is not the first instance ends at once with 0; otherwise it
 * names the application, shows the tray icon and runs the event loop until quit.
 */
#include "ProgramNames.h"
#include "QSingleApplication.h"
#include "SystemTrayIcon.h"

int main(int argc, char *argv[])
{
    QSingleApplication app(argc, argv);
    if (!app.isFirstInstance())
        return 0;

    QCoreApplication::setApplicationName(QString::fromLatin1(ProgramNames::application));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramNames::version));
    QCoreApplication::setOrganizationName(QString::fromLatin1(ProgramNames::organisation));
    QGuiApplication::setDesktopFileName(QStringLiteral(OSTREL_DESKTOP_ID));

    SystemTrayIcon trayIcon;
    trayIcon.setVisible(true);
    return app.exec();
}
