#pragma once

#include <optional>

// Whether the desktop has a notification area to keep the program's icon in.
// Many Linux desktops have none (a stock GNOME session, a bare X server);
// there a hidden window could never be brought back.
class NotificationArea
{
public:
    static bool exists();

    // Tests stand in for a desktop with or without one; no value asks the
    // desktop again.
    static void assumeForTesting(std::optional<bool> exists);
};
