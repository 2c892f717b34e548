/*
 * Wraps command functions so that they run on the right thread, and holds the helpers that several
 * command groups share. The main-thread wrappers pass through on_main(), which runs the function
 * directly or waits for the event loop, so they may lend it references to their own locals. The
 * worker wrapper returns at once and therefore copies what the function needs, answering later
 * through the responder. add_core_commands() is where the groups come together in one registry.
 */
#include "commands/group_support.hpp"

#include <exception>
#include <functional>
#include <optional>

#include "commands/resources.hpp"

namespace shell {

namespace {

// Runs `task` on the main thread: at once there, through the event loop
// (waiting for it) from any other thread, where what it throws is thrown
// again.
void on_main(const AppHandle& app, const std::function<void()>& task) {
  if (app.on_main_thread()) return task();
  std::exception_ptr error;
  app.run_on_main([&] {
    try {
      task();
    } catch (...) {
      // Kept and thrown again on the calling thread, so that a failing command does not unwind
      // through the event loop.
      error = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);
}

}  // namespace

void add_on_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                 BuiltinCommand fn) {
  registry.add(
      group, command,
      [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
        // Empty until the function has run, possibly on another thread. If it throws, on_main()
        // throws too and the empty value is never read.
        std::optional<Result<json>> out;
        on_main(app, [&] { out.emplace(fn(args, caller, app)); });
        return std::move(*out);
      });
}

void add_deferred_on_main(CommandRegistry& registry, std::string_view group,
                          std::string_view command, DeferredCommand fn) {
  registry.add_deferred(group, command,
                        [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app,
                                             Responder responder) {
                          // Capturing by reference holds only because on_main() returns after `fn`
                          // has started and returned; work that goes on later must keep its own
                          // copies and the moved responder.
                          on_main(app, [&] { fn(args, caller, app, std::move(responder)); });
                        });
}

void add_off_main(CommandRegistry& registry, std::string_view group, std::string_view command,
                  BuiltinCommand fn) {
  registry.add_deferred(
      group, command,
      [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app,
                           Responder responder) {
        // The task outlives this call, so it takes copies of the arguments, caller and handle.
        // `fn` is copied and not moved, because the registered command needs it for the next call.
        runtime(app).run_on_worker([fn, args, caller, app,
                                    responder = std::make_shared<Responder>(
                                        std::move(responder))]() mutable {
          try {
            responder->answer(fn(args, caller, app));
          } catch (const std::exception& e) {
            // No caller waits on the worker's stack, so an exception has to become a rejection
            // here for the page to get its answer.
            responder->reject(std::string("the command failed: ") + e.what());
          } catch (...) {
            responder->reject("the command failed");
          }
        });
      });
}

Result<std::shared_ptr<PlatformWindow>> target_window(const json& args, const Caller& caller,
                                                      const AppHandle& app) {
  auto label = args::optional_text(args, "label");
  if (!label) return std::unexpected(label.error());
  // Only a label that is absent or null falls back to the caller's window; a label that matches no
  // window is an error.
  const std::string name = label->value_or(caller.window);
  auto window = runtime(app).find_window(name);
  if (!window) return fail("no window labelled '" + name + "'");
  return window;
}

json to_json(Point p) { return {{"x", p.x}, {"y", p.y}}; }

json size_json(double width, double height) { return {{"width", width}, {"height", height}}; }

// A rectangle is split into a position and a size object, the same shape that a monitor's geometry
// takes below.
json to_json(const Rect& r) {
  return {{"position", to_json(Point{r.x, r.y})}, {"size", size_json(r.width, r.height)}};
}

// No monitor gives null, and so does each detail the monitor does not report, so its key is still
// present.
json to_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return {
      {"name", m->name ? json(*m->name) : json(nullptr)},
      {"manufacturer", m->manufacturer ? json(*m->manufacturer) : json(nullptr)},
      {"position", to_json(Point{m->geometry.x, m->geometry.y})},
      {"size", size_json(m->geometry.width, m->geometry.height)},
      {"work_area", to_json(m->work_area)},
      {"scale_factor", m->scale_factor},
      {"refresh_rate", m->refresh_rate ? json(*m->refresh_rate) : json(nullptr)},
      {"primary", m->primary},
  };
}

void add_resource_commands(CommandRegistry& r) {
  add_on_main(r, "resources", "close",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto id = args::id(args, "id");
                if (!id) return std::unexpected(id.error());
                if (auto closed = ResourceTable::of(app).close(*id); !closed)
                  return std::unexpected(closed.error());
                return json(nullptr);
              });
}

// A group's commands exist only once its function has been called here, so a new group needs a
// line in this list.
void add_core_commands(CommandRegistry& registry) {
  add_app_commands(registry);
  add_event_commands(registry);
  add_window_commands(registry);
  add_webview_commands(registry);
  add_resource_commands(registry);
  add_image_commands(registry);
  add_path_commands(registry);
  add_tray_commands(registry);
  add_menu_commands(registry);
}

}  // namespace shell
