#pragma once
// Pop-up menus in a window's web view.
#include <optional>
#include <vector>

#include "shell/menu.hpp"

namespace shell::gtk {

class ShellWindow;

struct PopupPoint {
  double x = 0;  // logical pixels from the web view's top left corner
  double y = 0;
};
// Shows `items` as a pop-up menu at `at` in the window's web view, or at
// the pointer.
Result<> popup_menu(ShellWindow& window, const std::vector<MenuItem>& items,
                    std::optional<PopupPoint> at);

}  // namespace shell::gtk
