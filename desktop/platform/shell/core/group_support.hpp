#pragma once
// What the built-in command groups share: registration on the main
// thread and the window a call names or comes from.
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command_args.hpp"
#include "platform.hpp"
#include "runtime.hpp"
#include "shell/command.hpp"

namespace shell {

using nlohmann::json;

// Registers `fn` so that it always runs on the main thread, where the
// platform's primitives may be used; from another thread the call waits
// for the event loop.
void add_on_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                 BuiltinCommand fn);

// The window that `args` names under "label", or else the caller's own.
Result<std::shared_ptr<PlatformWindow>> target_window(const json& args, const Caller& caller,
                                                      const AppHandle& app);

// Removes a listener that the calling web view added.
Result<json> remove_listener(const json& args, const Caller& caller, AppHandle& app);

void add_app_commands(CommandRegistry& registry);
void add_event_commands(CommandRegistry& registry);
void add_window_commands(CommandRegistry& registry);
void add_webview_commands(CommandRegistry& registry);
void add_resource_commands(CommandRegistry& registry);

}  // namespace shell
