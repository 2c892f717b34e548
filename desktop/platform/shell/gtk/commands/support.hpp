#pragma once
// What the GTK command groups share: registration on the main thread,
// the calling or named window, and the JSON shapes of geometry.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "command_args.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"

namespace shell::gtk {

class GtkApp;
class ShellWindow;

using nlohmann::json;

// The version of this window shell library.
inline constexpr const char* kShellVersion = "0.1.0";

// Registers `fn` so that it always runs on the main thread, where GTK
// may be used; from another thread the call waits for the event loop.
void add_on_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                 BuiltinCommand fn);

// Registers `fn` so that it runs on a worker thread (one of two that the
// application keeps for such work) and answers from there: for work, such
// as decoding a large picture, that would hold the event loop up.
void add_off_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                  BuiltinCommand fn);

GtkApp& gtk_app(const AppHandle& app);

// The window that `args` names under "label", or else the caller's own.
Result<std::shared_ptr<ShellWindow>> target_window(const json& args, const Caller& caller,
                                                   const AppHandle& app);

json point(double x, double y);
json size(double width, double height);
json rect(const GdkRectangle& r);
json monitor_json(GdkMonitor* monitor);

// Runs `task` on `window` from the event loop, after the current call has
// been answered, and only if the window is still open.
void after_answer(ShellWindow& window, std::function<void(ShellWindow&)> task);

// The height that the window adds above and below its web view (its menu
// bar), as the layout asks for it.
int chrome_height(ShellWindow& window);

}  // namespace shell::gtk
