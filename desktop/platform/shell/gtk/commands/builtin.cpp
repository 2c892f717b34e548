/*
 * Passes one registry through the platform's group functions, each adding its own commands.
 */
#include "commands/commands.hpp"

namespace shell::gtk {

void add_builtin_commands(CommandRegistry& registry) {
  add_image_commands(registry);
  add_tray_commands(registry);
  add_path_commands(registry);
  add_menu_commands(registry);
}

}  // namespace shell::gtk
