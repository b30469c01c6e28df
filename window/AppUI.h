#pragma once

#include "Data.h"
#include "RememberedPassword.h"

#include <QDialog>
#include <QPoint>
#include <QScopedPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMouseEvent;
class QSettings;
class Ui_AppUI;

// The login window: a frameless dialog with the login page and the account
// page. It has no title bar, so it is dragged by pressing anywhere on it.
class AppUI : public QDialog
{
    Q_OBJECT

public:
    explicit AppUI(QSettings *settings, QWidget *parent = nullptr);
    ~AppUI() override;

    bool isAutoLoginChecked() const;
    // Sends the window to the tray, or minimizes it to the task list where
    // the desktop has no tray: hidden there, it could not be brought back.
    void hideToTray();
    // Brings the window up, out of the task list too, above the others and
    // with the keyboard's focus: not modal, it is not given the focus by
    // itself where no window manager gives it, and the toolkit shows
    // tooltips for the active window only.
    void bringUp();

    // The slot below would hide the widget's own show(); the tray controller
    // calls that one directly.
    using QDialog::show;

signals:
    void loginClicked(QString userId, QString userPass);
    void logoutClicked();
    void quitClicked();

public slots:
    void showReplyInfo(Data info);
    void showErrorInfo(QString);
    void show(QSystemTrayIcon::ActivationReason);
    void clearErrorInfo(QString);
    void clickLogin();
    void clickLogout();

private slots:
    void resetConfig();
    void checkRememberPasswd();
    void aboutThis();
    void on_autoLogin_clicked(bool checked);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void loadSettings();
    void showPasswordNotKept();

    QScopedPointer<Ui_AppUI> ui;
    QPoint dragOffset;
    QPoint pressGlobalPos;
    QSettings *settings;
    RememberedPassword rememberedPassword;
    // The password field is empty because the remembered password could not
    // be read, and the user has not typed in it since.
    bool passwordUnread = false;
};
