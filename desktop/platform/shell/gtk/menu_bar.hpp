#pragma once
// Rendering of the menu model as GTK menus, and the standard actions.
#include <functional>
#include <optional>

#include <gtk/gtk.h>
#include <vector>

#include "shell/menu.hpp"

namespace shell::gtk {

class ShellWindow;

// Puts the menu bar at the top of `window`; answers the bar's height.
Result<int> attach_menu_bar(ShellWindow& window, const Menu& menu);
// Runs from the event loop after a bar has been attached to a new window,
// so that the page's choice of menu (if any) reaches that window too.
void on_menu_bar_attached(std::function<void(ShellWindow&)> hook);
// Shows `menu` in the bar of `window` in place of what it showed, adding a
// bar if the window had none. The submenu made from the page object
// `window_list` (or, when 0, the standard Window menu) lists the open
// windows below its own items.
Result<> replace_menu_bar(ShellWindow& window, const Menu& menu, std::uint64_t window_list = 0);
// What the window's bar shows now; nullptr when it has no bar.
const Menu* shown_menu(ShellWindow& window);
std::uint64_t shown_window_list(ShellWindow& window);

struct PopupPoint {
  double x = 0;  // logical pixels from the web view's top left corner
  double y = 0;
};
// Shows `items` as a pop-up menu at `at` in the window's web view, or at
// the pointer.
Result<> popup_menu(ShellWindow& window, const std::vector<MenuItem>& items,
                    std::optional<PopupPoint> at);

class GtkApp;
// Fills `menu`, emptied first, with `items`: a menu that no bar holds (a
// pop-up's, a tray's). Choices act on `window`, or when it is nullptr on
// the active window, else the first.
void fill_menu(GtkApp& app, ShellWindow* window, GtkMenu* menu, const std::vector<MenuItem>& items);

// Whether this platform offers the standard action; those it does not
// (Services, Hide Others) are left out of its menus.
bool offers(MenuAction action);

}  // namespace shell::gtk
