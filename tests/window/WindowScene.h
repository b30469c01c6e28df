#pragma once

#include "AppUI.h"
#include "PortalScene.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>

#include <memory>

// A login window and a portal client on the simulated portal, wired as the
// tray controller wires them: the window's two actions reach the client, and
// both of the client's replies come back to the window.
class WindowScene : public PortalScene
{
public:
    explicit WindowScene(const QVariantHash &stored = {})
        : PortalScene(stored)
    {
        window = std::make_unique<AppUI>(settings.store());
        NetAccess *netAccess = startClient();
        QObject::connect(window.get(), &AppUI::loginClicked, netAccess, &NetAccess::login);
        QObject::connect(window.get(), &AppUI::logoutClicked, netAccess, &NetAccess::logout);
        QObject::connect(netAccess, &NetAccess::replyLogin, window.get(), &AppUI::showReplyInfo);
        QObject::connect(netAccess, &NetAccess::replyLogout, window.get(), &AppUI::showReplyInfo);
    }

    template<typename T = QWidget>
    T *child(const char *name) const
    {
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }

    QString status() const { return child<QLabel>("errorshow")->text(); }
    int page() const { return child<QStackedWidget>("stackedWidget")->currentIndex(); }

    std::unique_ptr<AppUI> window;
};
