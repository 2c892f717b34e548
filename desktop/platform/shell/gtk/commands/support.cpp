#include "commands/support.hpp"

#include "gtk_app.hpp"
#include "window.hpp"

namespace shell::gtk {

void add_on_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                 BuiltinCommand fn) {
  registry.add(group, command,
               [fn = std::move(fn)](const json& args, const Caller& caller,
                                    AppHandle& app) -> Result<json> {
                 if (app.on_main_thread()) return fn(args, caller, app);
                 std::optional<Result<json>> out;
                 std::exception_ptr error;
                 app.run_on_main([&] {
                   try {
                     out.emplace(fn(args, caller, app));
                   } catch (...) {
                     error = std::current_exception();  // thrown again on the calling thread
                   }
                 });
                 if (error) std::rethrow_exception(error);
                 return std::move(*out);
               });
}

namespace {

// Two threads: a picture decodes while another waits, and a page that asks
// for many at once does not hold many large ones in memory at once.
struct Workers {
  static constexpr int kThreads = 2;
  GThreadPool* pool = g_thread_pool_new(
      [](gpointer task, gpointer) {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(task));
        (*run)();
      },
      nullptr, kThreads, FALSE, nullptr);
};

Workers& workers(const AppHandle& app) {
  auto state = app.state<Workers>();
  if (!state) {
    state = std::make_shared<Workers>();
    app.manage(state);
  }
  return *state;
}

}  // namespace

void add_off_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                  BuiltinCommand fn) {
  registry.add_deferred(
      group, command,
      [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app, Responder responder) {
        auto* task = new std::function<void()>(
            [fn, args, caller, app, responder = std::make_shared<Responder>(std::move(responder))]() mutable {
              try {
                auto result = fn(args, caller, app);
                if (result) {
                  responder->resolve(*result);
                } else {
                  responder->reject(result.error().message);
                }
              } catch (const std::exception& e) {
                responder->reject(std::string("the command failed: ") + e.what());
              } catch (...) {
                responder->reject("the command failed");
              }
            });
        g_thread_pool_push(workers(app).pool, task, nullptr);
      });
}

GtkApp& gtk_app(const AppHandle& app) { return dynamic_cast<GtkApp&>(app.backend()); }

Result<std::shared_ptr<ShellWindow>> target_window(const json& args, const Caller& caller,
                                                   const AppHandle& app) {
  auto label = args::optional_text(args, "label");
  if (!label) return std::unexpected(label.error());
  const std::string name = label->value_or(caller.window);
  auto window = gtk_app(app).find_window(name);
  if (!window) return fail("no window labelled '" + name + "'");
  return window;
}

json point(double x, double y) { return {{"x", x}, {"y", y}}; }

json size(double width, double height) { return {{"width", width}, {"height", height}}; }

json rect(const GdkRectangle& r) {
  return {{"position", point(r.x, r.y)}, {"size", size(r.width, r.height)}};
}

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  const char* maker = gdk_monitor_get_manufacturer(monitor);
  const int refresh = gdk_monitor_get_refresh_rate(monitor);  // millihertz, 0 when unknown
  return {
      {"name", model ? json(model) : json(nullptr)},
      {"manufacturer", maker ? json(maker) : json(nullptr)},
      {"position", point(geometry.x, geometry.y)},
      {"size", size(geometry.width, geometry.height)},
      {"work_area", rect(work_area)},
      {"scale_factor", gdk_monitor_get_scale_factor(monitor)},
      {"refresh_rate", refresh > 0 ? json(refresh / 1000.0) : json(nullptr)},
      {"primary", bool(gdk_monitor_is_primary(monitor))},
  };
}

void after_answer(ShellWindow& window, std::function<void(ShellWindow&)> task) {
  struct Job {
    std::weak_ptr<ShellWindow> window;
    std::function<void(ShellWindow&)> task;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) {
        auto* job = static_cast<Job*>(p);
        if (auto w = job->window.lock(); w && !w->destroyed()) job->task(*w);
        return G_SOURCE_REMOVE;
      },
      new Job{window.weak_from_this(), std::move(task)}, [](gpointer p) { delete static_cast<Job*>(p); });
}

int chrome_height(ShellWindow& window) {
  int height = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(window.box()));
  for (GList* c = children; c; c = c->next) {
    auto* child = GTK_WIDGET(c->data);
    if (child == GTK_WIDGET(window.web_view()) || !gtk_widget_get_visible(child)) continue;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(child, &minimum, &natural);
    height += natural;
  }
  g_list_free(children);
  return height;
}

}  // namespace shell::gtk
