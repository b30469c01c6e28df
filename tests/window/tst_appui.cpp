// The login window as an object: how it starts, how the tray shows it, how
// it is dragged, and what its keys and title buttons do.
#include "AppUI.h"
#include "NotificationArea.h"
#include "TemporarySettings.h"
#include "WindowState.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// What the user finds of the window, told apart also when it has the
// keyboard: "active".
QString stateOrActive(const QWidget *window)
{
    const QString state = windowState(window);
    // Only a "shown" window that has the keyboard becomes "active"; "hidden", "minimized" and
    // every other state pass through as windowState gives them.
    return state == QLatin1String("shown") && window->isActiveWindow() ? QStringLiteral("active") : state;
}

} // namespace

// init builds a fresh settings store and window before each test and cleanup drops them after, so
// no test sees another's settings, position or notification-area override.
class TestAppUI : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void signalsAndSlots_data();
    void signalsAndSlots();
    void trayActivation_data();
    void trayActivation();
    void minimizedWindowLeavesOtherWindowsTheClicks();
    void trayClickLeavesVisibleWindowInPlace();
    void drag_data();
    void drag();
    void leftDragOnButtonKeepsWindowInPlace();
    void enterClicksDefaultButton_data();
    void enterClicksDefaultButton();
    void escapeAndCloseReject_data();
    void escapeAndCloseReject();
    void trayButtonHidesWindow_data();
    void trayButtonHidesWindow();
    void quitButtonAsksToQuit();

private:
    template<typename T>
    T *child(const char *name) const
    {
        // findChild searches all descendants by object name; a missing widget trips the assertion
        // in debug builds instead of crashing later on a null pointer.
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    void showAndActivate();

    QScopedPointer<TemporarySettings> store;
    QScopedPointer<AppUI> window;
};

void TestAppUI::init()
{
    store.reset(new TemporarySettings);
    window.reset(new AppUI(store->store()));
}

void TestAppUI::cleanup()
{
    // The window goes before the store because it was built on the store's settings.
    window.reset();
    store.reset();
    // Clears the forced notification area that trayButtonHidesWindow may set, so the next test
    // sees the platform's answer again.
    NotificationArea::assumeForTesting(std::nullopt);
}

void TestAppUI::showAndActivate()
{
    // Qualified because AppUI's own show(reason) hides QWidget's show() by name.
    window->QWidget::show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.data()));
}

void TestAppUI::startState()
{
    QVERIFY(!window->isVisible());
    QCOMPARE(window->objectName(), QStringLiteral("AppUI"));

    // Frameless replaces the dialog's type and title-bar hints altogether.
    QCOMPARE(window->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    // The null check keeps the comparison from passing on two null images when the resource is
    // missing.
    const QImage icon = QIcon(QStringLiteral(":/res/icon.png")).pixmap(32, 32).toImage();
    QVERIFY(!icon.isNull());
    QCOMPARE(window->windowIcon().pixmap(32, 32).toImage(), icon);

    auto *stack = child<QStackedWidget>("stackedWidget");
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(stack->currentWidget(), child<QWidget>("page"));

    QVERIFY(!child<QPushButton>("autoLogin")->isChecked());
    QVERIFY(!child<QPushButton>("remeberPasswd")->isChecked());
    QVERIFY(!window->isAutoLoginChecked());
    for (const char *label : {"errorshow", "totalflow", "usedflow", "surplusmoney"})
        QVERIFY2(child<QLabel>(label)->text().isEmpty(), label);

    // The menu button starts hidden but already carries its menu, with exactly one entry.
    auto *menuButton = child<QToolButton>("b_menu");
    QVERIFY(menuButton->isHidden());
    QVERIFY(menuButton->menu());
    const QList<QAction *> entries = menuButton->menu()->actions();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()->text(), QString::fromUtf8("关于..."));

    // Nothing else in the form starts hidden or disabled; the account page
    // is merely not the current one.
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // Menus and Qt's internal "qt_" widgets are skipped, and page_2 is excused only from the
        // hidden check because a stacked widget hides every page but the current one.
        if (widget == menuButton || qobject_cast<QMenu *>(widget)
            || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        if (widget != child<QWidget>("page_2"))
            QVERIFY2(!widget->isHidden(), qPrintable(widget->objectName()));
    }
}

// The tray controller and the portal client connect by these signatures, so
// the meta-object keeps them, in this order and with these access levels.
void TestAppUI::signalsAndSlots_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("access");

    const struct Row {
        const char *signature;
        QMetaMethod::MethodType kind;
        QMetaMethod::Access access;
    } rows[] = {
        {"loginClicked(QString,QString)", QMetaMethod::Signal, QMetaMethod::Public},
        {"logoutClicked()", QMetaMethod::Signal, QMetaMethod::Public},
        {"quitClicked()", QMetaMethod::Signal, QMetaMethod::Public},
        {"showReplyInfo(Data)", QMetaMethod::Slot, QMetaMethod::Public},
        {"showErrorInfo(QString)", QMetaMethod::Slot, QMetaMethod::Public},
        {"show(QSystemTrayIcon::ActivationReason)", QMetaMethod::Slot, QMetaMethod::Public},
        {"clearErrorInfo(QString)", QMetaMethod::Slot, QMetaMethod::Public},
        {"clickLogin()", QMetaMethod::Slot, QMetaMethod::Public},
        {"clickLogout()", QMetaMethod::Slot, QMetaMethod::Public},
        {"resetConfig()", QMetaMethod::Slot, QMetaMethod::Private},
        {"checkRememberPasswd()", QMetaMethod::Slot, QMetaMethod::Private},
        {"aboutThis()", QMetaMethod::Slot, QMetaMethod::Private},
        {"on_autoLogin_clicked(bool)", QMetaMethod::Slot, QMetaMethod::Private},
    };
    // Row k holds index k, so the rows must stay in the order the class declares its methods.
    int index = 0;
    for (const Row &row : rows)
        QTest::newRow(row.signature) << index++ << int(row.kind) << int(row.access);
}

void TestAppUI::signalsAndSlots()
{
    QFETCH(int, index);
    QFETCH(int, kind);
    QFETCH(int, access);

    const QMetaObject *meta = window->metaObject();
    // methodCount minus methodOffset counts AppUI's own methods only, not QDialog's; adding or
    // reordering any signal or slot changes this count or shifts the indices.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 13);
    const QMetaMethod method = meta->method(meta->methodOffset() + index);
    // The row's data tag is the expected signature, so each row names the method it checks.
    QCOMPARE(method.methodSignature(), QByteArray(QTest::currentDataTag()));
    QCOMPARE(int(method.methodType()), kind);
    QCOMPARE(int(method.access()), access);
}

void TestAppUI::trayActivation_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("after");

    const struct Reason {
        const char *name;
        QSystemTrayIcon::ActivationReason reason;
        bool bringsUp;
    } reasons[] = {
        {"single click", QSystemTrayIcon::Trigger, true},
        {"unknown", QSystemTrayIcon::Unknown, false},
        {"context menu", QSystemTrayIcon::Context, false},
        {"double click", QSystemTrayIcon::DoubleClick, false},
        {"middle click", QSystemTrayIcon::MiddleClick, false},
    };
    // In the tray, or minimized by the user or by a start with no
    // notification area yet.
    for (const char *before : {"hidden", "minimized"}) {
        for (const Reason &reason : reasons) {
            // Two starting states times five reasons make ten rows; only a single click expects
            // "active", every other reason expects the state unchanged, as in "minimized, double
            // click" expecting "minimized".
            QTest::addRow("%s, %s", before, reason.name)
                << before << int(reason.reason) << (reason.bringsUp ? "active" : before);
        }
    }
}

void TestAppUI::trayActivation()
{
    QFETCH(QString, before);
    QFETCH(int, reason);
    QFETCH(QString, after);

    // Hidden is the state init leaves; a minimized window has to be shown before it can be
    // minimized.
    if (before == QLatin1String("minimized")) {
        showAndActivate();
        window->showMinimized();
    }
    QCOMPARE(stateOrActive(window.data()), before);

    QSystemTrayIcon tray;
    // QOverload picks the show(ActivationReason) slot among AppUI's show overloads.
    connect(&tray, &QSystemTrayIcon::activated, window.data(),
            QOverload<QSystemTrayIcon::ActivationReason>::of(&AppUI::show));
    emit tray.activated(QSystemTrayIcon::ActivationReason(reason));

    // Showing and activating pass through the window system, so the state is polled until it
    // matches or the timeout ends.
    QTRY_COMPARE(stateOrActive(window.data()), after);
}

// On X11 the tray icon is a window of the program's own, as the stand-in
// here: a minimized window must not keep the user's clicks from it.
void TestAppUI::minimizedWindowLeavesOtherWindowsTheClicks()
{
    showAndActivate();
    window->showMinimized();
    QVERIFY(window->isMinimized());
    QPushButton trayIcon(QStringLiteral("tray icon"));
    trayIcon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&trayIcon));
    QSignalSpy clicked(&trayIcon, &QPushButton::clicked);

    // Through the window system, as a real click comes.
    QTest::mouseClick(trayIcon.windowHandle(), Qt::LeftButton, Qt::NoModifier, trayIcon.rect().center());

    QCOMPARE(clicked.count(), 1);
}

void TestAppUI::trayClickLeavesVisibleWindowInPlace()
{
    window->move(400, 250);
    window->show(QSystemTrayIcon::Trigger);
    QVERIFY(window->isVisible());
    const QPoint position = window->pos();
    // Another window of the desktop has the keyboard now.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!window->isActiveWindow());

    // A second single click must raise and activate the visible but inactive window without moving
    // it.
    window->show(QSystemTrayIcon::Trigger);

    QTRY_VERIFY(window->isActiveWindow());
    QCOMPARE(window->pos(), position);
}

void TestAppUI::drag_data()
{
    QTest::addColumn<int>("buttonValue");
    QTest::addColumn<QByteArray>("grabbed");

    QTest::newRow("left on the status line") << int(Qt::LeftButton) << QByteArray("errorshow");
    QTest::newRow("right on the status line") << int(Qt::RightButton) << QByteArray("errorshow");
    QTest::newRow("left on the background") << int(Qt::LeftButton) << QByteArray("AppUI");
    // A right drag moves the window even from a button; a left drag on a button is covered by
    // leftDragOnButtonKeepsWindowInPlace.
    QTest::newRow("right on a button") << int(Qt::RightButton) << QByteArray("b_refresh");
}

// The window is moved by as much as the mouse moved since the press.
void TestAppUI::drag()
{
    QFETCH(int, buttonValue);
    const auto button = Qt::MouseButton(buttonValue);
    QFETCH(QByteArray, grabbed);

    window->move(400, 250);
    QCOMPARE(window->pos(), QPoint(400, 250));
    QWidget *target = grabbed == "AppUI" ? window.data() : child<QWidget>(grabbed.constData());

    const QPoint pressAt(500, 300);
    // Events are sent straight to the target with local positions mapped from the global ones, so
    // no real pointer is needed.
    QMouseEvent press(QEvent::MouseButtonPress, target->mapFromGlobal(pressAt), pressAt, button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    const QPoint moveTo(520, 310);
    // A move event has no button of its own; the held button appears only among the pressed
    // buttons.
    QMouseEvent move(QEvent::MouseMove, target->mapFromGlobal(moveTo), moveTo, Qt::NoButton, button,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &move);

    // The mouse moved from (500, 300) to (520, 310), by (20, 10), so the window goes from (400,
    // 250) to (420, 260).
    QCOMPARE(window->pos(), QPoint(420, 260));
}

void TestAppUI::leftDragOnButtonKeepsWindowInPlace()
{
    window->move(400, 250);
    auto *button = child<QPushButton>("b_login");
    const QPoint pressAt = button->mapToGlobal(QPoint(5, 5));
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), pressAt, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    // The same drag of (20, 10) as in drag(), but with the left button on a push button, which
    // must leave the window where it was.
    QMouseEvent move(QEvent::MouseMove, QPoint(25, 15), pressAt + QPoint(20, 10), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &move);

    QCOMPARE(window->pos(), QPoint(400, 250));
}

void TestAppUI::enterClicksDefaultButton_data()
{
    QTest::addColumn<QByteArray>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("clicked");

    QTest::newRow("Return in the password") << QByteArray("lineEdit_p") << int(Qt::Key_Return)
                                            << QByteArray("b_refresh");
    QTest::newRow("Enter in the password") << QByteArray("lineEdit_p") << int(Qt::Key_Enter)
                                           << QByteArray("b_refresh");
    QTest::newRow("Return in the account") << QByteArray("lineEdit_a") << int(Qt::Key_Return)
                                           << QByteArray("b_refresh");
    // An auto-default button is the default while it has the focus.
    QTest::newRow("Return on the login button") << QByteArray("b_login") << int(Qt::Key_Return)
                                                << QByteArray("b_login");
}

// The dialog makes the first auto-default button its default when it is
// first shown: that is the refresh button, not the login button.
void TestAppUI::enterClicksDefaultButton()
{
    QFETCH(QByteArray, focus);
    QFETCH(int, key);
    QFETCH(QByteArray, clicked);

    showAndActivate();
    auto *focusWidget = child<QWidget>(focus.constData());
    // Focus may arrive only after the window system has activated the window, so it is polled.
    focusWidget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(focusWidget->hasFocus());
    // Only line edits get the text typed before the key.
    if (auto *edit = qobject_cast<QLineEdit *>(focusWidget))
        QTest::keyClicks(edit, QStringLiteral("user"));

    QSignalSpy refreshClicked(child<QPushButton>("b_refresh"), SIGNAL(clicked()));
    QSignalSpy loginClicked(child<QPushButton>("b_login"), SIGNAL(clicked()));
    QTest::keyClick(focusWidget, Qt::Key(key));

    // Exactly one of the two buttons must have been clicked, and only once.
    QCOMPARE(refreshClicked.count(), clicked == "b_refresh" ? 1 : 0);
    QCOMPARE(loginClicked.count(), clicked == "b_login" ? 1 : 0);
    QVERIFY(window->isVisible());
}

void TestAppUI::escapeAndCloseReject_data()
{
    QTest::addColumn<bool>("escape");

    QTest::newRow("Escape in the account field") << true;
    QTest::newRow("close request") << false;
}

// Both end in the dialog's reject: the window goes, and nothing asks the tray
// controller to log out.
void TestAppUI::escapeAndCloseReject()
{
    QFETCH(bool, escape);

    // Spies are made before the window shows, so any signal sent while showing is counted too.
    QSignalSpy rejected(window.data(), &QDialog::rejected);
    QSignalSpy quit(window.data(), &AppUI::quitClicked);
    showAndActivate();
    if (escape) {
        auto *account = child<QLineEdit>("lineEdit_a");
        account->setFocus();
        QTRY_VERIFY(account->hasFocus());
        QTest::keyClick(account, Qt::Key_Escape);
    } else {
        // close() returns true only when the window accepted the close request.
        QVERIFY(window->close());
    }

    QVERIFY(!window->isVisible());
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(window->result(), int(QDialog::Rejected));
    // quitClicked must not fire, so rejecting the dialog never asks the tray controller to quit.
    QCOMPARE(quit.count(), 0);
}

void TestAppUI::trayButtonHidesWindow_data()
{
    QTest::addColumn<bool>("notificationArea");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("minimized");

    QTest::newRow("to the tray") << true << false << false;
    // Hidden, it could never come back: the task list keeps it instead.
    QTest::newRow("no notification area") << false << true << true;
}

void TestAppUI::trayButtonHidesWindow()
{
    QFETCH(bool, notificationArea);
    QFETCH(bool, visible);
    QFETCH(bool, minimized);

    // The offscreen desktop has none of its own.
    QVERIFY(!NotificationArea::exists());
    if (notificationArea)
        NotificationArea::assumeForTesting(true);
    QSignalSpy quit(window.data(), &AppUI::quitClicked);
    showAndActivate();
    QVERIFY(!window->isMinimized());

    // Clicking the tray button either hides the window or, with no notification area, minimizes it
    // while it stays visible.
    QTest::mouseClick(child<QPushButton>("b_trayicon"), Qt::LeftButton);

    QCOMPARE(window->isVisible(), visible);
    QCOMPARE(window->isMinimized(), minimized);
    QCOMPARE(quit.count(), 0);
}

// The close button only asks; the tray controller logs out and quits.
void TestAppUI::quitButtonAsksToQuit()
{
    QSignalSpy quit(window.data(), &AppUI::quitClicked);
    showAndActivate();
    QTest::mouseClick(child<QPushButton>("b_quit"), Qt::LeftButton);
    QCOMPARE(quit.count(), 1);
    // The window stays visible after the click, since closing it is left to whoever handles
    // quitClicked.
    QVERIFY(window->isVisible());
}

// QTEST_MAIN creates the application and runs every private slot as a test; the moc include is
// needed because TestAppUI is declared in this .cpp file.
QTEST_MAIN(TestAppUI)
#include "tst_appui.moc"
