/*
 * Adds no commands; the registry is left as it was.
 */
#include "commands/commands.hpp"

namespace shell::gtk {

void add_builtin_commands(CommandRegistry&) {}

}  // namespace shell::gtk
