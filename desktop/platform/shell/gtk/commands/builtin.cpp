#include "commands/commands.hpp"

namespace shell::gtk {

void add_builtin_commands(CommandRegistry& registry) {
  add_app_commands(registry);
  add_event_commands(registry);
  add_window_commands(registry);
  add_webview_commands(registry);
  add_image_commands(registry);
  add_resource_commands(registry);
  add_tray_commands(registry);
  add_path_commands(registry);
  add_menu_commands(registry);
}

}  // namespace shell::gtk
