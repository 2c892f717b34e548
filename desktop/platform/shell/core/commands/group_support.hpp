#pragma once
// What the built-in command groups share: registration on the main
// thread and the window a call names or comes from.
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/runtime.hpp"
#include "commands/command_args.hpp"
#include "platform.hpp"
#include "shell/caller.hpp"
#include "shell/command.hpp"

namespace shell {

using nlohmann::json;

// Registers `fn` so that it always runs on the main thread, where the
// platform's primitives may be used; from another thread the call waits
// for the event loop.
void add_on_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                 BuiltinCommand fn);

// Registers `fn` so that it starts on the main thread and answers through
// its responder when its work is done, perhaps from a later turn of the
// event loop: for work that waits for others without holding the loop up.
void add_deferred_on_main(CommandRegistry& registry, std::string_view group,
                          std::string_view command, DeferredCommand fn);

// Registers `fn` so that it runs on a worker thread and answers from
// there: for work, such as decoding a large picture, that would hold the
// event loop up.
void add_off_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                  BuiltinCommand fn);

// The window that `args` names under "label", or else the caller's own.
Result<std::shared_ptr<PlatformWindow>> target_window(const json& args, const Caller& caller,
                                                      const AppHandle& app);

// Removes a listener that the calling web view added.
Result<json> remove_listener(const json& args, const Caller& caller, AppHandle& app);

// Brings every window's menu bar and every tray icon's menu in step with
// the page menus they show; a platform calls it too once a new window has
// its bar.
void show_page_menus(const AppHandle& app);
// A window took the focus: the bar follows the active window's own menu.
void window_focused_menus(const AppHandle& app);
void update_tray_menus(const AppHandle& app);

void add_app_commands(CommandRegistry& registry);
void add_event_commands(CommandRegistry& registry);
void add_window_commands(CommandRegistry& registry);
void add_webview_commands(CommandRegistry& registry);
void add_resource_commands(CommandRegistry& registry);
void add_image_commands(CommandRegistry& registry);
void add_path_commands(CommandRegistry& registry);
void add_tray_commands(CommandRegistry& registry);
void add_menu_commands(CommandRegistry& registry);

}  // namespace shell
