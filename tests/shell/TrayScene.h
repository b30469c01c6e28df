#pragma once

#include "AppUI.h"
#include "ErrorBoxWatcher.h"
#include "OstrelConfig.h"
#include "PortalPaths.h"
#include "PortalScene.h"
#include "PortalSimulator.h"
#include "SystemTrayIcon.h"
#include "TemporarySettings.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>

// The scene of a tray controller test: a simulated portal, a private store
// with what the last run left, and the tray controller built on them as the
// program builds it at start (start-up login included).
class TrayScene
{
public:
    explicit TrayScene(const QVariantHash &stored)
        : settings(stored)
    {
        portal.listen();
    }

    SystemTrayIcon *start(PortalEndpoints endpoints = {})
    {
        if (endpoints.portalBase.isEmpty())
            endpoints = PortalScene::endpointsFor(portal);
        tray = std::make_unique<SystemTrayIcon>(new QSettings(settings.fileName(), QSettings::IniFormat),
                                                endpoints);
        return tray.get();
    }

    AppUI *window() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *appUI = qobject_cast<AppUI *>(widget))
                return appUI;
        }
        return nullptr;
    }

    template<typename Widget>
    Widget *widget(const char *name) const
    {
        return window()->findChild<Widget *>(QLatin1String(name));
    }

    QString statusLine() const { return widget<QLabel>("errorshow")->text(); }
    QTimer *reloginTimer() const { return tray->findChild<QTimer *>(); }
    QSettings *store() const { return tray->findChild<QSettings *>(); }

    PortalSimulator portal;
    TemporarySettings settings;
    ErrorBoxWatcher errorBoxes;
    std::unique_ptr<SystemTrayIcon> tray;
};
