#include "SystemTrayIcon.h"

#include "AppUI.h"
#include "NetAccess.h"
#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QSettings>
#include <QTimer>

namespace {

constexpr int ReloginIntervalMs = 11 * 60 * 60 * 1000;
constexpr char TrayIconPath[] = ":/res/icon.png";
constexpr char TrayToolTip[] = "Ostrel v2.0";

QSettings *userSettings()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                         QCoreApplication::applicationName());
}

// The store holds the portal's session cookie and the protected password:
// only its owner may read it. What the owner may do is the owner's choice: a
// store made read-only stays so.
void keepPrivate(const QSettings &settings)
{
    if (settings.format() != QSettings::NativeFormat && settings.format() != QSettings::IniFormat)
        return;
    const QFileInfo store(settings.fileName());
    QDir().mkpath(store.absolutePath());
    QFile file(store.absoluteFilePath());
    if (!file.exists())
        file.open(QIODevice::WriteOnly);
    constexpr QFileDevice::Permissions ownerPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner;
    constexpr QFileDevice::Permissions othersPermissions = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions permissions = file.permissions();
    if (permissions & othersPermissions)
        file.setPermissions(permissions & ownerPermissions);
}

} // namespace

SystemTrayIcon::SystemTrayIcon(QObject *parent)
    : SystemTrayIcon(userSettings(), PortalEndpoints::compiledIn(), parent)
{
}

SystemTrayIcon::SystemTrayIcon(QSettings *settings, const PortalEndpoints &endpoints, QObject *parent)
    : QSystemTrayIcon(parent)
    , settings(settings)
{
    settings->setParent(this);
    keepPrivate(*settings);
    appUI = new AppUI(settings, nullptr);
    netAccess = new NetAccess(settings, endpoints, this);
    timer = new QTimer(this);
    timer->setInterval(ReloginIntervalMs);
    timer->setSingleShot(false);
    setIcon(QIcon(QString::fromLatin1(TrayIconPath)));
    setToolTip(QString::fromLatin1(TrayToolTip));

    // Every object lives in this thread: each signal reaches its slots at
    // once, in this order, so a reply is shown before the timer hears of it.
    connect(appUI, SIGNAL(quitClicked()), this, SLOT(quitApp()));
    connect(appUI, SIGNAL(loginClicked(QString,QString)), netAccess, SLOT(login(QString,QString)));
    connect(appUI, SIGNAL(logoutClicked()), netAccess, SLOT(logout()));
    connect(netAccess, SIGNAL(replyLogin(Data)), appUI, SLOT(showReplyInfo(Data)));
    connect(netAccess, SIGNAL(replyLogin(Data)), this, SLOT(timerHandle(Data)));
    connect(netAccess, SIGNAL(replyLogout(Data)), appUI, SLOT(showReplyInfo(Data)));
    connect(netAccess, SIGNAL(replyLogout(Data)), this, SLOT(timerHandle(Data)));
    connect(this, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), appUI,
            SLOT(show(QSystemTrayIcon::ActivationReason)));
    connect(timer, SIGNAL(timeout()), this, SLOT(timeoutHandle()));
    endOnlyWhereTheUserAsks();

    loginAtStart();
}

SystemTrayIcon::~SystemTrayIcon()
{
    delete appUI;
}

// The close button ends the program through quitApp, with a logout; Escape and
// the platform's close request reject the window, which ends it without one.
// Closing a box, such as an "Error" box while the window is in the tray, is
// no request to end a program that keeps the computer online.
void SystemTrayIcon::endOnlyWhereTheUserAsks()
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(appUI, &QDialog::rejected, this, &QCoreApplication::quit);
}

// Logs in when the user asked for it and the last run did not end logged in;
// the window shows unless that login succeeded, and then it goes where its
// hide button sends it: to the tray, or to the task list where there is none.
void SystemTrayIcon::loginAtStart()
{
    const bool loggedInLastRun = settings->value(PortalSettingsKeys::logstate, false).toBool();
    if (!loggedInLastRun && appUI->isAutoLoginChecked()) {
        appUI->clickLogin();
        if (netAccess->isLoggedIn()) {
            appUI->hideToTray();
            return;
        }
    }
    appUI->bringUp();
}

void SystemTrayIcon::timerHandle(Data info)
{
    if (!isAcceptedReply(info))
        return;
    if (info.replyType == LoginReplyType)
        timer->start(); // from the full interval again
    else
        timer->stop();
}

void SystemTrayIcon::timeoutHandle()
{
    netAccess->logout();
    // After a refused or failed logout the client is still logged in and
    // would read the login's answer as a logout's; the timer runs on and
    // the next timeout tries again.
    if (!netAccess->isLoggedIn())
        appUI->clickLogin();
}

void SystemTrayIcon::quitApp()
{
    if (netAccess->isLoggedIn())
        netAccess->logout();
    QCoreApplication::quit();
}
