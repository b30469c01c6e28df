#pragma once

// Keys under which the portal client keeps its state in the settings store.
// The window and the tray controller read the two flags as well.
namespace PortalSettingsKeys {
inline constexpr char logstate[] = "logstate";
inline constexpr char hascookie[] = "hascookie";
inline constexpr char userIntranetAddress[] = "userIntranetAddress";
inline constexpr char braAddress[] = "braAddress";
inline constexpr char cookie[] = "cookie";
}
