#pragma once
#include "shell/command.hpp"

namespace shell::gtk {

// Registers every built-in command group of this backend.
void add_builtin_commands(CommandRegistry& registry);

}  // namespace shell::gtk
