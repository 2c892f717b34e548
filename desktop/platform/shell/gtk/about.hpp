#pragma once
#include "shell/menu.hpp"

namespace shell::gtk {

class ShellWindow;

// Opens the standard About dialog, over `window` if there is one, with
// `info` and nothing else; a dialog open already comes to the front.
void show_about(ShellWindow* window, const AboutInfo& info);

}  // namespace shell::gtk
