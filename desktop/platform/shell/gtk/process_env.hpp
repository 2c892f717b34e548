#pragma once
// What the process needs from its environment before GTK and WebKit start;
// the Linux mechanism is on_linux's (linux/process_env.hpp).
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::gtk {

// Makes the environment one WebKit can start in, before any GLib, GTK or
// WebKit call reads it: a usable per-user runtime directory and a session
// bus (on_linux), fatal engine errors ending with the fatal report instead
// of a trap, and no GL driver loaded into this process, which never draws
// with GL. Arranges for the end of process to run at every end.
Result<> prepare_process_environment(std::string_view app_id);

// Where a private runtime directory may go: the temporary directory, else
// the user's cache directory (where GLib itself falls back).
std::vector<std::string> private_runtime_bases();

}  // namespace shell::gtk
