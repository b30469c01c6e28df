/*
 * Polls every 10 ms for visible message boxes among the top-level widgets, and records what each
 * one showed before closing it.
 */
#include "ErrorBoxWatcher.h"

#include <QApplication>

ErrorBoxWatcher::ErrorBoxWatcher(QObject *parent)
    : QObject(parent)
{
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, &ErrorBoxWatcher::closeOpenBoxes);
    poll.start();
}

QStringList ErrorBoxWatcher::texts() const
{
    QStringList all;
    for (const Box &box : seen)
        all.append(box.text);
    return all;
}

void ErrorBoxWatcher::closeOpenBoxes()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible())
            continue;
        seen.append({box->windowTitle(), box->text(), box->textFormat(), box->icon(), box->standardButtons(),
                     box->parent() != nullptr});
        // done() also ends the box's own exec() loop, so code waiting on that box carries on as if
        // OK had been pressed.
        box->done(QMessageBox::Ok);
    }
}
