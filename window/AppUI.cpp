#include "AppUI.h"

#include "ElidedText.h"
#include "NotificationArea.h"
#include "OstrelConfig.h"
#include "SettingsKeys.h"
#include "WindowSettingsKeys.h"
#include "ui_AppUI.h"

#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>

#include <optional>

namespace Keys = WindowSettingsKeys;

namespace {

// The form names the empty box ":/res/..."; the window has always named both
// images with a doubled slash, which the resource system reads the same way.
const char TickedBoxImage[] = "://res/checkbox_full.png";
const char EmptyBoxImage[] = "://res/checkbox_empty.png";

// Status-line and button texts that are not translated.
const char EmptyFieldText[] = "账号或者密码不能为空！";
const char LoginRefusedText[] = "其他原因拒绝认证";
const char LogoutAcceptedText[] = "注销成功";
const char RefreshedText[] = "刷新成功";
const char LoginLabel[] = "登录";
const char FormLoginLabel[] = "登陆";
const char LogoutLabel[] = "注销";
const char NoUsageText[] = "null";
const char PasswordNotKeptText[] = "密码未能保存到系统密钥环";
const char PasswordNotReadText[] = "未能从系统密钥环读取记住的密码";

// The form holds the two self-service links with "%1" where the host goes:
// the host is a build setting, which the form cannot know.
void fillSelfServiceHost(QLabel *link)
{
    link->setText(link->text().arg(QLatin1String(OstrelConfig::selfServiceHost)));
}

// Qt 5.15 stops a font from passing down where a style sheet is set above
// the widget that sets it, and the window has one: the widgets below are
// given the font they would inherit, parents first.
void passFontsDown(QWidget *parent)
{
    const QList<QWidget *> children = parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (!child->testAttribute(Qt::WA_SetFont))
            child->setFont(parent->font());
        passFontsDown(child);
    }
}

void showBoxState(QPushButton *box, bool on)
{
    box->setIcon(QIcon(QString::fromLatin1(on ? TickedBoxImage : EmptyBoxImage)));
}

void makeUsable(QPushButton *button, const char *label)
{
    button->setEnabled(true);
    button->setText(QString::fromUtf8(label));
}

// Texts that come from the portal, and the status line, are cut to the room
// that the layout gives them: a long answer must not widen the window.
void fitTextsToLabels(std::initializer_list<QLabel *> labels)
{
    for (QLabel *label : labels)
        new ElidedText(label);
}

void showFitted(QLabel *label, const QString &text)
{
    label->findChild<ElidedText *>(QString(), Qt::FindDirectChildrenOnly)->setText(text);
}

// An empty figure is shown, and remembered, as "null".
QString usageText(const QString &value)
{
    return value.isEmpty() ? QString::fromLatin1(NoUsageText) : value;
}

} // namespace

AppUI::AppUI(QSettings *settings, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AppUI)
    , settings(settings)
    , rememberedPassword(settings)
{
    ui->setupUi(this);
    passFontsDown(ui->stackedWidget);
    fillSelfServiceHost(ui->label_9);
    fillSelfServiceHost(ui->label_4);
    fitTextsToLabels({ui->errorshow, ui->totalflow, ui->usedflow, ui->surplusmoney});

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
    connect(ui->b_trayicon, &QPushButton::clicked, this, &AppUI::hideToTray);
    connect(ui->b_quit, &QPushButton::clicked, this, &AppUI::quitClicked);
    connect(ui->remeberPasswd, &QPushButton::clicked, this, &AppUI::checkRememberPasswd);
    connect(ui->lineEdit_a, &QLineEdit::textEdited, this, &AppUI::clearErrorInfo);
    connect(ui->lineEdit_p, &QLineEdit::textEdited, this, &AppUI::clearErrorInfo);
    connect(ui->lineEdit_p, &QLineEdit::textEdited, this, [this] { passwordUnread = false; });
    connect(ui->b_refresh, &QPushButton::clicked, this, &AppUI::resetConfig);

    loadSettings();
}

AppUI::~AppUI() = default;

bool AppUI::isAutoLoginChecked() const
{
    return ui->autoLogin->isChecked();
}

void AppUI::hideToTray()
{
    if (NotificationArea::exists())
        hide();
    else
        showMinimized();
}

// Showing alone leaves a minimized window minimized.
void AppUI::bringUp()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QWidget::show();
    raise();
    activateWindow();
}

// The branch follows the record's kind alone, whichever button started it.
void AppUI::showReplyInfo(Data info)
{
    if (info.replyType == LoginReplyType) {
        if (isAcceptedReply(info)) {
            showFitted(ui->totalflow, usageText(info.totalflow));
            showFitted(ui->usedflow, usageText(info.usedflow));
            showFitted(ui->surplusmoney, usageText(info.surplusmoney));
            ui->stackedWidget->setCurrentIndex(1);
            settings->setValue(Keys::totalflow, usageText(info.totalflow));
            settings->setValue(Keys::usedflow, usageText(info.usedflow));
            settings->setValue(Keys::surplusmoney, usageText(info.surplusmoney));
            showFitted(ui->errorshow, QString());
        } else {
            showErrorInfo(info.resultDescribe.isEmpty() ? QString::fromUtf8(LoginRefusedText)
                                                        : info.resultDescribe);
        }
        makeUsable(ui->b_login, LoginLabel);
    } else if (info.replyType == LogoutReplyType) {
        if (isAcceptedReply(info)) {
            showErrorInfo(QString::fromUtf8(LogoutAcceptedText));
            if (!ui->remeberPasswd->isChecked()) {
                ui->lineEdit_a->clear();
                ui->lineEdit_p->clear();
            }
            ui->stackedWidget->setCurrentIndex(0);
        } else {
            showErrorInfo(info.resultDescribe);
        }
        makeUsable(ui->b_logout, LogoutLabel);
    }
}

void AppUI::showErrorInfo(QString text)
{
    showFitted(ui->errorshow, text);
}

// Only a single click on the tray icon (or its selection by keyboard) brings
// the window up, from the tray or from the task list where it was minimized;
// a visible window stays where it is.
void AppUI::show(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        bringUp();
}

void AppUI::clearErrorInfo(QString)
{
    showFitted(ui->errorshow, QString());
}

// The button stays busy until a login reply is shown; a failure that brings
// no reply leaves it so until the refresh button.
void AppUI::clickLogin()
{
    const QString userId = ui->lineEdit_a->text();
    if (userId.isEmpty() || ui->lineEdit_p->text().isEmpty()) {
        // A password field that the keyring left empty is no fault of the
        // user's: the start-up login says what went wrong instead.
        const bool keyringLeftItEmpty = !userId.isEmpty() && passwordUnread;
        showErrorInfo(QString::fromUtf8(keyringLeftItEmpty ? PasswordNotReadText : EmptyFieldText));
        return;
    }
    ui->b_login->setEnabled(false);
    ui->b_login->setText(tr("登录ing..."));
    emit loginClicked(userId, ui->lineEdit_p->text());
}

void AppUI::clickLogout()
{
    ui->b_logout->setEnabled(false);
    ui->b_logout->setText(tr("注销ing..."));
    emit logoutClicked();
}

// The way out of a stored login state that the portal no longer shares, and
// of a button left busy by a failure.
void AppUI::resetConfig()
{
    const bool loggedIn = settings->value(PortalSettingsKeys::logstate).toBool()
        && settings->value(PortalSettingsKeys::hascookie).toBool();
    if (loggedIn)
        emit logoutClicked();

    showErrorInfo(QString::fromUtf8(RefreshedText));
    if (ui->stackedWidget->currentIndex() != 0)
        makeUsable(ui->b_logout, LogoutLabel);
    else
        makeUsable(ui->b_login, FormLoginLabel);
}

// Switching the box off keeps the stored account and password: they are read
// only while it is on, and the next switch-on overwrites them, unless the
// password cannot be protected now.
void AppUI::checkRememberPasswd()
{
    const bool remember = ui->remeberPasswd->isChecked();
    showBoxState(ui->remeberPasswd, remember);
    if (remember) {
        settings->setValue(Keys::account, ui->lineEdit_a->text());
        if (!rememberedPassword.remember(ui->lineEdit_p->text()))
            showPasswordNotKept();
    }
    settings->setValue(Keys::checked, remember);
}

// The box stays ticked: the account and the options are remembered all the
// same, and the user may still want the password kept once the keyring
// answers.
void AppUI::showPasswordNotKept()
{
    showErrorInfo(QString::fromUtf8(PasswordNotKeptText));
}

void AppUI::aboutThis()
{
}

void AppUI::on_autoLogin_clicked(bool checked)
{
    showBoxState(ui->autoLogin, checked);
    settings->setValue(Keys::autoLogin, checked);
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

// Setting the boxes from here emits no click, so nothing is written back,
// except a plain password left by an earlier version, which is replaced by
// its protected form whether or not it is remembered (or dropped, when it
// cannot be protected: the status line then says that it is not kept). A
// remembered password that cannot be read now stays stored, and the status
// line says why the field is empty.
void AppUI::loadSettings()
{
    const bool remember = settings->value(Keys::checked, false).toBool();
    ui->remeberPasswd->setChecked(remember);
    if (remember) {
        const QString account = settings->value(Keys::account, QString()).toString();
        const std::optional<QString> password = rememberedPassword.read();
        showBoxState(ui->remeberPasswd, true);
        ui->lineEdit_a->setText(account);
        ui->lineEdit_p->setText(password.value_or(QString()));
        passwordUnread = !password;
    }

    const bool autoLogin = settings->value(Keys::autoLogin, false).toBool();
    ui->autoLogin->setChecked(autoLogin);
    if (autoLogin)
        showBoxState(ui->autoLogin, true);

    showFitted(ui->totalflow, settings->value(Keys::totalflow, QString()).toString());
    showFitted(ui->usedflow, settings->value(Keys::usedflow, QString()).toString());
    showFitted(ui->surplusmoney, settings->value(Keys::surplusmoney, QString()).toString());

    if (!rememberedPassword.replacePlainPassword() && remember)
        showPasswordNotKept();
    if (passwordUnread)
        showErrorInfo(QString::fromUtf8(PasswordNotReadText));
}
