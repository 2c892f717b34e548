#pragma once
// Seams of the plug-in: the platform's backend, and the plug-in built over
// any backend factory (the tests' fakes).
#include <functional>
#include <memory>

#include "hotkey/plugin.hpp"
#include "shell/command.hpp"

namespace hotkey::detail {

using BackendFactory =
    std::function<shell::Result<std::unique_ptr<Backend>>(const shell::AppHandle&)>;

// The backend of the platform this library is built for; fails when the
// display it needs is not there.
shell::Result<std::unique_ptr<Backend>> make_system_backend(const shell::AppHandle& app);

std::unique_ptr<shell::Plugin> make_plugin(Settings settings, BackendFactory factory);

// hotkey.register, register_all, unregister, unregister_all, is_registered.
void add_page_commands(shell::CommandRegistry& registry);

}  // namespace hotkey::detail
