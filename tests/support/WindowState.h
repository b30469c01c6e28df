#pragma once

#include <QString>
#include <QWidget>

// What the user finds of the window: "hidden" (in the tray), "minimized" (in
// the task list) or "shown".
inline QString windowState(const QWidget *window)
{
    if (!window->isVisible())
        return QStringLiteral("hidden");
    return window->isMinimized() ? QStringLiteral("minimized") : QStringLiteral("shown");
}
