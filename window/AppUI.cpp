#include "AppUI.h"

#include "OstrelConfig.h"
#include "ui_AppUI.h"

#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>

namespace {

// The form holds the two self-service links with "%1" where the host goes:
// the host is a build setting, which the form cannot know.
void fillSelfServiceHost(QLabel *link)
{
    link->setText(link->text().arg(QLatin1String(OstrelConfig::selfServiceHost)));
}

} // namespace

AppUI::AppUI(QSettings *settings, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AppUI)
    , settings(settings)
{
    ui->setupUi(this);
    fillSelfServiceHost(ui->label_9);
    fillSelfServiceHost(ui->label_4);

    // The menu button is kept in the form but never offered.
    ui->b_menu->hide();
    // Replaces every flag: no dialog frame, no title bar, no system buttons.
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowIcon(QIcon(QStringLiteral(":/res/icon.png")));

    auto *menu = new QMenu(this);
    menu->addAction(tr("关于..."), this, &AppUI::aboutThis);
    ui->b_menu->setMenu(menu);

    connect(ui->b_login, &QPushButton::clicked, this, &AppUI::clickLogin);
    connect(ui->b_logout, &QPushButton::clicked, this, &AppUI::clickLogout);
    connect(ui->b_menu, &QToolButton::clicked, this, &AppUI::aboutThis);
    connect(ui->b_trayicon, &QPushButton::clicked, this, &AppUI::hide);
    connect(ui->b_quit, &QPushButton::clicked, this, &AppUI::quitClicked);
    connect(ui->remeberPasswd, &QPushButton::clicked, this, &AppUI::checkRememberPasswd);
    connect(ui->lineEdit_a, &QLineEdit::textEdited, this, &AppUI::clearErrorInfo);
    connect(ui->lineEdit_p, &QLineEdit::textEdited, this, &AppUI::clearErrorInfo);
    connect(ui->b_refresh, &QPushButton::clicked, this, &AppUI::resetConfig);

    loadSettings();
}

AppUI::~AppUI() = default;

bool AppUI::isAutoLoginChecked() const
{
    return ui->autoLogin->isChecked();
}

void AppUI::showReplyInfo(Data info)
{
    Q_UNUSED(info)
}

void AppUI::showErrorInfo(QString)
{
}

// Only a single click on the tray icon brings the window up; the other
// activations are left to the tray icon's own menu.
void AppUI::show(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        QWidget::show();
}

void AppUI::clearErrorInfo(QString)
{
}

void AppUI::clickLogin()
{
}

void AppUI::clickLogout()
{
}

void AppUI::resetConfig()
{
}

void AppUI::checkRememberPasswd()
{
}

void AppUI::aboutThis()
{
}

void AppUI::on_autoLogin_clicked(bool checked)
{
    Q_UNUSED(checked)
}

// Any button drags: the window has no title bar to grab.
void AppUI::mousePressEvent(QMouseEvent *event)
{
    pressGlobalPos = event->globalPos();
    dragOffset = pressGlobalPos - pos();
}

void AppUI::mouseMoveEvent(QMouseEvent *event)
{
    move(event->globalPos() - dragOffset);
}

void AppUI::loadSettings()
{
}
