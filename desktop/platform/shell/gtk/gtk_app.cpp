#include "gtk_app.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

#include <glib-unix.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "app/appearance.hpp"
#include "app/end_signals.hpp"
#include "app/process_rules.hpp"
#include "bridge.hpp"
#include "commands/group_support.hpp"
#include "dev/dev_server.hpp"
#include "dev_tools.hpp"
#include "engine.hpp"
#include "menu_bar.hpp"
#include "page/web_data.hpp"
#include "pixbuf_decode.hpp"
#include "proc.hpp"
#include "process_env.hpp"
#include "runtime_env.hpp"
#include "scheme.hpp"
#include "single_instance.hpp"
#include "startup_trace.hpp"
#include "sync_marks.hpp"
#include "tray_icons.hpp"
#include "webview.hpp"
#include "window.hpp"

namespace shell::gtk {

GtkRuntime::GtkRuntime(Builder& builder, Context context)
    : Runtime(builder, std::move(context)),
      main_thread_(pthread_self()),
      workers_(g_thread_pool_new(
          [](gpointer task, gpointer) {
            mark_acquired(task);
            std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(task));
            (*run)();
          },
          nullptr, 2, FALSE, nullptr)) {}

GtkRuntime::~GtkRuntime() = default;

namespace {

std::string web_data_folder(const std::string& id) {
  GCharPtr dir(g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr));
  return dir.get();
}

}  // namespace

Result<> GtkRuntime::start_platform() {
  // Probed meanwhile; the answer is needed with the first web view.
  web_data_plan_ = plan_web_data_async(web_data_folder(context().config.identity.identifier));
  return {};
}

Result<> GtkRuntime::render_menu_bar(const Menu& menu, std::uint64_t window_list) {
  for (const auto& p : open_windows()) {
    if (auto r = replace_menu_bar(*static_cast<ShellWindow*>(p.get()), menu, window_list); !r) return r;
  }
  return {};
}

Result<WebKitWebContext*> GtkRuntime::web_context() {
  if (web_context_) return web_context_.get();
  startup_mark("engine wanted");
  if (auto loaded = engine_loaded(); !loaded) return std::unexpected(loaded.error());
  startup_mark("engine loaded");
  const std::string& id = context().config.identity.identifier;
  const std::string data_dir = web_data_folder(id);
  const WebDataPlan plan = web_data_plan_.valid() ? web_data_plan_.get() : plan_web_data(data_dir);
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (plan.keep) {
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr));
    data.reset(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                               "base-cache-directory", cache_dir.get(), nullptr));
  } else {
    // Nothing on disk is touched: what is stored there stays as it is.
    std::fprintf(stderr, "%s: %s\n", context().package.name.c_str(), plan.note.c_str());
    data.reset(webkit_website_data_manager_new_ephemeral());
  }
  web_context_.reset(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  if (!web_context_) return fail("could not create the web context");
  startup_mark("web context made");
  // Web content runs in a sandbox; this must be set before any web process exists.
  webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web processes' environment names a font configuration of this
  // run's; unseen in the sandbox, fontconfig there would fall back to a
  // bare one of its own.
  if (const auto& folder = page_fonts().sandbox_folder) {
    webkit_web_context_add_path_to_sandbox(web_context_.get(), folder->c_str(), TRUE);
  }
  register_app_scheme(*this, web_context_.get());
#ifdef SHELL_AUTOMATION
  enable_automation(*this, web_context_.get());
#endif
  return web_context_.get();
}

const PageFonts& GtkRuntime::page_fonts() {
  if (!page_fonts_) page_fonts_ = PageFontsWork::begin(*context().assets, false);
  return page_fonts_->result();
}

Result<bool> GtkRuntime::handed_over() {
  if (!runs_once()) return false;
  SingleInstance::Handlers handlers;
  // The claim lives in the application; these never outlive it.
  handlers.reopen = [this] {
    // A launch that came with a start-up id ends its feedback once the
    // window is back, also when it was on screen already and so was not
    // mapped anew.
    second_launch([] { gdk_notify_startup_complete(); });
  };
  handlers.actions = action_names();
  handlers.action = [this](const std::string& name) { action_asked(name); };
  // A development build runs beside an installed release, not through it.
  const std::string id = context().config.identity.identifier + (development_build() ? ".dev" : "");
  auto claimed = SingleInstance::claim(id, std::move(handlers));
  if (!claimed) return std::unexpected(claimed.error());
  if (!*claimed) return true;
  instance_ = std::move(*claimed);
  return false;
}

void GtkRuntime::run_on_worker(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  mark_released(boxed);
  g_thread_pool_push(workers_.get(), boxed, nullptr);
}

void GtkRuntime::post_idle(std::function<void()> task) {
  post_to_main_loop(std::move(task), G_PRIORITY_DEFAULT_IDLE);
}

Result<Pixels> GtkRuntime::decode_image(ImageFormat format, std::span<const std::uint8_t> bytes) {
  return decode_pixels(format, bytes);
}

Result<std::unique_ptr<PlatformTray>> GtkRuntime::make_tray(const std::string& id) {
  return make_tray_icon(*this, id);
}

Result<std::shared_ptr<PlatformWindow>> GtkRuntime::make_window(const WindowSettings& settings,
                                                            const std::string& start_url) {
  auto window = ShellWindow::create(*this, settings, start_url);
  if (!window) return std::unexpected(window.error());
  return std::shared_ptr<PlatformWindow>(*window);
}

std::shared_ptr<ShellWindow> GtkRuntime::shell_window(std::string_view label) const {
  return std::dynamic_pointer_cast<ShellWindow>(find_window(label));
}

void GtkRuntime::wait_until_on_screen() {
  // A window of the start not yet shown is shown now.
  for (const auto& p : open_windows()) static_cast<ShellWindow*>(p.get())->show_if_pending();
  const gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
  auto pending = [this] {
    for (const auto& p : open_windows()) {
      auto* w = static_cast<ShellWindow*>(p.get());
      if (!gtk_widget_get_visible(GTK_WIDGET(w->gtk_window()))) continue;
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->gtk_window()));
      if (!gdk || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) return true;
    }
    return false;
  };
  while (pending() && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  gdk_display_sync(gdk_display_get_default());
}

std::uint32_t GtkRuntime::server_time(GdkWindow* window) {
  // The server's clock runs in milliseconds, as ours does: within a second
  // of asking, the time is that answer plus what has passed since.
  constexpr gint64 kReuseUs = G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  if (!server_time_ || now - server_time_->second >= kReuseUs) {
    server_time_ = {gdk_x11_get_server_time(window), now};
  }
  return server_time_->first + std::uint32_t((now - server_time_->second) / 1000);
}

void GtkRuntime::run() {
  // A termination signal asks for the same end as quit: the pages' storage
  // saved, nothing left. Ahead of whatever requests are queued.
  for (int signal : end_signals()) {
    GSourcePtr source(g_unix_signal_source_new(signal));
    g_source_set_priority(source.get(), G_PRIORITY_HIGH);
    g_source_set_callback(
        source.get(),
        [](gpointer self) -> gboolean {
          static_cast<GtkRuntime*>(self)->end_requested();
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(source.get(), nullptr);
  }
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) {
        auto* app = static_cast<GtkRuntime*>(self);
        startup_mark("ready");
        app->starting_ = true;
        app->ready();
        app->starting_ = false;
        startup_mark("ready done");
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // What killed runs left behind goes once the start is over, off the
  // event loop.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer self) {
        auto* app = static_cast<GtkRuntime*>(self);
        app->run_on_worker([id = app->context().config.identity.identifier] {
          on_linux::remove_leftovers(id, private_runtime_bases());
        });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  exit(0);
}

void GtkRuntime::quit() { gtk_main_quit(); }

bool GtkRuntime::on_main_thread() const { return pthread_equal(pthread_self(), main_thread_); }

void GtkRuntime::post(std::function<void()> task) { post_to_main_loop(std::move(task)); }

namespace {

// Whether a child of this process is one of the engine's helpers: its own
// processes, or the sandbox that runs them.
bool is_engine_helper(pid_t pid) {
  const std::string name = on_linux::program_name(pid);
  return name == "bwrap" || name.starts_with("WebKit");
}

// What pages keep reaches the disk through this helper alone.
bool is_network_process(pid_t pid) { return on_linux::program_name(pid) == "WebKitNetworkProcess"; }

// The engine's helper processes that this one started and that are still
// running (or not yet reaped).
std::vector<pid_t> engine_helpers() {
  std::vector<pid_t> out;
  std::ranges::copy_if(on_linux::own_children(), std::back_inserter(out), is_engine_helper);
  return out;
}

}  // namespace

void GtkRuntime::tear_down() {
  if (torn_down_) return;
  torn_down_ = true;
  const std::vector<pid_t> helpers = engine_helpers();
  std::vector<pid_t> network;
  std::ranges::copy_if(helpers, std::back_inserter(network), is_network_process);
  end_windows();
#ifdef SHELL_AUTOMATION
  // A driver's command that closed the window is answered once the page
  // has closed; the answer needs the automation session, which goes with
  // the context. Let what is under way settle first.
  const gint64 settle_until = g_get_monotonic_time() + G_USEC_PER_SEC;
  gint64 quiet_since = g_get_monotonic_time();
  while (g_get_monotonic_time() < settle_until && g_get_monotonic_time() - quiet_since < 100'000) {
    if (g_main_context_iteration(nullptr, FALSE)) {
      quiet_since = g_get_monotonic_time();
    } else {
      g_usleep(2000);
    }
  }
#endif
  // The engine's helpers are told to end, and its network process saves
  // the pages' storage, once the context has gone.
  web_context_.reset();
  // They end once their last web view and context are gone.
  auto running = [](const std::vector<pid_t>& pids) {
    const std::vector<pid_t> now = engine_helpers();
    return std::ranges::any_of(pids,
                               [&](pid_t p) { return std::ranges::find(now, p) != now.end(); });
  };
  HelperWait wait(g_get_monotonic_time());
  while (wait.keep_waiting(g_get_monotonic_time(), running(helpers), running(network))) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
}

void GtkRuntime::exit(int status) {
  if (!on_main_thread()) {
    // The windows and the engine belong to the main thread: it ends the
    // process, and this thread waits for that.
    post([self = shared_from_this(), status] { self->exit(status); });
    for (;;) pause();
  }
  tear_down();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

namespace {

Rect rect_of(const GdkRectangle& r) {
  return {double(r.x), double(r.y), double(r.width), double(r.height)};
}

}  // namespace

Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  const char* maker = gdk_monitor_get_manufacturer(monitor);
  const int refresh = gdk_monitor_get_refresh_rate(monitor);  // millihertz, 0 when unknown
  Monitor m;
  if (model) m.name = model;
  if (maker) m.manufacturer = maker;
  m.geometry = rect_of(geometry);
  m.work_area = rect_of(work_area);
  m.scale_factor = gdk_monitor_get_scale_factor(monitor);
  if (refresh > 0) m.refresh_rate = refresh / 1000.0;
  m.primary = gdk_monitor_is_primary(monitor);
  return m;
}

std::vector<Monitor> GtkRuntime::monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> GtkRuntime::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!m) return std::nullopt;
  return monitor_of(m);
}

Result<Point> GtkRuntime::cursor_position() {
  GdkDevice* device = pointer_device();
  if (!device) return fail("this display has no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  return Point{double(x), double(y)};
}

bool GtkRuntime::prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
               nullptr);
  GCharPtr owned(theme);
  return prefers_dark_theme(dark, theme ? theme : "");
}

Result<> GtkRuntime::set_dark(std::optional<bool> dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return fail("there are no desktop settings to change");
  if (!original_dark_) {
    gboolean now = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
    original_dark_ = now;
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme",
               gboolean(dark.value_or(*original_dark_)), nullptr);
  return {};
}

void GtkRuntime::watch_theme(std::function<void()> changed) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  auto& watcher =
      theme_watchers_.emplace_back(std::make_unique<std::function<void()>>(std::move(changed)));
  auto notify =
      +[](GObject*, GParamSpec*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); };
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(notify),
                   watcher.get());
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(notify), watcher.get());
}

namespace {

class GtkAppRunner final : public AppRunner {
 public:
  explicit GtkAppRunner(std::shared_ptr<GtkRuntime> app) : app_(std::move(app)) {}
  [[noreturn]] void run() override { app_->run(); }
  AppHandle handle() const override { return app_->handle(); }

 private:
  std::shared_ptr<GtkRuntime> app_;
};

// A launch that another process took over: nothing left to do.
class HandedOver final : public AppRunner {
 public:
  [[noreturn]] void run() override {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
  }
  AppHandle handle() const override { return {}; }
};

}  // namespace

}  // namespace shell::gtk

namespace shell {

Result<std::unique_ptr<AppRunner>> build(Builder builder, Context context) {
  gtk::startup_mark("build");
  if (!context.assets) return fail("no asset provider was given");
  if (auto r = gtk::prepare_process_environment(context.config.identity.identifier); !r) {
    return std::unexpected(r.error());
  }
  // Window operations and the hot-key service speak X11; under Wayland this
  // means XWayland.
  gdk_set_allowed_backends("x11");
  // Pages are drawn without accelerated compositing, so the engine's GPU
  // buffer renderer would never be used; left on, it probes the graphics
  // stack (loading the GL driver) while the web context is made, which puts
  // about a tenth of a second before the window can map. Set before any
  // other thread can read the environment.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  // The menu bar is the first text laid out, and the font configuration it
  // waits for takes a few milliseconds before the window can map: read on
  // a worker meanwhile, while the toolkit loads its theme for the first
  // window, with the page's faces after it. The web processes' font
  // configuration is named in the environment now: nothing changes the
  // environment from here on. A development build's page is the
  // development server's, not the style sheets built in: no aliases.
  auto page_fonts = gtk::PageFontsWork::begin(*context.assets, !development_build());
  auto* handed = new std::shared_ptr<gtk::PageFontsWork>(page_fonts);
  if (GThread* fonts = g_thread_try_new(
          "fonts",
          [](gpointer work) -> gpointer {
            std::unique_ptr<std::shared_ptr<gtk::PageFontsWork>> owned(
                static_cast<std::shared_ptr<gtk::PageFontsWork>*>(work));
            (*owned)->run();
            return nullptr;
          },
          handed, nullptr)) {
    g_thread_unref(fonts);
  } else {
    delete handed;  // the web context prepares it when it needs it
  }
  // The engine loads while the toolkit starts, while this launch finds out
  // whether another instance takes it over, and while the first window is
  // built. A launch that ends early waits for the load to end as it exits.
  gtk::startup_mark("environment ready");
  gtk::start_loading_engine();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open the X display") + (display && *display
                                                                ? std::string(" '") + display + "'"
                                                                : " (DISPLAY is not set)"));
  }
  gtk::startup_mark("toolkit started");
  auto app = std::make_shared<gtk::GtkRuntime>(builder, std::move(context));
  app->set_page_fonts(std::move(page_fonts));
  // Before anything costly: a launch of a running application only hands over.
  auto handed_over = app->handed_over();
  if (!handed_over) return std::unexpected(handed_over.error());
  if (*handed_over) return std::unique_ptr<AppRunner>(new gtk::HandedOver());
  gtk::startup_mark("instance claimed");
#ifdef SHELL_DEV
  gtk::print_dev_report(app->context());
#endif
  if (auto r = app->init(); !r) return std::unexpected(r.error());
  return std::unique_ptr<AppRunner>(new gtk::GtkAppRunner(std::move(app)));
}

}  // namespace shell
