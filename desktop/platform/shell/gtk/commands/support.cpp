/*
 * Runs slow commands on worker threads and finds the GTK objects behind a call. add_off_main packs
 * a command with copies of its inputs into a heap-allocated task and pushes it to a pool kept in
 * the application's state; the worker thread that takes the task runs and frees it. A result, an
 * error and an exception each end in one answer through the responder. The two lookup functions
 * cast the general application and window types down to this platform's own.
 */
#include "commands/support.hpp"

#include "gtk_app.hpp"
#include "handover.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

// Two threads: a picture decodes while another waits, and a page that asks
// for many at once does not hold many large ones in memory at once.
struct Workers {
  static constexpr int kThreads = 2;
  GThreadPool* pool = g_thread_pool_new(
      [](gpointer task, gpointer) {
        taking_over(task);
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
      [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app,
                           Responder responder) {
        // The references end with this call, so the task copies what it needs. std::function
        // requires a copyable target, which the shared pointer around the responder provides.
        auto* task = new std::function<void()>(
            [fn, args, caller, app,
             responder = std::make_shared<Responder>(std::move(responder))]() mutable {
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
        handing_over(task);
        g_thread_pool_push(workers(app).pool, task, nullptr);
      });
}

GtkApp& gtk_app(const AppHandle& app) { return dynamic_cast<GtkApp&>(app.backend()); }

Result<std::shared_ptr<ShellWindow>> target_shell_window(const json& args, const Caller& caller,
                                                         const AppHandle& app) {
  auto window = target_window(args, caller, app);
  if (!window) return std::unexpected(window.error());
  // The cast is unchecked: it relies on the windows of this application being ShellWindow objects.
  return std::static_pointer_cast<ShellWindow>(*window);
}

}  // namespace shell::gtk
