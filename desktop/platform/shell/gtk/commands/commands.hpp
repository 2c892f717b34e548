#pragma once
// The command groups that the GTK platform holds itself, one file each:
// those whose work is mostly the toolkit's (pictures, tray, menus) or the
// system's folders.
#include "shell/command.hpp"

namespace shell::gtk {

// Registers every command group of this platform.
void add_builtin_commands(CommandRegistry& registry);

void add_image_commands(CommandRegistry& registry);
void add_tray_commands(CommandRegistry& registry);
void add_path_commands(CommandRegistry& registry);
void add_menu_commands(CommandRegistry& registry);

}  // namespace shell::gtk
