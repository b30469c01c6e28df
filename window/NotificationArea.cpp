#include "NotificationArea.h"

#include <QSystemTrayIcon>

namespace {

std::optional<bool> assumed;

} // namespace

// Asked each time: a panel can come and go while the program runs.
bool NotificationArea::exists()
{
    if (assumed)
        return *assumed;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void NotificationArea::assumeForTesting(std::optional<bool> exists)
{
    assumed = exists;
}
