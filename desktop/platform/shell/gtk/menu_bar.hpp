#pragma once
// A window's menu bar: attached when the window is built, replaced when
// the page chooses another menu, gone with the window.
#include <cstdint>

#include "shell/menu.hpp"
// The renderer and pop-ups, for those that show menus beside the bar.
#include "menu_popup.hpp"
#include "menu_render.hpp"

namespace shell::gtk {

class ShellWindow;

// Puts the menu bar at the top of `window`; answers the bar's height.
Result<int> attach_menu_bar(ShellWindow& window, const Menu& menu, std::uint64_t window_list = 0);
// Shows `menu` in the bar of `window` in place of what it showed, adding a
// bar if the window had none. The submenu made from the page object
// `window_list` (or, when 0, the standard Window menu) lists the open
// windows below its own items.
Result<> replace_menu_bar(ShellWindow& window, const Menu& menu, std::uint64_t window_list = 0);

}  // namespace shell::gtk
