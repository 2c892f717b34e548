#pragma once
// The standard actions of menu items, as this platform performs them.
#include <memory>

#include "shell/menu.hpp"

namespace shell::gtk {

class GtkApp;
class ShellWindow;

// Performs `action`; actions on a window act on `window` and do nothing
// when it is nullptr.
void perform_action(GtkApp& app, ShellWindow* window, MenuAction action, const AboutInfo& about);

// The application's active window, else its first open one.
std::shared_ptr<ShellWindow> active_window(GtkApp& app);

}  // namespace shell::gtk
