#include "gtk_app.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtk/gtk.h>

#include "bridge.hpp"
#include "resources.hpp"
#include "commands/commands.hpp"
#include "dev_server.hpp"
#include "dev_tools.hpp"
#include "menu_bar.hpp"
#include "process_env.hpp"
#include "scheme.hpp"
#include "single_instance.hpp"
#include "webview.hpp"
#include "window.hpp"

namespace shell::gtk {

bool is_local_url(std::string_view url) {
  // Only the origin counts: a path with malformed escapes, which the scheme
  // answers with the entry page, does not make the document foreign.
  const auto address = split_request_address(url);
  if (!address) return false;
  GUri* uri = g_uri_parse((std::string(address->origin) + "/").c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri);
  const bool local = g_strcmp0(g_uri_get_scheme(uri), kScheme) == 0 && host &&
                     g_ascii_strcasecmp(host, kHost) == 0 && g_uri_get_port(uri) == -1 &&
                     g_uri_get_userinfo(uri) == nullptr;
  g_uri_unref(uri);
  return local;
}

GtkApp::GtkApp(Builder& builder, Context context)
    : context_(std::move(context)),
      plugins_(builder.take_plugins()),
      setup_(builder.setup_hook()),
      handler_(builder.handler()),
      menu_factory_(builder.menu_factory()),
      default_menu_(builder.default_menu_on()),
      activate_at_launch_(builder.activates_at_launch()),
      reopen_(builder.reopen_handler()),
      actions_(builder.actions()),
      main_thread_(pthread_self()) {}

GtkApp::~GtkApp() = default;

Result<> GtkApp::create_web_context() {
  const std::string& id = context_.config.identity.identifier;
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  web_context_.reset(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  if (!web_context_) return fail("could not create the web context");
  // Web content runs in a sandbox; this must be set before any web process exists.
  webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(*this, web_context_.get());
#ifdef SHELL_AUTOMATION
  enable_automation(*this, web_context_.get());
#endif
  return {};
}

Result<bool> GtkApp::handed_over() {
  if (!reopen_) return false;
  SingleInstance::Handlers handlers;
  // The claim lives in the application; these never outlive it.
  handlers.reopen = [this] {
    reopen_(handle());
    // A launch that came with a start-up id ends its feedback here when
    // the window was on screen already and so was not mapped anew.
    gdk_notify_startup_complete();
  };
  for (const auto& [name, _] : actions_) handlers.actions.push_back(name);
  handlers.action = [this](const std::string& name) {
    for (const auto& [known, run] : actions_) {
      if (known == name) run(handle());
    }
  };
  // A development build runs beside an installed release, not through it.
  const std::string id =
      context_.config.identity.identifier + (development_build() ? ".dev" : "");
  auto claimed = SingleInstance::claim(id, std::move(handlers));
  if (!claimed) return std::unexpected(claimed.error());
  if (!*claimed) return true;
  instance_ = std::move(*claimed);
  return false;
}

Result<> GtkApp::init() {
  for (auto [key, bytes] : context_.assets->entries()) asset_keys_.emplace(key);

  add_builtin_commands(commands_);
  for (auto& plugin : plugins_) plugin->commands(commands_);

  if (menu_factory_) {
    auto menu = menu_factory_(handle());
    if (!menu) return std::unexpected(menu.error());
    menu_ = std::move(*menu);
  } else if (default_menu_) {
    auto menu = standard_menu(context_.package);
    if (!menu) return std::unexpected(menu.error());
    menu_ = std::move(*menu);
  }

  if (auto r = create_web_context(); !r) return r;

  const AppHandle app = handle();
  for (auto& plugin : plugins_) {
    if (auto r = plugin->setup(app); !r) {
      return fail("plugin " + plugin->name() + " failed to set up: " + r.error().message);
    }
  }
  return {};
}

Result<std::shared_ptr<ShellWindow>> GtkApp::create_window(const WindowSettings& settings) {
  auto window = ShellWindow::create(*this, settings);
  if (window) windows_.push_back(*window);
  return window;
}

void GtkApp::on_ready() {
  for (const auto& settings : context_.config.windows) {
    if (!settings.create_at_start) continue;
    if (auto w = create_window(settings); !w) fatal("Failed to setup app: " + w.error().message);
  }
  context_.assets->setup();
  if (auto r = setup_(handle()); !r) {
    // The windows were shown before the hook ran; let them reach the screen
    // before the report ends the process.
    wait_until_on_screen(G_USEC_PER_SEC);
    fatal("Failed to setup app: error encountered during setup hook: " + r.error().message);
  }
}

void GtkApp::wait_until_on_screen(gint64 timeout_us) {
  const gint64 deadline = g_get_monotonic_time() + timeout_us;
  auto pending = [this] {
    for (const auto& w : windows_) {
      if (w->destroyed() || !gtk_widget_get_visible(GTK_WIDGET(w->gtk_window()))) continue;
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

void GtkApp::run() {
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) {
        static_cast<GtkApp*>(self)->on_ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  exit(0);
}

std::shared_ptr<ShellWindow> GtkApp::find_window(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label() == label && !w->destroyed()) return w;
  }
  return nullptr;
}

std::optional<Window> GtkApp::window(std::string_view label) {
  std::shared_ptr<ShellWindow> found;
  AppHandle(shared_from_this()).run_on_main([&] { found = find_window(label); });
  if (!found) return std::nullopt;
  return Window(found);
}

std::vector<Window> GtkApp::windows() {
  std::vector<Window> out;
  AppHandle(shared_from_this()).run_on_main([&] {
    for (const auto& w : windows_) {
      if (!w->destroyed()) out.emplace_back(w);
    }
  });
  return out;
}

void GtkApp::window_destroyed(ShellWindow* window) {
  events_.forget_webview(window->label());
  std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
  // The last window closed: the application ends, and nothing vetoes it.
  if (windows_.empty() && !quitting_) {
    quitting_ = true;
    gtk_main_quit();
  }
}

bool GtkApp::on_main_thread() const { return pthread_equal(pthread_self(), main_thread_); }

void GtkApp::post(std::function<void()> task) {
  // Always queued, even from the main thread, so that a task runs after
  // what its caller is doing (an answer on its way, say).
  auto* boxed = new std::function<void()>(std::move(task));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

namespace {

// Whether a child of this process is one of the engine's helpers: its own
// processes, or the sandbox that runs them.
bool is_engine_helper(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string argv0;
  std::getline(file, argv0, '\0');
  const std::string name = argv0.substr(argv0.rfind('/') + 1);
  return name == "bwrap" || name.starts_with("WebKit");
}

// The engine's helper processes that this one started and that are still
// running (or not yet reaped), from every thread's list of children.
std::vector<pid_t> engine_helpers() {
  std::vector<pid_t> out;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return out;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid; children >> pid;) {
      if (is_engine_helper(pid)) out.push_back(pid);
    }
  }
  closedir(tasks);
  return out;
}

// The engine's helpers end once their last web view and context are gone;
// a hung page must not hold the end up for long.
constexpr gint64 kHelperEndTimeoutUs = 5 * G_USEC_PER_SEC;

}  // namespace

void GtkApp::tear_down() {
  if (torn_down_) return;
  torn_down_ = true;
  quitting_ = true;
  const std::vector<pid_t> helpers = engine_helpers();
  // Each window's destruction removes it from windows_.
  for (auto windows = windows_; const auto& w : windows) {
    if (!w->destroyed()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
  }
  windows_.clear();
  // What pages made goes now, with what it keeps outside the process
  // (the pictures of tray icons).
  ResourceTable::of(handle()).clear();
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
  const gint64 deadline = g_get_monotonic_time() + kHelperEndTimeoutUs;
  auto running = [&] {
    const std::vector<pid_t> now = engine_helpers();
    return std::ranges::any_of(helpers, [&](pid_t p) { return std::ranges::find(now, p) != now.end(); });
  };
  while (running() && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
}

void GtkApp::exit(int status) {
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

void GtkApp::emit(std::string_view event, const nlohmann::json& payload,
                  std::optional<std::string> target) {
  std::string name(event);
  auto self = shared_from_this();
  auto deliver = [self, name, payload, target] {
    for (const auto& l : self->events_.listeners(name)) {
      if (target && l.webview != *target) continue;
      if (auto w = self->find_window(l.webview)) {
        deliver_event(w->web_view(), {{"event", name}, {"id", l.id}, {"payload", payload}});
      }
    }
  };
  if (on_main_thread()) {
    deliver();
  } else {
    post(deliver);
  }
}

namespace {

class GtkAppRunner final : public App {
 public:
  explicit GtkAppRunner(std::shared_ptr<GtkApp> app) : app_(std::move(app)) {}
  [[noreturn]] void run() override { app_->run(); }
  AppHandle handle() const override { return app_->handle(); }

 private:
  std::shared_ptr<GtkApp> app_;
};

// A launch that another process took over: nothing left to do.
class HandedOver final : public App {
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

Result<std::unique_ptr<App>> build(Builder builder, Context context) {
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
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open the X display") +
                (display && *display ? std::string(" '") + display + "'" : " (DISPLAY is not set)"));
  }
  auto app = std::make_shared<gtk::GtkApp>(builder, std::move(context));
  // Before anything costly: a launch of a running application only hands over.
  auto handed_over = app->handed_over();
  if (!handed_over) return std::unexpected(handed_over.error());
  if (*handed_over) return std::unique_ptr<App>(new gtk::HandedOver());
#ifdef SHELL_DEV
  gtk::print_dev_report(app->context());
#endif
  if (auto r = app->init(); !r) return std::unexpected(r.error());
  return std::unique_ptr<App>(new gtk::GtkAppRunner(std::move(app)));
}

}  // namespace shell
