#pragma once
// The GTK platform's application: event loop, the web context that the
// windows share, and the application-wide primitives.
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "gobject.hpp"
#include "app/runtime.hpp"
#include "page/web_data.hpp"
#include "page_fonts.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"

namespace shell::gtk {

class ShellWindow;
class SingleInstance;

class GtkRuntime final : public Runtime {
 public:
  GtkRuntime(Builder& builder, Context context);
  ~GtkRuntime() override;

  // With a reopen handler: whether another process runs the application
  // and has taken this launch over.
  Result<bool> handed_over();
  [[noreturn]] void run();

  // AppBackend
  bool on_main_thread() const override;
  void post(std::function<void()> task) override;
  [[noreturn]] void exit(int status) override;

  // Runtime
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<Point> cursor_position() override;
  bool prefers_dark() override;
  Result<> set_dark(std::optional<bool> dark) override;
  void watch_theme(std::function<void()> changed) override;
  void post_idle(std::function<void()> task) override;
  void run_on_worker(std::function<void()> task) override;
  Result<Pixels> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes) override;
  std::optional<std::string> folder(Folder which) override;
  Result<std::unique_ptr<PlatformTray>> make_tray(const std::string& id) override;

  std::shared_ptr<GtkRuntime> self() { return std::static_pointer_cast<GtkRuntime>(shared_from_this()); }
  // Made with the first web view: the toolkit's part of the first window is
  // built while the engine loads. Fails when the engine cannot be loaded.
  Result<WebKitWebContext*> web_context();
  // The X server's time now, for requests that must carry one (the focus
  // taken from another application). Asked of the server at most once a
  // second: each asking scans the whole event queue, which a flood of
  // requests would make cost more than linearly.
  std::uint32_t server_time(GdkWindow* window);
  // Whether the ready sequence is under way: the windows made at start.
  bool starting() const { return starting_; }
  // The page's faces, as prepared since the start.
  void set_page_fonts(std::shared_ptr<PageFontsWork> work) { page_fonts_ = std::move(work); }
  const PageFonts& page_fonts();
  // The window `label` as this platform made it.
  std::shared_ptr<ShellWindow> shell_window(std::string_view label) const;

 private:
  Result<> start_platform() override;
  // Shows the bar on each window; a window made later takes it as it is built.
  Result<> render_menu_bar(const Menu& menu, std::uint64_t window_list) override;
  Result<std::shared_ptr<PlatformWindow>> make_window(const WindowSettings& settings,
                                                      const std::string& start_url) override;
  void quit() override;
  void wait_until_on_screen() override;
  // Closes the windows and lets go of the web context, then waits (within
  // a bound) for the engine's helper processes to end, so that what the
  // pages stored reaches the disk before the process ends.
  void tear_down();

  std::unique_ptr<SingleInstance> instance_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::shared_future<WebDataPlan> web_data_plan_;
  std::shared_ptr<PageFontsWork> page_fonts_;
  pthread_t main_thread_;
  // Two threads: a picture decodes while another waits, and a page that
  // asks for many at once does not hold many large ones in memory at once.
  GThreadPoolPtr workers_;
  bool torn_down_ = false;
  // The server's last answer, and when it came (monotonic, microseconds).
  std::optional<std::pair<std::uint32_t, std::int64_t>> server_time_;
  bool starting_ = false;
  // The dark-theme switch before the page first changed it.
  std::optional<bool> original_dark_;
  // Theme watchers, for as long as the application runs.
  std::vector<std::unique_ptr<std::function<void()>>> theme_watchers_;
};

}  // namespace shell::gtk
