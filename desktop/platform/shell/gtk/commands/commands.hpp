#pragma once
// The built-in command groups of the GTK backend, one file each.
#include "shell/command.hpp"

namespace shell::gtk {

// Registers every built-in command group of this backend.
void add_builtin_commands(CommandRegistry& registry);

void add_app_commands(CommandRegistry& registry);
void add_event_commands(CommandRegistry& registry);
void add_window_commands(CommandRegistry& registry);
void add_webview_commands(CommandRegistry& registry);
void add_image_commands(CommandRegistry& registry);
void add_resource_commands(CommandRegistry& registry);
void add_tray_commands(CommandRegistry& registry);
void add_path_commands(CommandRegistry& registry);
void add_menu_commands(CommandRegistry& registry);

}  // namespace shell::gtk
