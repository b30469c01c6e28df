#pragma once

#include "Data.h"
#include "PortalEndpoints.h"

#include <QSystemTrayIcon>

class AppUI;
class NetAccess;
class QSettings;
class QTimer;

// The hub of the program: the icon in the notification area, and the owner of
// the settings store, the window, the portal client and the re-login timer.
// It wires them, logs in at start when asked to, logs out and in again 11
// hours after each accepted login, and logs out when the user quits.
class SystemTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT

public:
    // The user's own store and the compiled-in portal.
    explicit SystemTrayIcon(QObject *parent = nullptr);
    // A given store, which the tray controller adopts, and portal.
    SystemTrayIcon(QSettings *settings, const PortalEndpoints &endpoints, QObject *parent = nullptr);
    ~SystemTrayIcon() override;

private slots:
    void timerHandle(Data info);
    void timeoutHandle();
    void quitApp();

private:
    void endOnlyWhereTheUserAsks();
    void loginAtStart();

    QSettings *settings;
    NetAccess *netAccess = nullptr;
    AppUI *appUI = nullptr;
    QTimer *timer = nullptr;
};
