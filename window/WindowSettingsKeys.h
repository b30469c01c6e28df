#pragma once

// Keys under which the login window keeps what it remembers between runs.
namespace WindowSettingsKeys {
inline constexpr char checked[] = "checked";           // bool: remember the password
inline constexpr char account[] = "account";           // string
inline constexpr char passwd[] = "passwd";             // bytes: the protected password
inline constexpr char autoLogin[] = "auto";            // bool: log in at start
inline constexpr char totalflow[] = "totalflow";       // string: usage last shown
inline constexpr char usedflow[] = "usedflow";         // string
inline constexpr char surplusmoney[] = "surplusmoney"; // string
}
