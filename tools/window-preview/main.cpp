// Shows the login window with a throw-away settings store, so that its look
// can be checked (tools/screenshots runs it under Xvfb).
//
//   window-preview login|account [--status TEXT] [--quit-after MS]
#include "AppUI.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// What an accepted login leaves in the store and on the account page.
const struct {
    const char *key;
    const char *value;
} usage[] = {
    {"totalflow", "30720"},
    {"usedflow", "12288.75"},
    {"surplusmoney", "48.50"},
};

// Well within the second that tools/screenshots gives the window to paint.
constexpr int LoginReplyMs = 200;

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the Ostrel login window."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("page"), QStringLiteral("login or account"));
    const QCommandLineOption status(QStringLiteral("status"), QStringLiteral("Text of the status line."),
                                    QStringLiteral("text"));
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"), QStringLiteral("Quit after this many ms."),
                                       QStringLiteral("ms"));
    parser.addOptions({status, quitAfter});
    parser.process(app);

    const QStringList pages = {QStringLiteral("login"), QStringLiteral("account")};
    const QStringList arguments = parser.positionalArguments();
    const int page = arguments.size() == 1 ? pages.indexOf(arguments.first()) : -1;
    if (page < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }

    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    QSettings settings(folder.filePath(QStringLiteral("ostrel.ini")), QSettings::IniFormat);
    if (page == 1) {
        for (const auto &entry : usage)
            settings.setValue(QLatin1String(entry.key), QLatin1String(entry.value));
    }

    // The window fills the account page from the store, as at a real start.
    AppUI window(&settings);
    if (parser.isSet(status))
        window.findChild<QLabel *>(QStringLiteral("errorshow"))->setText(parser.value(status));

    window.move(40, 40);
    // Shown as the program shows it at start: active, with the keyboard.
    window.bringUp();
    // A user meets the account page only after a login: in the window that
    // the login page sized, once the reply has come.
    if (page == 1) {
        QTimer::singleShot(LoginReplyMs, &window, [&window] {
            window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentIndex(1);
        });
    }
    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &app, &QApplication::quit);
    return app.exec();
}
