// The login window's form as the user meets it: which widgets stand where,
// what they say, and how they look.
#include "AppUI.h"
#include "OstrelConfig.h"
#include "TemporarySettings.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Compared character for character against styleSheet(), so spacing and punctuation here must
// match the form exactly; the gradient's only stop is fully transparent black.
const QString transparent = QStringLiteral(
    "background-color: qlineargradient(spread:pad, x1:1, y1:1, x2:1, y2:1, stop:1 rgba(0, 0, 0, 0));");
// Like the string above, but the gradient runs from x1:0 to x2:1 and its single stop is white with
// alpha 0.
const QString transparentWhite = QStringLiteral(
    "background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(255, 255, 255, 0));");

// Where an object sits: its parent object, and the layout or stack that
// places it with its position there.
struct Placement
{
    // Object name of the parent; stays empty when the object has no parent.
    QString parent;
    // Object name of the layout or stacked widget that places the object; stays empty when nothing
    // places it.
    QString container;
    // "installed" for a layout set on a widget, a 1-based item number in a box layout or in an
    // enclosing layout, "index N" (zero-based) in a stack, or "row,column span RxC" in a grid.
    QString position;
};

// Layouts are placed by their parent: a layout nested with addLayout has the enclosing layout as
// parent, while a top layout hangs off its widget. Widgets are looked up first in a parent stack,
// then in every layout of the window; a widget found in none keeps an empty container and
// position.
Placement placementOf(QObject *object, QWidget *window)
{
    Placement placement;
    placement.parent = object->parent() ? object->parent()->objectName() : QString();

    if (auto *layout = qobject_cast<QLayout *>(object)) {
        // A nested layout's QObject parent is the layout that took it, so a layout parent means
        // nesting rather than installation.
        if (auto *enclosing = qobject_cast<QLayout *>(layout->parent())) {
            placement.container = enclosing->objectName();
            for (int i = 0; i < enclosing->count(); ++i) {
                // Items are matched by identity, and i + 1 makes the number 1-based:
                // horizontalLayout_6, the first item of verticalLayout_4, yields "1".
                if (enclosing->itemAt(i)->layout() == layout)
                    placement.position = QString::number(i + 1);
            }
        } else {
            // Only a layout whose parent is not a layout reaches here, and it needs a parent
            // widget to be named after.
            placement.container = layout->parentWidget()->objectName();
            placement.position = QStringLiteral("installed");
        }
        return placement;
    }

    // Anything that is not a layout is treated as a widget from here on.
    auto *widget = qobject_cast<QWidget *>(object);
    // Checked before the layout scan and returned from early, because the stack keeps its pages in
    // its own internal layout, which the scan below would otherwise also find and report with a
    // 1-based number.
    if (auto *stack = qobject_cast<QStackedWidget *>(widget->parentWidget());
        stack && stack->indexOf(widget) >= 0) {
        placement.container = stack->objectName();
        // Zero-based, as QStackedWidget counts: page gives "index 0", page_2 "index 1".
        placement.position = QStringLiteral("index %1").arg(stack->indexOf(widget));
        return placement;
    }
    // findChildren searches recursively, so layouts nested anywhere in the window are scanned, not
    // only the top one.
    const QList<QLayout *> layouts = window->findChildren<QLayout *>();
    for (QLayout *layout : layouts) {
        const int index = layout->indexOf(widget);
        if (index < 0)
            continue;
        placement.container = layout->objectName();
        // getItemPosition takes the item index and reports zero-based row and column; autoLogin at
        // row 1, column 1 with no spanning gives "1,1 span 1x1".
        if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            placement.position = QStringLiteral("%1,%2 span %3x%4").arg(row).arg(column).arg(rowSpan).arg(columnSpan);
        } else {
            // Box layouts report the 1-based item number, the same numbering used for nested
            // layouts above.
            placement.position = QString::number(index + 1);
        }
    }
    return placement;
}

// Builds the exact HTML the link labels carry; the path is appended straight after the host, so it
// must start with "/", and the caption is decoded as UTF-8.
QString link(const char *path, const char *caption)
{
    return QStringLiteral("<html><head/><body><p align=\"center\"><a href=\"http://")
        + QLatin1String(OstrelConfig::selfServiceHost) + QLatin1String(path)
        + QStringLiteral("\"><span style=\" font-size:14pt; text-decoration: underline; color:#0000ff;\">")
        + QString::fromUtf8(caption) + QStringLiteral("</span></a></p></body></html>");
}

} // namespace

// Data-driven checks of the form against a single window that no case modifies; only
// inheritedFonts builds and shows a window of its own.
class TestAppUIForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void tree_data();
    void tree();
    void creationOrder();
    void texts_data();
    void texts();
    void styleSheets_data();
    void styleSheets();
    void fonts_data();
    void fonts();
    void inheritedFonts_data();
    void inheritedFonts();
    void properties_data();
    void properties();
    void images();

private:
    // Maps an object name to the object under test, including the window itself; returns null when
    // nothing has that name, which callers turn into a failed row.
    QObject *object(const QString &name) const;

    // The settings handed to the window; created before it and released after it.
    QScopedPointer<TemporarySettings> store;
    QScopedPointer<AppUI> window;
};

// Every case only reads the form, so one window serves them all.
void TestAppUIForm::initTestCase()
{
    // The store must exist first because the window is constructed from store->store().
    store.reset(new TemporarySettings);
    window.reset(new AppUI(store->store()));
}

void TestAppUIForm::cleanupTestCase()
{
    // The window is destroyed before the store it was built from, so the window never outlives the
    // settings object it was handed.
    window.reset();
    store.reset();
}

QObject *TestAppUIForm::object(const QString &name) const
{
    // findChild searches only descendants, so the window's own name is handled here.
    if (name == QLatin1String("AppUI"))
        return window.data();
    return window->findChild<QObject *>(name);
}

// The data tag is the object name itself: tree() looks the object up with currentDataTag(), so
// tags must be exact and unique.
void TestAppUIForm::tree_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("position");

    // Each row gives tag, class name, parent, container and position, in the column order declared
    // above.
    const struct Row {
        const char *name, *className, *parent, *container, *position;
    } rows[] = {
        {"verticalLayout_4", "QVBoxLayout", "AppUI", "AppUI", "installed"},
        {"horizontalLayout_6", "QHBoxLayout", "verticalLayout_4", "verticalLayout_4", "1"},
        {"appName", "QLabel", "AppUI", "horizontalLayout_6", "1"},
        {"b_menu", "QToolButton", "AppUI", "horizontalLayout_6", "2"},
        {"b_refresh", "QPushButton", "AppUI", "horizontalLayout_6", "3"},
        {"b_trayicon", "QPushButton", "AppUI", "horizontalLayout_6", "4"},
        {"b_quit", "QPushButton", "AppUI", "horizontalLayout_6", "5"},
        {"errorshow", "QLabel", "AppUI", "verticalLayout_4", "2"},
        {"stackedWidget", "QStackedWidget", "AppUI", "verticalLayout_4", "3"},
        {"page", "QWidget", "stackedWidget", "stackedWidget", "index 0"},
        {"verticalLayout_3", "QVBoxLayout", "page", "page", "installed"},
        {"horizontalLayout_4", "QHBoxLayout", "verticalLayout_3", "verticalLayout_3", "1"},
        {"logo", "QLabel", "page", "horizontalLayout_4", "1"},
        {"demo", "QLabel", "page", "horizontalLayout_4", "2"},
        {"verticalLayout", "QVBoxLayout", "verticalLayout_3", "verticalLayout_3", "2"},
        {"lineEdit_a", "QLineEdit", "page", "verticalLayout", "1"},
        {"lineEdit_p", "QLineEdit", "page", "verticalLayout", "2"},
        {"gridLayout_3", "QGridLayout", "verticalLayout_3", "verticalLayout_3", "3"},
        {"autoLogin", "QPushButton", "page", "gridLayout_3", "1,1 span 1x1"},
        {"remeberPasswd", "QPushButton", "page", "gridLayout_3", "1,0 span 1x1"},
        {"label_11", "QLabel", "page", "gridLayout_3", "0,0 span 1x1"},
        {"gridLayout_2", "QGridLayout", "verticalLayout_3", "verticalLayout_3", "4"},
        {"label_6", "QLabel", "page", "gridLayout_2", "1,0 span 1x1"},
        {"label_10", "QLabel", "page", "gridLayout_2", "0,0 span 1x1"},
        {"b_login", "QPushButton", "page", "gridLayout_2", "1,1 span 1x1"},
        {"label_12", "QLabel", "page", "gridLayout_2", "0,2 span 1x1"},
        {"page_2", "QWidget", "stackedWidget", "stackedWidget", "index 1"},
        {"verticalLayout_5", "QVBoxLayout", "page_2", "page_2", "installed"},
        {"groupBox", "QGroupBox", "page_2", "verticalLayout_5", "1"},
        {"verticalLayout_6", "QVBoxLayout", "groupBox", "groupBox", "installed"},
        {"horizontalLayout", "QHBoxLayout", "verticalLayout_6", "verticalLayout_6", "1"},
        {"label", "QLabel", "groupBox", "horizontalLayout", "1"},
        {"totalflow", "QLabel", "groupBox", "horizontalLayout", "2"},
        {"label_8", "QLabel", "groupBox", "horizontalLayout", "3"},
        {"horizontalLayout_2", "QHBoxLayout", "verticalLayout_6", "verticalLayout_6", "2"},
        {"label_2", "QLabel", "groupBox", "horizontalLayout_2", "1"},
        {"usedflow", "QLabel", "groupBox", "horizontalLayout_2", "2"},
        {"label_5", "QLabel", "groupBox", "horizontalLayout_2", "3"},
        {"horizontalLayout_3", "QHBoxLayout", "verticalLayout_6", "verticalLayout_6", "3"},
        {"label_3", "QLabel", "groupBox", "horizontalLayout_3", "1"},
        {"surplusmoney", "QLabel", "groupBox", "horizontalLayout_3", "2"},
        {"label_7", "QLabel", "groupBox", "horizontalLayout_3", "3"},
        {"gridLayout_4", "QGridLayout", "verticalLayout_5", "verticalLayout_5", "2"},
        {"label_9", "QLabel", "page_2", "gridLayout_4", "1,1 span 1x1"},
        {"label_4", "QLabel", "page_2", "gridLayout_4", "1,0 span 1x1"},
        {"label_15", "QLabel", "page_2", "gridLayout_4", "0,0 span 1x1"},
        {"gridLayout", "QGridLayout", "verticalLayout_5", "verticalLayout_5", "3"},
        {"label_14", "QLabel", "page_2", "gridLayout", "0,2 span 1x1"},
        {"label_13", "QLabel", "page_2", "gridLayout", "0,0 span 1x1"},
        {"b_logout", "QPushButton", "page_2", "gridLayout", "1,1 span 1x1"},
    };
    // The name field is used only as the tag; the other four fields fill the columns.
    for (const Row &row : rows) {
        QTest::newRow(row.name) << QString::fromLatin1(row.className) << QString::fromLatin1(row.parent)
                                << QString::fromLatin1(row.container) << QString::fromLatin1(row.position);
    }
}

void TestAppUIForm::tree()
{
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QString, container);
    QFETCH(QString, position);

    // findChildren returns every descendant with the name, so the size check also fails when two
    // objects share a name.
    const QList<QObject *> named = window->findChildren<QObject *>(QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(named.size(), 1);
    QObject *object = named.first();
    // metaObject() reports the most derived class, so a subclass of the expected class fails this
    // row.
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);

    // Each of the three fields below is compared on its own, so a failure message names the field
    // that differs.
    const Placement placement = placementOf(object, window.data());
    QCOMPARE(placement.parent, parent);
    QCOMPARE(placement.container, container);
    QCOMPARE(placement.position, position);
}

// Qt appends each new widget to the window's focus chain, and a page joins it
// with its whole subtree when it goes into the stack: the chain shows the
// order in which the form made the widgets. Tab follows it.
void TestAppUIForm::creationOrder()
{
    // Layouts take no focus and never appear in the chain, so only widgets are listed.
    const QStringList expected = {
        "appName", "b_menu", "b_refresh", "b_trayicon", "b_quit", "errorshow", "stackedWidget",
        "page", "logo", "demo", "lineEdit_a", "lineEdit_p", "autoLogin", "remeberPasswd", "label_11",
        "label_6", "label_10", "b_login", "label_12",
        "page_2", "groupBox", "label", "totalflow", "label_8", "label_2", "usedflow", "label_5",
        "label_3", "surplusmoney", "label_7", "label_9", "label_4", "label_15", "label_14", "label_13", "b_logout",
    };
    QStringList chain;
    // The focus chain is circular: the walk starts after the window and stops when it comes back
    // round to it.
    for (QWidget *w = window->nextInFocusChain(); w != window.data(); w = w->nextInFocusChain()) {
        // Skips Qt's internal helper widgets, whose object names start with "qt_", so only the
        // form's own widgets are compared.
        if (!w->objectName().startsWith(QLatin1String("qt_")))
            chain << w->objectName();
    }
    QCOMPARE(chain, expected);
}

void TestAppUIForm::texts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");

    // Tags are separate from object names here because several rows read different properties of
    // the same object.
    auto row = [](const char *tag, const char *name, const char *property, const QString &text) {
        QTest::newRow(tag) << QString::fromLatin1(name) << QByteArray(property) << text;
    };
    // The expected texts hold non-ASCII characters, so they are decoded explicitly as UTF-8.
    auto utf8 = [](const char *text) { return QString::fromUtf8(text); };

    row("window title", "AppUI", "windowTitle", "Ostrel");
    row("program name", "appName", "text", "Ostrel");
    row("menu tooltip", "b_menu", "toolTip", utf8("软件管理"));
    // An empty QString expects the property to read as an empty string.
    row("menu text", "b_menu", "text", QString());
    row("refresh tooltip", "b_refresh", "toolTip",
        utf8("<html><head/><body><p>刷新(如果登陆或者注销状态异常请单击该键)</p></body></html>"));
    row("refresh status tip", "b_refresh", "statusTip", QString());
    row("refresh text", "b_refresh", "text", QString());
    row("tray tooltip", "b_trayicon", "toolTip", utf8("缩小到托盘"));
    row("tray text", "b_trayicon", "text", QString());
    row("quit tooltip", "b_quit", "toolTip", utf8("关闭窗口"));
    row("quit text", "b_quit", "text", QString());
    row("status line", "errorshow", "text", QString());
    row("logo text", "logo", "text", QString());
    row("version", "demo", "text",
        utf8("<html><head/><body><p><span style=\" font-size:14pt; color:#ffffff;\">数字Velmora客户端</span></p>"
             "<p align=\"center\"><span style=\" font-size:14pt; color:#ffffff;\">V2.0</span></p></body></html>"));
    row("account placeholder", "lineEdit_a", "placeholderText", utf8("账号"));
    row("password placeholder", "lineEdit_p", "placeholderText", utf8("密码"));
    row("auto-login box", "autoLogin", "text", utf8("自动登录"));
    row("remember box", "remeberPasswd", "text", utf8("记住密码"));
    row("label_11", "label_11", "text", QString());
    row("label_6", "label_6", "text", QString());
    row("label_10", "label_10", "text", QString());
    row("login button", "b_login", "text", utf8("登陆"));
    row("label_12", "label_12", "text", QString());
    row("usage title", "groupBox", "title", utf8("宽带业务使用情况"));
    row("total caption", "label", "text", utf8("本月总流量："));
    row("total value", "totalflow", "text", QString());
    row("total unit", "label_8", "text", "MB");
    row("used caption", "label_2", "text", utf8("本月已用流量："));
    row("used value", "usedflow", "text", QString());
    row("used unit", "label_5", "text", "MB");
    row("balance caption", "label_3", "text", utf8("账户余额："));
    row("balance value", "surplusmoney", "text", QString());
    row("balance unit", "label_7", "text", utf8("元"));
    // Both links are rebuilt with link() so that host, markup and caption match the label text in
    // full.
    row("password-change link", "label_9", "text",
        link("/hnselfservice/customerinfomanager/customer-info!indexStuAdslChangePwd.action", "密码修改"));
    row("top-up link", "label_4", "text", link("/hnselfservice/topup/topup!topupIndex.action?isCorp=0", "缴费通道"));
    row("label_15", "label_15", "text", QString());
    row("label_14", "label_14", "text", QString());
    row("label_13", "label_13", "text", QString());
    row("logout button", "b_logout", "text", utf8("注销"));
}

void TestAppUIForm::texts()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);

    // A missing object fails the row here instead of crashing in property().
    QObject *target = object(objectName);
    QVERIFY(target);
    // property() returns an invalid QVariant for a name the object lacks, and its toString() is
    // empty, so rows expecting an empty text also match an object without that property.
    QCOMPARE(target->property(property.constData()).toString(), text);
}

void TestAppUIForm::styleSheets_data()
{
    // Tags are again object names, read back with currentDataTag() in styleSheets().
    QTest::addColumn<QString>("styleSheet");

    // The leading newline is part of the stored sheet and must be kept for the comparison to pass.
    QTest::newRow("AppUI") << QStringLiteral(
        "\nbackground-color: qlineargradient(spread:pad, x1:0.085, y1:0.131, x2:0.0906497, y2:0.852, "
        "stop:0.20904 rgba(56, 131, 245, 255), stop:0.875706 rgba(255, 255, 255, 255));");
    QTest::newRow("appName") << QStringLiteral(
        "background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(255, 255, 255, 0));\n"
        "color: rgb(255, 255, 255)\n");
    QTest::newRow("b_menu") << QStringLiteral(
        "\nQToolButton:hover{\n  \n\tcolor: rgb(255, 255, 255);\n}\nQToolButton{\n  border:1px;\n\n"
        "background-color: rgba(56, 131, 245, 255);\n}\n\n");
    QTest::newRow("b_refresh") << QStringLiteral(
        "QPushButton{\nbackground-color: qlineargradient(spread:pad, x1:1, y1:1, x2:1, y2:1, stop:1 rgba(0, 0, 0, 0));\n"
        "border:0px;\n}\nQPushButton:pressed{\n\tborder:1px solid black;\n}");
    QTest::newRow("b_trayicon") << QStringLiteral(
        "QPushButton{\n\timage: url(:/res/min.png);\t\n\tbackground-color: qlineargradient(spread:pad, x1:1, y1:1, "
        "x2:1, y2:1, stop:1 rgba(0, 0, 0, 0));\n\tborder:0px;\n}\nQPushButton:hover{\t\n\timage: "
        "url(:/res/min_hover.png);\n}\nQPushButton:pressed{\n\tbackground-color: rgb(85, 0, 127);\n}\n\n");
    QTest::newRow("b_quit") << QStringLiteral(
        "QPushButton{\n\t\n\timage: url(:/res/close.png);\n\t\n\tbackground-color: qlineargradient(spread:pad, "
        "x1:1, y1:1, x2:1, y2:1, stop:1 rgba(0, 0, 0, 0));\n\tborder:0px;\n}\n\nQPushButton:hover{\n\timage: "
        "url(:/res/close_hover.png);\n}\n\nQPushButton:pressed{\n\t\n\tbackground-color: rgb(85, 0, 127);\n}\n");
    // The red text colour comes first, then the transparent background, in that order.
    QTest::newRow("errorshow") << QStringLiteral("color: rgb(255, 0, 0);\n") + transparent;
    QTest::newRow("stackedWidget") << transparent;
    QTest::newRow("page") << QString();
    QTest::newRow("logo") << transparentWhite + QStringLiteral("\n\n");
    QTest::newRow("demo") << transparentWhite;
    QTest::newRow("lineEdit_a") << QStringLiteral("background-color: rgb(255, 255, 255);");
    QTest::newRow("lineEdit_p") << QStringLiteral("background-color: rgb(255, 255, 255);");
    QTest::newRow("autoLogin") << transparentWhite + QStringLiteral("\nborder:0px");
    QTest::newRow("remeberPasswd") << transparentWhite + QStringLiteral("\nborder:0px");
    QTest::newRow("label_11") << QString();
    QTest::newRow("label_6") << transparent;
    QTest::newRow("label_10") << transparent;
    QTest::newRow("b_login") << QStringLiteral(
        "QPushButton:pressed {\n background-color:rgb(255, 85, 255);\n\t\n\tcolor: rgb(255, 255, 255);\n}\n"
        "QPushButton{\n background-color:rgb(44, 128, 255);\t\n border:1px;\n\tcolor: rgb(255, 255, 255);\n}\n");
    QTest::newRow("label_12") << transparent;
    QTest::newRow("page_2") << QString();
    QTest::newRow("groupBox") << QStringLiteral(
        "\nQGroupBox::title{\n\tcolor: rgb(255, 255, 255);\n}\nQGroupBox{\n\t\n\tbackground-color: "
        "qlineargradient(spread:pad, x1:1, y1:1, x2:1, y2:1, stop:1 rgba(0, 0, 0, 0));\n}");
    // The usage labels all share the same transparent background.
    for (const char *label : {"label", "totalflow", "label_8", "label_2", "usedflow", "label_5", "label_3",
                              "surplusmoney", "label_7"})
        QTest::newRow(label) << transparent;
    QTest::newRow("label_9") << transparentWhite;
    QTest::newRow("label_4") << transparentWhite;
    QTest::newRow("label_15") << QString();
    QTest::newRow("label_14") << transparent;
    QTest::newRow("label_13") << transparent;
    QTest::newRow("b_logout") << QStringLiteral(
        "QPushButton:pressed {\n background-color:rgb(255, 85, 255);\n\tcolor: rgb(255, 255, 255);\n}\n"
        "QPushButton{\n background-color:rgb(44, 128, 255);\t\nborder:0px;\n\tcolor: rgb(255, 255, 255);\n}");
}

void TestAppUIForm::styleSheets()
{
    QFETCH(QString, styleSheet);

    // Both a missing name and a non-widget object give null here and fail the row.
    auto *widget = qobject_cast<QWidget *>(object(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(widget);
    QCOMPARE(widget->styleSheet(), styleSheet);
}

void TestAppUIForm::fonts_data()
{
    // An empty family means the widget keeps the family it would have had.
    QTest::addColumn<QString>("family");
    // The point size is compared exactly, as an integer.
    QTest::addColumn<int>("pointSize");

    // Shared by the program name, the tray button and the logout button.
    const QString yahei = QString::fromUtf8("微软雅黑");
    QTest::newRow("appName") << yahei << 15;
    QTest::newRow("b_menu") << QStringLiteral("Trebuchet MS") << 13;
    QTest::newRow("b_trayicon") << yahei << 13;
    QTest::newRow("b_quit") << QString() << 13;
    QTest::newRow("label_4") << QString() << 13;
    QTest::newRow("errorshow") << QString() << 12;
    QTest::newRow("stackedWidget") << QString() << 10;
    QTest::newRow("demo") << QString() << 15;
    QTest::newRow("lineEdit_a") << QString() << 15;
    QTest::newRow("lineEdit_p") << QString() << 15;
    QTest::newRow("autoLogin") << QString::fromUtf8("宋体") << 14;
    QTest::newRow("remeberPasswd") << QString::fromUtf8("宋体") << 14;
    QTest::newRow("b_login") << QStringLiteral("Arial Unicode MS") << 15;
    QTest::newRow("groupBox") << QString() << 11;
    QTest::newRow("b_logout") << yahei << 14;
}

void TestAppUIForm::fonts()
{
    QFETCH(QString, family);
    QFETCH(int, pointSize);

    auto *widget = qobject_cast<QWidget *>(object(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(widget);
    // font() gives the widget's resolved font, so a widget without a font of its own reports the
    // one it inherits.
    const QFont font = widget->font();
    // An empty family is replaced by the window's family: b_quit must carry the window's family at
    // 13 pt.
    QCOMPARE(font.family(), family.isEmpty() ? window->font().family() : family);
    QCOMPARE(font.pointSize(), pointSize);
    // Every listed widget must also be upright and of normal weight, not bold.
    QCOMPARE(font.bold(), false);
    QCOMPARE(font.italic(), false);
    QCOMPARE(font.weight(), int(QFont::Normal));
}

// The widgets without a font of their own show the stack's 10 pt, and the
// usage labels the group box's 11 pt: what the user sees once the window is
// up, with every style sheet applied.
void TestAppUIForm::inheritedFonts_data()
{
    // Index of the stack page to show before the font is read.
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pointSize");

    // The login page is index 0; logo, for instance, must show 10 pt there.
    for (const char *name : {"page", "logo", "label_11", "label_6", "label_10", "label_12"})
        QTest::newRow(name) << 0 << 10;
    for (const char *name : {"page_2", "label_9", "label_15", "label_14", "label_13"})
        QTest::newRow(name) << 1 << 10;
    // These labels sit in the group box on page 1 and must show its 11 pt.
    for (const char *name : {"label", "totalflow", "label_8", "label_2", "usedflow", "label_5", "label_3",
                             "surplusmoney", "label_7"})
        QTest::newRow(name) << 1 << 11;
}

void TestAppUIForm::inheritedFonts()
{
    QFETCH(int, page);
    QFETCH(int, pointSize);

    // A fresh store and window for each row, because showing and switching pages would change the
    // shared window the other cases read; the store is declared first, so it is destroyed after
    // the window.
    TemporarySettings shownStore;
    AppUI shown(shownStore.store());
    shown.show();
    // The font is read only once the window is actually on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    // The account page comes after a login, switched to from the login page.
    shown.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentIndex(page);

    // Looked up in the shown window, not the shared one.
    auto *widget = shown.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    QCOMPARE(widget->font().pointSize(), pointSize);
}

void TestAppUIForm::properties_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");

    // addRow builds tags such as "b_refresh iconSize", which stay unique when one object appears
    // in several rows.
    auto row = [](const char *name, const char *property, const QVariant &value) {
        QTest::addRow("%s %s", name, property) << QString::fromLatin1(name) << QByteArray(property) << value;
    };
    // Enum values are wrapped with fromValue so that their enum type is kept in the QVariant.
    row("AppUI", "windowModality", QVariant::fromValue(Qt::NonModal));
    // The window's size in pixels, width then height.
    row("AppUI", "size", QSize(310, 585));
    row("b_refresh", "iconSize", QSize(36, 36));
    row("b_refresh", "autoDefault", true);
    // Not auto-default, so that focus on them never makes Enter hide or quit.
    row("b_trayicon", "autoDefault", false);
    row("b_quit", "autoDefault", false);
    // The account field shows its text, while the password field below masks it.
    row("lineEdit_a", "echoMode", QVariant::fromValue(QLineEdit::Normal));
    row("lineEdit_p", "echoMode", QVariant::fromValue(QLineEdit::Password));
    row("autoLogin", "checkable", true);
    row("autoLogin", "iconSize", QSize(20, 20));
    row("remeberPasswd", "checkable", true);
    row("remeberPasswd", "iconSize", QSize(20, 20));
    row("b_login", "flat", true);
    row("b_logout", "flat", false);
    row("label_9", "openExternalLinks", true);
    row("label_4", "openExternalLinks", true);
    // Qt::AlignCenter centres both horizontally and vertically.
    row("errorshow", "alignment", QVariant::fromValue(Qt::Alignment(Qt::AlignCenter)));
}

void TestAppUIForm::properties()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);

    QObject *target = object(objectName);
    QVERIFY(target);
    const QVariant actual = target->property(property.constData());
    // An invalid result means the object has no such property; the message names the property.
    QVERIFY2(actual.isValid(), property.constData());
    // Expected values of another type are first converted to the property's own type, for example
    // an enum wrapper against the type property() returns; a failed conversion fails the row.
    if (value.userType() != actual.userType())
        QVERIFY(value.convert(actual.userType()));
    QCOMPARE(actual, value);
}

// The images come from the resource tree; a wrong path leaves them empty.
void TestAppUIForm::images()
{
    // An icon whose resource path does not resolve is null.
    const auto *refresh = window->findChild<QPushButton *>("b_refresh");
    QVERIFY(!refresh->icon().isNull());

    const auto *logo = window->findChild<QLabel *>("logo");
    // ReturnByValue yields the label's pixmap as a value, which is null when the label holds none.
    QVERIFY(!logo->pixmap(Qt::ReturnByValue).isNull());

    // The reference image is rendered from the same resource at 20x20, the icon size the two check
    // buttons are given in properties_data.
    const QImage emptyBox = QIcon(QStringLiteral(":/res/checkbox_empty.png")).pixmap(20, 20).toImage();
    QVERIFY(!emptyBox.isNull());
    // Comparing QImage contents pixel by pixel requires both check buttons to start out showing
    // the empty box.
    for (const char *box : {"autoLogin", "remeberPasswd"})
        QCOMPARE(window->findChild<QPushButton *>(box)->icon().pixmap(20, 20).toImage(), emptyBox);
}

// Generates main(), which creates the application object the widgets need before the tests run.
QTEST_MAIN(TestAppUIForm)
#include "tst_appuiform.moc"
