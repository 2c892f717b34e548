#pragma once
// What the GTK command groups share.
#include <memory>

#include <nlohmann/json.hpp>

#include "command_args.hpp"
#include "group_support.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"

namespace shell::gtk {

class GtkApp;
class ShellWindow;

using nlohmann::json;

// Registers `fn` so that it runs on a worker thread (one of two that the
// application keeps for such work) and answers from there: for work, such
// as decoding a large picture, that would hold the event loop up.
void add_off_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                  BuiltinCommand fn);

GtkApp& gtk_app(const AppHandle& app);

// The window that `args` names under "label", or else the caller's own.
Result<std::shared_ptr<ShellWindow>> target_shell_window(const json& args, const Caller& caller,
                                                         const AppHandle& app);

}  // namespace shell::gtk
