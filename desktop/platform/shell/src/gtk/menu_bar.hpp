#pragma once
#include "shell/menu.hpp"

namespace shell::gtk {

class ShellWindow;

// Puts the menu bar at the top of `window`; answers the bar's height.
Result<int> attach_menu_bar(ShellWindow& window, const Menu& menu);

}  // namespace shell::gtk
