// The event group: pages listen to, stop listening to and send events of
// the shell's event system. A page receives each event as a "shell-event"
// DOM event on its window, carrying the event's name, the listener id and
// the payload.
#include "commands/group_support.hpp"

namespace shell {

namespace {

Result<std::string> event_name(const json& args) {
  auto name = args::text(args, "event");
  if (!name) return std::unexpected(name.error());
  return check_event_name(*name);
}

}  // namespace

Result<json> remove_listener(const json& args, const Caller& caller, AppHandle& app) {
  auto id = args::id(args, "id");
  if (!id) return std::unexpected(id.error());
  if (!runtime(app).events().unlisten(*id, caller.webview)) {
    return fail("this web view has no listener " + std::to_string(*id));
  }
  return json(nullptr);
}

void add_event_commands(CommandRegistry& r) {
  add_on_main(r, "event", "listen",
              [](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
                auto name = event_name(args);
                if (!name) return std::unexpected(name.error());
                auto id = runtime(app).events().listen(std::move(*name), caller.webview);
                if (!id) return std::unexpected(id.error());
                return *id;
              });
  add_on_main(r, "event", "unlisten", remove_listener);
  add_on_main(r, "event", "emit",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto name = event_name(args);
                if (!name) return std::unexpected(name.error());
                const json* payload = args::find(args, "payload");
                app.emit(*name, payload ? *payload : json(nullptr));
                return json(nullptr);
              });
  add_on_main(r, "event", "emit_to",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto target = args::text(args, "target");
                if (!target) return std::unexpected(target.error());
                auto name = event_name(args);
                if (!name) return std::unexpected(name.error());
                const json* payload = args::find(args, "payload");
                app.emit(*name, payload ? *payload : json(nullptr), *target);
                return json(nullptr);
              });
}

}  // namespace shell
