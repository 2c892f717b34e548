#pragma once
// The application builder, plug-ins and the built application; the running
// application and its windows are in shell/app_handle.hpp.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/command.hpp"
#include "shell/fatal.hpp"
#include "shell/hooks.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Adds the plug-in's commands for pages, before the application exists.
  virtual void commands(CommandRegistry&) {}
  // Runs when the application is built, in plug-in list order.
  virtual Result<> setup(const AppHandle&) { return {}; }
};

class Builder {
 public:
  // The defaults: no plug-ins, a setup hook that succeeds, a command
  // handler that declines, no menu factory, the default menu on,
  // activation at launch on.
  Builder();

  // Removes any plug-in of the same name, then appends.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  Builder& command_handler(CommandHandler handler);
  Builder& menu(MenuFactory factory);
  Builder& default_menu(bool on);
  Builder& activate_at_launch(bool on);
  // With a reopen handler the application runs once per user session: a
  // further launch hands over to the running one. Without, every launch
  // starts an application of its own.
  Builder& on_reopen(ReopenHandler handler);
  // Replaces an action of the same name. Names are letters, digits, '-'
  // and '.'; the build refuses others.
  Builder& action(std::string name, ActionHandler handler);

  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  std::vector<std::unique_ptr<Plugin>> take_plugins() { return std::move(plugins_); }
  const SetupHook& setup_hook() const { return setup_; }
  const CommandHandler& handler() const { return handler_; }
  const MenuFactory& menu_factory() const { return menu_factory_; }
  bool default_menu_on() const { return default_menu_; }
  bool activates_at_launch() const { return activate_at_launch_; }
  const ReopenHandler& reopen_handler() const { return reopen_; }
  const std::vector<std::pair<std::string, ActionHandler>>& actions() const { return actions_; }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
  MenuFactory menu_factory_;
  bool default_menu_ = true;
  bool activate_at_launch_ = true;
  ReopenHandler reopen_;
  std::vector<std::pair<std::string, ActionHandler>> actions_;
};

// A built application, ready to run: it runs the event loop of the
// running application (AppBackend, held through an AppHandle).
class AppRunner {
 public:
  virtual ~AppRunner() = default;
  // Hands the calling (main) thread to the event loop; never returns.
  [[noreturn]] virtual void run() = 0;
  virtual AppHandle handle() const = 0;
};

// Builds the application on the current platform. The first failure is
// returned with a diagnostic text.
Result<std::unique_ptr<AppRunner>> build(Builder builder, Context context);

}  // namespace shell
