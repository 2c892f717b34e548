#pragma once
// What the desktop's appearance settings mean.
#include <string_view>

namespace shell {

// Whether the desktop asks for dark: the toolkit's dark switch, or a
// theme named as a dark one ("Adwaita-dark", "Yaru:dark").
bool prefers_dark_theme(bool dark_switch, std::string_view theme_name);

}  // namespace shell
