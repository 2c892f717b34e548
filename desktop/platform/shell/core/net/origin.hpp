#pragma once
// The application's own origin, and which addresses lie under it.
#include <string_view>

namespace shell {

inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kOrigin = "app://localhost";

// Whether `url` lies under the application origin: scheme and host as
// given there (letter case aside, as URLs compare them), with no port and
// no user info. Anything that does not read as such an address is not
// local.
bool is_local_url(std::string_view url);

}  // namespace shell
