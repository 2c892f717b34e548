#pragma once
// The GTK application: event loop, windows, the web context they share.
#include <pthread.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "events.hpp"
#include "gobject.hpp"
#include "shell/app.hpp"

namespace shell::gtk {

class ShellWindow;
class SingleInstance;

// The application origin that the asset provider serves.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kHost = "localhost";
inline constexpr const char* kOrigin = "app://localhost";

// Whether `url` lies under the application origin.
bool is_local_url(std::string_view url);

class GtkApp final : public AppBackend, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(Builder& builder, Context context);
  ~GtkApp() override;

  // With a reopen handler: whether another process runs the application
  // and has taken this launch over.
  Result<bool> handed_over();
  Result<> init();  // the build steps after the event loop exists
  [[noreturn]] void run();

  // AppBackend
  std::optional<Window> window(std::string_view label) override;
  std::vector<Window> windows() override;
  bool on_main_thread() const override;
  void post(std::function<void()> task) override;
  [[noreturn]] void exit(int status) override;
  const Context& context() const override { return context_; }
  void emit(std::string_view event, const nlohmann::json& payload,
            std::optional<std::string> target) override;

  AppHandle handle() { return AppHandle(shared_from_this()); }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  const CommandRegistry& commands() const { return commands_; }
  const CommandHandler& command_handler() const { return handler_; }
  EventRegistry& events() { return events_; }
  const std::optional<Menu>& menu() const { return menu_; }
  bool has_asset(std::string_view key) const { return asset_keys_.contains(key); }
  bool activates_at_launch() const { return activate_at_launch_; }

  std::shared_ptr<ShellWindow> find_window(std::string_view label) const;
  // A further window with its own web view; labels stay unique.
  Result<std::shared_ptr<ShellWindow>> create_window(const WindowSettings& settings);
  void window_destroyed(ShellWindow* window);

 private:
  void on_ready();
  void wait_until_on_screen(gint64 timeout_us);
  // Closes the windows and lets go of the web context, then waits (within
  // a bound) for the engine's helper processes to end, so that what the
  // pages stored reaches the disk before the process ends.
  void tear_down();
  Result<> create_web_context();

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
  MenuFactory menu_factory_;
  bool default_menu_;
  bool activate_at_launch_;
  ReopenHandler reopen_;
  std::vector<std::pair<std::string, ActionHandler>> actions_;
  std::unique_ptr<SingleInstance> instance_;
  std::optional<Menu> menu_;
  CommandRegistry commands_;
  EventRegistry events_;
  std::set<std::string, std::less<>> asset_keys_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::vector<std::shared_ptr<ShellWindow>> windows_;
  pthread_t main_thread_;
  bool quitting_ = false;
  bool torn_down_ = false;
};

}  // namespace shell::gtk
