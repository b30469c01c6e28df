#pragma once

// Where the simulated probe site and portal answer.
namespace PortalPaths {
inline constexpr char Probe[] = "/";
inline constexpr char Redirect[] = "/redirect";
inline constexpr char Page[] = "/portalNat444/index.jsp";
inline constexpr char Login[] = "/portalNat444/AccessServices/login";
inline constexpr char Logout[] = "/portalNat444/AccessServices/logout";
}
